#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/glyphs.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"

namespace callview {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool have_ptys() { return access("/dev/ptmx", R_OK | W_OK) == 0; }

// A pseudo-terminal of a given size; the program side is `program`, the test holds `user`.
class Pty {
 public:
  Pty(int cols, int rows) : user(posix_openpt(O_RDWR | O_NOCTTY)) {
    EXPECT_GE(user, 0);
    EXPECT_EQ(grantpt(user), 0);
    EXPECT_EQ(unlockpt(user), 0);
    program = open(ptsname(user), O_RDWR | O_NOCTTY);
    EXPECT_GE(program, 0);
    resize(cols, rows);
  }
  ~Pty() {
    if (program >= 0) close(program);
    close_user();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void resize(int cols, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(user, TIOCSWINSZ, &size);
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(user, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the program wrote, up to a short silence.
  std::string output() {
    std::string out;
    for (;;) {
      pollfd fd = {user, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) return out;
      char buf[4096];
      const ssize_t n = read(user, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  void close_user() {
    if (user >= 0) close(user);
    user = -1;
  }

  int user = -1;
  int program = -1;
};

// Sets the locale variables for one test.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old, had_ = true;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedLocale() {
    if (had_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// Just enough of a terminal to replay what the program sends: the sequences it may use, UTF-8
// glyphs, and a record of anything else.
struct Emulator {
  std::array<std::array<uint32_t, 80>, 25> cells{};
  int row = 1;
  int col = 1;
  bool cursor_visible = true;
  int bells = 0;
  int line_ends = 0;
  int positionings = 0;
  std::string stray;  // bytes no terminal should get from the program

  Emulator() { clear(); }
  void clear() {
    for (auto& r : cells) r.fill(' ');
  }
  void put(uint32_t cp) {
    if (row >= 1 && row <= 25 && col >= 1 && col <= 80) cells[row - 1][col - 1] = cp;
    ++col;
  }
  void csi(std::string_view params, char final_byte) {
    if (params == "?25" && final_byte == 'l') return void(cursor_visible = false);
    if (params == "?25" && final_byte == 'h') return void(cursor_visible = true);
    if (final_byte == 'J' && params == "2") return clear();
    if (final_byte == 'K' && params.empty()) {
      for (int c = col; c <= 80; ++c) cells[row - 1][c - 1] = ' ';
      return;
    }
    if (final_byte == 'H') {
      ++positionings;
      row = 1;
      col = 1;
      if (params.empty()) return;
      const size_t semi = params.find(';');
      row = std::stoi(std::string(params.substr(0, semi)));
      col = std::stoi(std::string(params.substr(semi + 1)));
      return;
    }
    stray += "CSI" + std::string(params) + final_byte;
  }
  void feed(std::string_view out) {
    for (size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<uint8_t>(out[i]);
      if (b == 27) {
        if (i + 1 >= out.size() || out[i + 1] != '[') {
          stray += "ESC";
          continue;
        }
        size_t j = i + 2;
        while (j < out.size() && static_cast<uint8_t>(out[j]) >= 0x20 &&
               static_cast<uint8_t>(out[j]) < 0x40) {
          ++j;
        }
        if (j >= out.size()) {
          stray += "CSI-cut";
          return;
        }
        csi(out.substr(i + 2, j - i - 2), out[j]);
        i = j;
      } else if (b == 7) {
        ++bells;
      } else if (b == '\r') {
        col = 1;
      } else if (b == '\n') {
        ++row;
        ++line_ends;
      } else if (b < 0x20 || b == 0x7f) {
        stray += "C0:" + std::to_string(b) + " ";
      } else if (b < 0x80) {
        put(b);
      } else {
        int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
        if (extra < 0 || i + extra >= out.size() + 0) {
          stray += "bad-utf8 ";
          continue;
        }
        uint32_t cp = b & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(out[i + k]) & 0x3f);
        i += extra;
        if (cp >= 0x80 && cp < 0xa0) stray += "C1 ";
        put(cp);
      }
    }
  }
};

// Every code 0 to 255 once in each of rows 1 to 3 and 5 to 8 (shifted), row 25 left blank.
Screen screen_of_every_code() {
  Screen screen;
  int code = 0;
  for (int row = 1; row <= 8; ++row) {
    if (row == 4) continue;
    for (int col = 1; col <= 80; ++col) screen.put_cell(row, col, static_cast<uint8_t>(code++ % 256));
  }
  return screen;
}

// The code point that the terminal shows for a code: its glyph's UTF-8 read back, or the ASCII
// stand-in.
uint32_t shown_glyph(uint8_t code, bool utf8) {
  if (code == 0) return ' ';
  if (!utf8) return static_cast<uint8_t>(glyph_ascii(code));
  const std::string_view bytes = glyph_utf8(code);
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (bytes.size() == 1) return lead;
  uint32_t point = lead & (bytes.size() == 2 ? 0x1Fu : 0x0Fu);
  for (size_t i = 1; i < bytes.size(); ++i) point = (point << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3Fu);
  return point;
}

struct LocaleCase {
  const char* locale;
  bool utf8;
};

class TerminalDisplay : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(TerminalDisplay, EveryCodeArrivesAsItsGlyphAndNeverAsAControl) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  if (std::setlocale(LC_CTYPE, GetParam().locale) == nullptr) GTEST_SKIP() << "no such locale";
  std::setlocale(LC_CTYPE, "C");
  ScopedLocale locale(GetParam().locale);
  Pty pty(80, 25);
  Terminal terminal(pty.program, pty.program);
  Display* display = terminal.display();
  ASSERT_NE(display, nullptr);

  Screen screen = screen_of_every_code();
  screen.bell();
  screen.bell();
  display->present(screen, Cursor::kHidden);
  Emulator term;
  term.feed(pty.output());

  EXPECT_EQ(term.stray, "");
  EXPECT_EQ(term.bells, 2);
  EXPECT_FALSE(term.cursor_visible);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const uint32_t got = term.cells[row - 1][col - 1];
      ASSERT_EQ(got, shown_glyph(screen.cell(row, col), GetParam().utf8)) << "row " << row << " col " << col;
      if (!GetParam().utf8) {
        ASSERT_LT(got, 0x80u);
      }
    }
  }

  // One changed row is all that is sent again; the cursor shows at column 80 when wrap pending.
  screen.put_cell(6, 80, 'x');
  screen.set_cursor(6, Screen::kWrapPending);
  term.positionings = 0;
  display->present(screen, Cursor::kShown);
  term.feed(pty.output());
  EXPECT_EQ(term.stray, "");
  EXPECT_EQ(term.bells, 2);
  EXPECT_EQ(term.positionings, 2);  // the row, then the cursor
  EXPECT_EQ(term.cells[5][79], 'x');
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.row, 6);
  EXPECT_EQ(term.col, 80);

  // Nothing changed: nothing is sent.
  display->present(screen, Cursor::kShown);
  EXPECT_EQ(pty.output(), "");

  display->finish(screen);
  term.feed(pty.output());
  EXPECT_EQ(term.stray, "");
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.line_ends, 1);
  EXPECT_EQ(term.row, 7);
  EXPECT_EQ(term.col, 1);
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalDisplay,
                         ::testing::Values(LocaleCase{"C.UTF-8", true}, LocaleCase{"C", false}),
                         [](const auto& info) { return std::string(info.param.utf8 ? "Utf8" : "Ascii"); });

TEST(TerminalDisplayTest, SmallTerminalGetsANoticeUntilItGrows) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  Pty pty(60, 20);
  Terminal terminal(pty.program, pty.program);
  Screen screen;
  screen.print_line("HELLO");
  terminal.display()->present(screen, Cursor::kHidden);
  const std::string notice = pty.output();
  EXPECT_NE(notice.find("callview needs an 80x25 terminal; this one is 60x20"), std::string::npos);
  EXPECT_EQ(notice.find("HELLO"), std::string::npos);

