// The screen model: where each output operation leaves the text and the cursor.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

// Drives a fresh Screen through printing, cursor placement, column advances and control codes,
// then compares row, column and cell contents with hand-worked values. Rows run from 1 to 25 and
// columns from 1 to 80; column 81 is the wrap-pending state after a row's last cell is filled.
// Rows 1 to 24 form the text window that scrolls, while row 25 stays put. Tables of cases carry
// the boundary values, and tests about overwriting first fill the cells with a marker character,
// so untouched cells can be told from blanked ones.
struct Position {
  int row, col;
};

// Sets up a start position that must be on the screen. The ASSERT ends only this helper, not the
// calling test, so after a refused position the test runs on from the old cursor. Column 81 cannot
// be reached this way.
void at(Screen& s, int row, int col) { ASSERT_TRUE(s.place_cursor(row, col)); }

// The 80 characters leave the cursor wrap-pending on row 1, and the line end then uses up that
// pending wrap: the cursor lands on row 2, not row 3.
TEST(Screen, PrintLineOfAFullRowLeavesNoBlankRow) {
  Screen s;
  s.print_line(std::string(80, 'x'));
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 1);
  s.print_line("next");
  EXPECT_EQ(row_of(s, 2), "next");
}

TEST(Screen, PrintAndStayOnRow24DoesNotScroll) {
  Screen s;
  s.print_line("top");
  at(s, 24, 8);
  // 64 characters from column 8 fill columns 8 to 71, so the cursor rests on 72.
  s.print_stay(std::string(64, 'c'));
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 72);
  EXPECT_EQ(row_of(s, 1), "top");
  EXPECT_EQ(row_of(s, 24), std::string(7, ' ') + std::string(64, 'c'));
}

TEST(Screen, LineEndOnRow24ScrollsTheTextWindowOnly) {
  Screen s;
  s.print_line("first");
  at(s, 25, 1);
  s.print_stay("key row");
  at(s, 24, 1);
  s.print_line("bottom");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(row_of(s, 1), "");
  // The text was written on row 24 and moved up by the scroll that its own line end caused; the
  // same scroll pushed "first" off row 1.
  EXPECT_EQ(row_of(s, 23), "bottom");
  EXPECT_EQ(row_of(s, 24), "");
  EXPECT_EQ(row_of(s, 25), "key row");
}

// The room is 81 minus the start column: from column 20 it is 61, so 61 characters stay and 70
// move down. At column 1 a move would gain nothing, so 200 characters run on as 80, 80 and 40,
// ending at row 3, column 41.
TEST(Screen, FitRuleMovesATextThatDoesNotFitToTheNextRow) {
  struct Case {
    int start_col;
    size_t length;
    Position text_start;
    Position cursor_after;
  } cases[] = {
      {20, 70, {2, 1}, {2, 71}},   // room 61: next row
      {20, 61, {1, 20}, {1, 81}},  // exactly fits: wrap-pending
      {1, 200, {1, 1}, {3, 41}},   // column 1: written from there, over three rows
      {81, 1, {2, 1}, {2, 2}},     // wrap-pending: room 0
  };
  for (const auto& c : cases) {
    Screen s;
    // Wrap-pending is reached by filling the row, since place_cursor refuses column 81.
    if (c.start_col == 81) {
      s.print_stay(std::string(80, '.'));
    } else {
      at(s, 1, c.start_col);
    }
    s.print_stay(std::string(c.length, 'w'));
    EXPECT_EQ(s.cell(c.text_start.row, c.text_start.col), 'w') << c.start_col << " " << c.length;
    // The cell to the left shows that the text did not begin earlier; column 1 has no such
    // neighbour.
    if (c.text_start.col > 1) {
      EXPECT_NE(s.cell(c.text_start.row, c.text_start.col - 1), 'w');
    }
    EXPECT_EQ(s.row(), c.cursor_after.row);
    EXPECT_EQ(s.col(), c.cursor_after.col);
  }
}

