// Command-line text in messages: quoted as GNU tools quote it for the shell, so that no byte of
// it reaches the terminal as a control.
#include "driver/quoting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace callview {
namespace {

TEST(Quoted, ControlsAndBytesOutsideTheCharacterSetAreEscaped) {
  struct Case {
    const char* locale;
    std::string text;
    Quotes quotes;
    std::string shown;
  };
  const Quotes always = Quotes::kAlways;
  const Quotes needed = Quotes::kWhenNeeded;
  const Case cases[] = {
      {"C.UTF-8", "CALLERS", always, "'CALLERS'"},
      {"C.UTF-8", "CALLERS", needed, "CALLERS"},
      {"C.UTF-8", "it's", needed, "it's"},
      {"C.UTF-8", "it's", always, "'it'\\''s'"},
      {"C.UTF-8", "", always, "''"},
      {"C.UTF-8", "x\x1b]0;PWNED\a", needed, "'x'$'\\033'']0;PWNED'$'\\a'"},
      {"C.UTF-8", "\tx\r\n", always, "$'\\t''x'$'\\r\\n'"},
      {"C.UTF-8",
       "a\x7f"
       "b",
       needed, "'a'$'\\177''b'"},
      {"C.UTF-8", "caf\xC3\xA9", needed, "caf\xC3\xA9"},
      // A C1 control (CSI, U+009B), a byte that is no UTF-8, a character cut short.
      {"C.UTF-8",
       "\xC2\x9B"
       "1m",
       needed, "$'\\302\\233''1m'"},
      {"C.UTF-8", "a\xFF", needed, "'a'$'\\377'"},
      {"C.UTF-8", "a\xE2\x94", needed, "'a'$'\\342\\224'"},
      {"C", "caf\xC3\xA9", needed, "'caf'$'\\303\\251'"},
      {"de_DE.ISO-8859-1", "caf\xE9\x9B", needed, "'caf\xE9'$'\\233'"},
  };
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(quoted(c.text, c.quotes), c.shown) << c.text << " in " << c.locale;
  }
  ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace callview
