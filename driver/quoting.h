#pragma once

#include <string>
#include <string_view>

namespace callview {

// Whether a text from the command line stands in single quotes in a message: an option's value
// always does, a file name only when it holds a byte that must be escaped.
enum class Quotes { kAlways, kWhenNeeded };

// A text from the command line as it stands in a message on standard error, quoted as GNU tools
// quote one for the shell: every control character, and every byte that is no printable
// character of the locale's character set, is written as an escape ('x'$'\033'']0;T'$'\a'), so
// no byte of the text acts on the terminal that shows the message.
std::string quoted(std::string_view text, Quotes quotes = Quotes::kAlways);

}  // namespace callview