// An empty text must not carry out the pending wrap. The empty line that follows makes one line
// end, not two.
TEST(Screen, EmptyTextChangesNothingEvenWrapPending) {
  Screen s;
  s.print_stay(std::string(80, 'x'));
  s.print_stay("");
  EXPECT_EQ(s.col(), Screen::kWrapPending);
  EXPECT_EQ(s.row(), 1);
  s.print_line("");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 1);
}

// A target left of the cursor is reached on the next row: 30 to 20 ends at row 6, column 20.
// Targets below 1 act as column 1, and targets past 80 wrap round, so 85 becomes 5.
TEST(Screen, AdvanceToColumn) {
  struct Case {
    int from_col;
    int n;
    Position after;
    int blanks_from;  // first column written with blanks on the final row, 0 for none
  } cases[] = {
      {1, 20, {5, 20}, 1}, {20, 20, {5, 20}, 0}, {30, 20, {6, 20}, 1}, {5, -3, {6, 1}, 0},
      {5, 0, {6, 1}, 0},   {1, 85, {5, 5}, 1},   {81, 80, {6, 80}, 1}, {79, 80, {5, 80}, 79},
  };
  for (const auto& c : cases) {
    Screen s;
    // Each full row leaves a pending wrap that the next text takes up; the 24th stays pending, so
    // nothing scrolls.
    for (int r = 1; r <= 24; ++r) s.print_stay(std::string(80, '#'));
    if (c.from_col == 81) {
      at(s, 5, 1);
      s.print_stay(std::string(80, '#'));
    } else {
      at(s, 5, c.from_col);
    }
    s.advance_to(c.n);
    EXPECT_EQ(s.row(), c.after.row) << c.from_col << "->" << c.n;
    EXPECT_EQ(s.col(), c.after.col) << c.from_col << "->" << c.n;
    for (int col = 1; col < c.after.col; ++col) {
      const bool blanked = c.blanks_from != 0 && col >= c.blanks_from;
      EXPECT_EQ(s.cell(c.after.row, col), blanked ? ' ' : '#') << c.from_col << "->" << c.n << " col " << col;
    }
  }
}

TEST(Screen, NumberTexts) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {53, " 53 "},        {-5, "-5 "},      {0, " 0 "},
      {-32768, "-32768 "}, {1000, " 1000 "}, {-2147483648LL, "-2147483648 "},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text);
}

// Three line ends follow the text on row 5: the CR, the LF and the one print_line adds, giving row
// 8. A line end moves the cursor without blanking, so the old characters remain.
TEST(Screen, CarriageReturnAndLineFeedInsideATextEachEndALine) {
  Screen s;
  for (int r = 1; r <= 24; ++r) s.print_stay(std::string(80, 'o'));
  at(s, 5, 1);
  s.print_line(std::string(62, 'v') + "\r\n");
  EXPECT_EQ(s.row(), 8);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(row_of(s, 5), std::string(62, 'v') + std::string(18, 'o'));
  EXPECT_EQ(row_of(s, 6), std::string(80, 'o'));
  EXPECT_EQ(row_of(s, 7), std::string(80, 'o'));
}

TEST(Screen, PlaceCursorChecksTheScreen) {
  Screen s;
  EXPECT_TRUE(s.place_cursor(25, 1));
  EXPECT_TRUE(s.place_cursor(24, 80));
  for (Position p : {Position{0, 1}, Position{26, 1}, Position{1, 0}, Position{1, 81}}) {
    EXPECT_FALSE(s.place_cursor(p.row, p.col));
    // A refused position leaves the cursor where the last accepted call put it.
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 80);
  }
}

