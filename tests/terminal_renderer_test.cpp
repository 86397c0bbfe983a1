#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/glyphs.h"
#include "console/screen.h"

namespace callview {
namespace {

// The terminal's size before the frame under test; 80x25 unless a case says otherwise.
struct Size {
  int width = 80;
  int height = 25;
};

struct Case {
  const char* name;
  // What the terminal shows already: a frame drawn from this screen first; none when empty.
  std::function<void(Screen&)> before;
  Cursor cursor_before = Cursor::kHidden;
  // The change to the screen, and how the frame under test is asked for.
  std::function<void(Screen&)> change;
  Cursor cursor = Cursor::kHidden;
  std::string expected;
  GlyphSet glyph_set = GlyphSet::kUtf8;
  Size size_before{};
  Size size{};
};

void hello(Screen& screen) { screen.print_line("HELLO"); }

// Puts these codes at the start of row 1.
std::function<void(Screen&)> first_row(const std::vector<uint8_t>& codes) {
  return [codes](Screen& s) {
    for (size_t i = 0; i < codes.size(); ++i) s.put_cell(1, static_cast<int>(i) + 1, codes[i]);
  };
}

const std::string kClear = "\x1b[?25l\x1b[H\x1b[2J";

const std::vector<Case> kCases = {
    {"first_frame_hides_the_cursor_and_clears", {}, Cursor::kHidden, [](Screen&) {}, Cursor::kHidden, kClear},
    {"first_frame_sends_each_row_that_is_not_blank",
     {},
     Cursor::kHidden,
     [](Screen& s) {
       s.print_line("HELLO");
       s.print_line("");
       s.print_line("  WORLD  ");
     },
     Cursor::kHidden,
     kClear + "\x1b[1;1HHELLO\x1b[K\x1b[3;1H  WORLD\x1b[K"},
    {"nothing_changed_sends_nothing", hello, Cursor::kHidden, [](Screen&) {}, Cursor::kHidden, ""},
    {"only_the_changed_row_is_sent", hello, Cursor::kHidden, [](Screen& s) { s.print_line("AGAIN"); },
     Cursor::kHidden, "\x1b[2;1HAGAIN\x1b[K"},
    {"a_full_row_needs_no_erase",
     {},
     Cursor::kHidden,
     [](Screen& s) { s.write(std::string(80, 'x')); },
     Cursor::kHidden,
     kClear + "\x1b[1;1H" + std::string(80, 'x')},
    {"a_row_that_empties_is_erased", hello, Cursor::kHidden, [](Screen& s) { s.clear(); }, Cursor::kHidden,
     "\x1b[1;1H\x1b[K"},
    {"the_cursor_is_placed_then_shown", hello, Cursor::kHidden, [](Screen&) {}, Cursor::kShown,
     "\x1b[2;1H\x1b[?25h"},
    {"a_cursor_left_in_place_is_not_sent_again", hello, Cursor::kShown, [](Screen&) {}, Cursor::kShown, ""},
    {"the_cursor_hides_while_a_row_is_drawn", hello, Cursor::kShown, [](Screen& s) { s.write("ab"); },
     Cursor::kShown, "\x1b[?25l\x1b[2;1Hab\x1b[K\x1b[2;3H\x1b[?25h"},
    {"a_shown_cursor_is_hidden_again", hello, Cursor::kShown, [](Screen&) {}, Cursor::kHidden, "\x1b[?25l"},
    {"wrap_pending_shows_on_column_80",
     {},
     Cursor::kHidden,
     [](Screen& s) {
       s.put_cell(6, 80, 'x');
       s.set_cursor(6, Screen::kWrapPending);
     },
     Cursor::kShown,
     kClear + "\x1b[6;1H" + std::string(79, ' ') + "x\x1b[6;80H\x1b[?25h"},
    {"codes_without_ascii_glyph_in_utf8",
     {},
     Cursor::kHidden,
     first_row({1, 0, 0xDB, 'a'}),
     Cursor::kHidden,
     kClear + "\x1b[1;1H\u263A \u2588a\x1b[K"},
    {"codes_without_ascii_glyph_in_ascii",
     {},
     Cursor::kHidden,
     first_row({1, 0, 0xFF, 'a'}),
     Cursor::kHidden,
     kClear + "\x1b[1;1H?  a\x1b[K",
     GlyphSet::kAscii},
    {"each_bell_is_one_bel_after_the_rows", hello, Cursor::kHidden,
     [](Screen& s) {
       s.bell();
       s.bell();
       s.print_line("B");
     },
     Cursor::kHidden, "\x1b[2;1HB\x1b[K\a\a"},
    {"a_small_terminal_gets_the_notice", hello, Cursor::kHidden, [](Screen&) {}, Cursor::kShown,
     kClear + "callview needs an 80x25 terminal; this one is 60x20", GlyphSet::kUtf8, Size{}, Size{60, 20}},
    {"the_notice_is_sent_once", hello, Cursor::kHidden, [](Screen& s) { s.print_line("MORE"); },
     Cursor::kHidden, "", GlyphSet::kUtf8, Size{79, 25}, Size{79, 25}},
    {"a_terminal_that_grows_is_drawn_fully", hello, Cursor::kHidden, [](Screen&) {}, Cursor::kHidden,
     "\x1b[H\x1b[2J\x1b[1;1HHELLO\x1b[K", GlyphSet::kUtf8, Size{80, 24}, Size{100, 30}},
    {"a_size_of_zero_counts_as_big_enough",
     {},
     Cursor::kHidden,
     hello,
     Cursor::kHidden,
     kClear + "\x1b[1;1HHELLO\x1b[K",
     GlyphSet::kUtf8,
     Size{0, 0},
     Size{0, 0}},
};

class RendererFrames : public ::testing::TestWithParam<Case> {};

TEST_P(RendererFrames, ScreenAfterScreenGivesTheExactBytes) {
  const Case& c = GetParam();
  TerminalRenderer renderer(c.glyph_set);
  Screen screen;
  std::string out;
  renderer.set_size(c.size_before.width, c.size_before.height);
  if (c.before) {
    c.before(screen);
    renderer.take_screen(screen, c.cursor_before);
    renderer.render(out);
  }
  c.change(screen);
  renderer.set_size(c.size.width, c.size.height);
  renderer.take_screen(screen, c.cursor);
  out.clear();
  renderer.render(out);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererFrames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FinalCase {
  const char* name;
  int row;
  int col;
  Size size;
  std::string expected;
};

// The way out: the cursor after the last output, on a row of its own for the shell's prompt.
TEST(RendererFinal, TheCursorIsShownWhereTheShellGoesOn) {
  const std::vector<FinalCase> cases = {
      {"mid_row", 3, 5, {}, "\x1b[3;5H\x1b[?25h\r\n"},
      {"column_one", 4, 1, {}, "\x1b[4;1H\x1b[?25h"},
      {"wrap_pending", 7, Screen::kWrapPending, {}, "\x1b[7;80H\x1b[?25h\r\n"},
      {"small_terminal", 3, 5, {40, 10}, "\x1b[H\x1b[2J\x1b[?25h"},
  };
  for (const FinalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRenderer renderer(GlyphSet::kUtf8);
    renderer.set_size(c.size.width, c.size.height);
    Screen screen;
    screen.set_cursor(c.row, c.col);
    renderer.take_screen(screen, Cursor::kHidden);
    std::string out;
    renderer.render_final(out);
    EXPECT_EQ(out, c.expected);
  }
}

// After a stop or a signal someone else showed the cursor and cleared nothing: the next frame
// hides the cursor and draws the whole screen.
TEST(RendererRedraw, AfterTheTerminalWasHandedAwayEverythingIsDrawnAgain) {
  TerminalRenderer renderer(GlyphSet::kUtf8);
  Screen screen;
  hello(screen);
  std::string out;
  renderer.take_screen(screen, Cursor::kShown);
  renderer.render(out);
  renderer.cursor_shown_elsewhere();
  renderer.redraw_fully();
  out.clear();
  renderer.render(out);
  EXPECT_EQ(out, kClear + "\x1b[1;1HHELLO\x1b[K\x1b[2;1H\x1b[?25h");
}

// Rows of every length the program writes and then some, each with one code that is not its own
// glyph (or a blank inside the row) at every place, then letters, blanks or code 0 to the end:
// the glyphs of every code before the trailing blanks, in both sets.
TEST(GlyphWriting, EveryRowLengthAndPlaceGivesTheGlyphsUpToTheTrailingBlanks) {
  for (const GlyphSet set : {GlyphSet::kUtf8, GlyphSet::kAscii}) {
    const GlyphWriter writer(set);
    for (size_t size = 0; size <= 100; ++size) {
      for (size_t place = 0; place <= size; ++place) {
        for (const uint8_t odd : {uint8_t{0xB3}, uint8_t{0}, uint8_t{'x'}}) {
          std::vector<uint8_t> row(size);
          for (size_t i = 0; i < size; ++i) {
            const auto letter = static_cast<uint8_t>('A' + (i % 26));
            const uint8_t after = size % 3 == 0 ? letter : size % 3 == 1 ? uint8_t{' '} : uint8_t{0};
            row[i] = i < place ? letter : i == place ? odd : after;
          }
          size_t end = size;
          while (end > 0 && is_blank(row[end - 1])) --end;
          std::string expected;
          for (size_t i = 0; i < end; ++i) expected += glyph_text(row[i], set);
          std::string out;
          writer.append(row, out);
          ASSERT_EQ(out, expected) << "size " << size << " place " << place << " code " << int{odd};
        }
      }
    }
  }
}

}  // namespace
}  // namespace callview