  pty.resize(100, 30);
  raise(SIGWINCH);
  terminal.display()->present(screen, Cursor::kHidden);
  Emulator term;
  term.feed(pty.output());
  EXPECT_EQ(term.stray, "");
  EXPECT_EQ(std::u32string(term.cells[0].begin(), term.cells[0].begin() + 6), U"HELLO ");
}

// A listing that prints a line and then only polls the keys for a while (a search that finds
// nothing more) still shows that line: the polls bring the terminal up to date.
TEST(TerminalDisplayTest, AListingThatOnlyPollsShowsWhatItPrintedLast) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  Pty pty(80, 25);
  Terminal terminal(pty.program, pty.program);
  Console console(*terminal.display(), *terminal.keys());
  pty.output();
  console.print_line("FOUND ONE");
  const auto until = Clock::now() + milliseconds(200);
  while (Clock::now() < until) EXPECT_TRUE(console.poll_key().empty());
  Emulator term;
  term.feed(pty.output());
  EXPECT_EQ(term.stray, "");
  EXPECT_EQ(std::u32string(term.cells[0].begin(), term.cells[0].begin() + 10), U"FOUND ONE ");
  console.finish();
}

TEST(TerminalKeysTest, KeysArriveParsedAndRawModeIsGivenBack) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  Pty pty(80, 25);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.program, &before), 0);
  {
    Terminal terminal(pty.program, pty.program);
    KeySource* keys = terminal.keys();
    ASSERT_NE(keys, nullptr);
    termios raw{};
    tcgetattr(pty.program, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

    // Ctrl+C must arrive as a key: were ISIG left on, the interrupt would end this test.
    pty.type("\x1b[A\x03\r");
    EXPECT_EQ(keys->wait_key(), kScanKey + 72);
    EXPECT_EQ(keys->wait_key(), 3);
    EXPECT_EQ(keys->wait_key(), code::kEnter);

    const auto esc_start = Clock::now();
    pty.type("\x1b");
    EXPECT_EQ(keys->wait_key(), code::kEsc);
    EXPECT_GE(Clock::now() - esc_start, milliseconds(25));

    // Poll key never waits, and sees a pressed ESC once the lone-ESC wait is over, not after
    // another key. (How soon is measured by bench/run.py --escape; a loaded machine may take
    // the thread off its processor for a while, so the bound here only tells a poll that waits
    // for more bytes from one that does not.)
    EXPECT_EQ(keys->poll_key(), kNoKey);
    pty.type("\x1b");
    const auto poll_start = Clock::now();
    int key = kNoKey;
    while (key == kNoKey && Clock::now() - poll_start < milliseconds(500)) key = keys->poll_key();
    EXPECT_EQ(key, code::kEsc);
    EXPECT_LT(Clock::now() - poll_start, milliseconds(400));

    // Keys typed ahead come one per call, in order.
    pty.type("ab");
    key = kNoKey;
    while (key == kNoKey) key = keys->poll_key();
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(keys->poll_key(), 'b');
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.program, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Keys typed ahead of a listing, together with the line that starts it: the listing's first
// poll takes them. A lone ESC is told apart from the start of a key sequence first, so it
// arrives as ESC and a key sequence as its key, never as ESC and stray bytes.
TEST(TerminalKeysTest, TheFirstPollAfterALineTakesTheKeysTypedAhead) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  struct Case {
    const char* name;
    std::string_view with_the_line;    // typed together with the line "a" and Enter
    std::string_view before_the_poll;  // typed once the line has been read
    int first_poll;
    int second_poll;
  };
  const Case cases[] = {
      {"lone_esc", "\x1b", "", code::kEsc, kNoKey},
      {"up_arrow", "\x1b[A", "", kScanKey + scan::kUp, kNoKey},
      {"f1", "\x1bOP", "", kScanKey + scan::kF1, kNoKey},
      {"arrow_in_two_pieces", "\x1b", "[B", kScanKey + scan::kDown, kNoKey},
      {"letter_then_esc", "x\x1b", "", 'x', code::kEsc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(80, 25);
    Terminal terminal(pty.program, pty.program);
    KeySource* keys = terminal.keys();
    ASSERT_NE(keys, nullptr);
    pty.type(std::string("a\r") + std::string(c.with_the_line));
    EXPECT_EQ(keys->wait_key(), 'a');
    EXPECT_EQ(keys->wait_key(), code::kEnter);
    if (!c.before_the_poll.empty()) pty.type(c.before_the_poll);
    const auto start = Clock::now();
    EXPECT_EQ(keys->poll_key(), c.first_poll);
    EXPECT_EQ(keys->poll_key(), c.second_poll);
    // At most the lone-ESC wait of 25 ms, and some room for a busy machine.
    EXPECT_LT(Clock::now() - start, milliseconds(200));
  }
}

// A key typed says so to a thread that reads the disk for a scan, and stays for the poll that
// takes it; Ctrl+C too, which raw mode makes a key.
TEST(TerminalKeysTest, AKeyTypedWaitsUntilAPollTakesIt) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  struct Case {
    std::string_view typed;
    int key;
  } cases[] = {{"\x1b", code::kEsc}, {"\x03", 3}};
  for (const Case& c : cases) {
    Pty pty(80, 25);
    Terminal terminal(pty.program, pty.program);
    KeySource* keys = terminal.keys();
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(keys->keys_waiting());
    pty.type(c.typed);
    // The bytes cross the pseudo-terminal in their own time.
    bool waiting = false;
    for (const auto until = Clock::now() + milliseconds(2000); !waiting && Clock::now() < until;) {
      std::thread([&] { waiting = keys->keys_waiting(); }).join();
    }
    EXPECT_TRUE(waiting) << c.key;
    EXPECT_EQ(keys->wait_key(), c.key);
    EXPECT_FALSE(keys->keys_waiting()) << c.key;
  }
}

// The ESC read just before the hang-up is still a key; then the input has ended.
TEST(TerminalKeysTest, TerminalGoneEndsTheInput) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals";
  Pty pty(80, 25);
  Terminal terminal(pty.program, pty.program);
  KeySource* keys = terminal.keys();
  ASSERT_NE(keys, nullptr);
  pty.type("x\x1b");
  EXPECT_EQ(keys->wait_key(), 'x');
  pty.close_user();
  EXPECT_EQ(keys->wait_key(), code::kEsc);
  EXPECT_EQ(keys->wait_key(), kEndOfInput);
  EXPECT_EQ(keys->poll_key(), kEndOfInput);
}

TEST(TerminalTest, NotATerminalIsLeftAlone) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  {
    Terminal terminal(pipe_fds[0], pipe_fds[1]);
    EXPECT_EQ(terminal.display(), nullptr);
    EXPECT_EQ(terminal.keys(), nullptr);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace callview