// Tab stops lie at 9, 17 and so on up to 73; beyond that a tab ends wrap-pending at 81. Moves
// right and left cross row ends, but stop at row 24, column 80 and at row 1, column 1. From row 25
// the codes 0x1d and 0x1e do not move the cursor.
TEST(Screen, ControlCodesActWhenPrinted) {
  struct Case {
    Position start;
    std::string text;
    Position after;
  } cases[] = {
      {{3, 5}, "\t", {3, 9}},       {{3, 9}, "\t", {3, 17}},    {{3, 74}, "\t", {3, 81}},
      {{3, 80}, "\t", {3, 81}},     {{3, 5}, "\x0b", {1, 1}},   {{3, 80}, "\x1c", {4, 1}},
      {{24, 80}, "\x1c", {24, 80}}, {{3, 1}, "\x1d", {2, 80}},  {{1, 1}, "\x1d", {1, 1}},
      {{25, 1}, "\x1d", {25, 1}},   {{1, 4}, "\x1e", {1, 4}},   {{3, 4}, "\x1e", {2, 4}},
      {{25, 4}, "\x1e", {25, 4}},   {{23, 4}, "\x1f", {24, 4}}, {{24, 4}, "\x1f", {24, 4}},
      {{3, 4}, "\a", {3, 4}},
  };
  for (const auto& c : cases) {
    Screen s;
    at(s, c.start.row, c.start.col);
    s.print_stay(c.text);
    EXPECT_EQ(s.row(), c.after.row) << int(c.text[0]) << " from " << c.start.row << "," << c.start.col;
    EXPECT_EQ(s.col(), c.after.col) << int(c.text[0]) << " from " << c.start.row << "," << c.start.col;
  }
}

TEST(Screen, FormFeedClearsAndOtherLowCodesAreShown) {
  Screen s;
  s.print_line("gone");
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the "b"
  // would become part of the code.
  s.print_stay(std::string("a\x0c") + "b\x01\x1b\x7f");
  EXPECT_EQ(row_of(s, 1), "b\x01\x1b\x7f");
  EXPECT_EQ(row_of(s, 2), "");
  Screen bell;
  bell.print_stay("\a\a");
  EXPECT_EQ(bell.bells(), 2u);
  EXPECT_EQ(row_of(bell, 1), "");
}

TEST(Screen, TabWritesBlanksOverWhatWasThere) {
  Screen s;
  s.print_stay(std::string(20, 'x'));
  at(s, 1, 3);
  s.print_stay("\t");
  // The tab from column 3 to 9 blanks columns 3 to 8 only.
  EXPECT_EQ(row_of(s, 1), "xx      " + std::string(12, 'x'));
}

// A front end draws only when the version moved, so every change of cells or cursor must move
// it, the line editor's primitives included.
TEST(Screen, EveryChangeOfCellsOrCursorMovesTheVersion) {
  struct Change {
    const char* name;
    void (*apply)(Screen&);
  };
  const Change changes[] = {
      {"put_cell", [](Screen& s) { s.put_cell(3, 4, 'x'); }},
      {"set_cursor", [](Screen& s) { s.set_cursor(5, 6); }},
      {"write", [](Screen& s) { s.write("ab"); }},
      {"write_without_fit", [](Screen& s) { s.write("ab", FitRule::kIgnore); }},
      {"line_end", [](Screen& s) { s.line_end(); }},
      {"place_cursor", [](Screen& s) { s.place_cursor(2, 2); }},
      {"advance_to", [](Screen& s) { s.advance_to(10); }},
      {"clear", [](Screen& s) { s.clear(); }},
      {"scroll_text_window", [](Screen& s) { s.scroll_text_window(); }},
  };
  for (const Change& c : changes) {
    Screen s;
    const uint64_t before = s.version();
    c.apply(s);
    // The version must move even where clear or a scroll leaves an already blank screen looking
    // the same.
    EXPECT_GT(s.version(), before) << c.name;
  }
}

// Column 75 leaves room for six of the ten digits, so ignoring the rule splits them six and four.
TEST(Screen, TheFitRuleMovesALongTextToTheNextRowUnlessIgnored) {
  Screen fit;
  at(fit, 1, 75);
  fit.write("0123456789");
  EXPECT_EQ(row_of(fit, 2), "0123456789");
  Screen as_is;
  at(as_is, 1, 75);
  as_is.write("0123456789", FitRule::kIgnore);
  EXPECT_EQ(row_of(as_is, 1), std::string(74, ' ') + "012345");
  EXPECT_EQ(row_of(as_is, 2), "6789");
}

}  // namespace
}  // namespace callview::testing
