// Prompted input: the answer a typed line gives, and how typing shows on the screen.
#include <gtest/gtest.h>

#include "base/failure.h"
#include "console/console.h"
#include "console/prompted_input.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

// Outside quotes a comma refuses the line, and blanks at both ends are dropped; tabs and newlines
// go only at the front. A quote counts only as the first character. It protects commas and blanks
// up to the closing quote or the end of the line, and only blanks may follow the closing one.
TEST(FormAnswer, TypedLinesAndTheirAnswers) {
  struct Case {
    std::string typed;
    std::optional<std::string> answer;  // nullopt: refused
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {"  abc  ", "abc"},
      {"abc def", "abc def"},
      {"a,b", std::nullopt},
      {"abc,", std::nullopt},
      {"\"a,b\"", "a,b"},
      {"\"  x  \"", "  x  "},
      {"\"abc  ", "abc  "},
      {"\"abc\"  ", "abc"},
      {"\"abc\"x", std::nullopt},
      {"\"abc\",", std::nullopt},
      {"ab\"c", "ab\"c"},
      {"\t\n x", "x"},
      {"x\t", "x\t"},
      {"\"\"", ""},
      {"\xe9t\xe9  ", "\xe9t\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_answer(c.typed), c.answer) << "[" << c.typed << "]";
}

// The brace comes right after z in ASCII, so it catches a range that is one too long. An empty
// text stays empty, so a caller can pass an empty answer.
TEST(UpperCasing, OnlyLettersAToZChange) {
  EXPECT_EQ(upper_cased("a1,\x82z{"), "A1,\x82Z{");
  EXPECT_EQ(first_upper(""), "");
  EXPECT_EQ(first_upper("yes"), "Y");
}

// The console is built from the display and the keys, so both must be declared before it; members
// are initialized in declaration order. The stage number 1234 is what a failure raised while
// asking must carry.
struct Typing : ::testing::Test {
  MemoryDisplay display;
  ScriptKeys keys;
  Console console{display, keys};
  Screen& screen = console.screen();

  std::string ask(std::string_view prompt = "", Form form = Form::kWithQuestionMark) {
    return console.prompted_input(prompt, form, 1234);
  }
};

TEST_F(Typing, EnterAloneGivesTheEmptyAnswerAndTheNextRow) {
  keys.line("");
  EXPECT_EQ(ask("Q"), "");
  EXPECT_EQ(row_of(screen, 1), "Q?");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.col(), 1);
  EXPECT_TRUE(display.cursor_shown);
}

// The 256th character is refused with one bell and the line stays usable. The 255 kept characters
// fill three rows of 80 and 15 columns of a fourth.
TEST_F(Typing, TheLineHoldsAtMost255CharactersOverFourRows) {
  keys.type(std::string(256, 'k'));
  keys.line("");
  EXPECT_EQ(ask("", Form::kWithoutQuestionMark), std::string(255, 'k'));
  EXPECT_EQ(screen.bells(), 1u);
  EXPECT_EQ(row_of(screen, 1), std::string(80, 'k'));
  EXPECT_EQ(row_of(screen, 3), std::string(80, 'k'));
  EXPECT_EQ(row_of(screen, 4), std::string(15, 'k'));
  EXPECT_EQ(screen.row(), 5);
}

// Ten characters from column 71 fill the row up to column 80, so the cursor has already wrapped to
// row 4 when Enter moves it down to row 5.
TEST_F(Typing, ALineEndingInColumn80LeavesOneRowBetween) {
  ASSERT_TRUE(screen.place_cursor(3, 71));
  keys.type("0123456789");
  keys.line("");
  EXPECT_EQ(ask("", Form::kWithoutQuestionMark), "0123456789");
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.col(), 1);
}

// ESC removes abc but leaves the prompt and keeps the question open. The two backspaces then cut
// xyz to x.
TEST_F(Typing, EscErasesTheLineAndBackspaceTheCharacterBefore) {
  keys.type("abc");
  keys.key(code::kEsc);
  keys.type("xyz");
  keys.key(code::kBackspace);
  keys.key(code::kBackspace);
  keys.line("q");
  EXPECT_EQ(ask("> "), "xq");
  EXPECT_EQ(row_of(screen, 1), "> ? xq");
}

// Typing inserts and does not overwrite: held becomes eld, weld, welrd and finally welrd!. The
// last three special keys add no text.
TEST_F(Typing, EditingKeysMoveWithinTheLine) {
  keys.type("held");
  keys.key(kScanKey + scan::kHome);
  keys.key(kScanKey + scan::kDel);
  keys.type("w");
  keys.key(kScanKey + scan::kEnd);
  keys.key(kScanKey + scan::kLeft);
  keys.type("r");
  keys.key(kScanKey + scan::kRight);
  keys.type("!");
  keys.key(kScanKey + scan::kF1);
  keys.key(kRefusedKey);
  keys.key(1);
  keys.line("");
  EXPECT_EQ(ask(), "welrd!");
  EXPECT_EQ(screen.bells(), 1u);
  EXPECT_EQ(row_of(screen, 1), "? welrd!");
}

TEST_F(Typing, TypingPastRow24ScrollsTheTextWindow) {
  ASSERT_TRUE(screen.place_cursor(24, 75));
  screen.print_stay("P");
  ASSERT_TRUE(screen.place_cursor(1, 1));
  screen.print_stay("gone");
  ASSERT_TRUE(screen.place_cursor(24, 76));
  keys.type("abcdefgh");
  keys.line("");
  EXPECT_EQ(ask("", Form::kWithoutQuestionMark), "abcdefgh");
  EXPECT_EQ(row_of(screen, 1), "");
  // The letters a to e fill row 24 up to column 80, and f scrolls the screen once. Enter scrolls
  // it again, which leaves the first part in row 22 and the rest in row 23.
  EXPECT_EQ(row_of(screen, 22), std::string(74, ' ') + "Pabcde");
  EXPECT_EQ(row_of(screen, 23), "fgh");
  EXPECT_EQ(screen.row(), 24);
}

// With the question mark and its blank, the 78 dashes fill all 80 columns, so the typed text must
// begin in row 2.
TEST_F(Typing, AWrapPendingPromptStartsTheLineOnTheNextRow) {
  keys.line("z");
  EXPECT_EQ(ask(std::string(78, '-')), "z");
  EXPECT_EQ(row_of(screen, 1), std::string(78, '-') + "?");
  EXPECT_EQ(row_of(screen, 2), "z");
}

// A line cut off before Enter is not returned as an answer: "par" is lost and the failure is
// raised instead.
TEST_F(Typing, TheEndOfTheInputIsError62AtTheAskingStage) {
  keys.type("par");
  try {
    ask();
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.error, 62);
    EXPECT_EQ(f.line, 1234);
  }
}

// An ordinary key gives one code. A scan key gives two, a zero and then its scan number, so a
// caller must look at the size or the first code before trusting the second. Polling with no key
// waiting gives an empty text.
TEST_F(Typing, PollKeyGivesKeyTexts) {
  keys.poll({code::kEsc, kScanKey + scan::kF1, kScanKey + scan::kDown, 'a'});
  const KeyText esc = console.poll_key();
  EXPECT_EQ(esc.size, 1);
  EXPECT_EQ(esc.codes[0], 27);
  const KeyText f1 = console.poll_key();
  EXPECT_EQ(f1.size, 2);
  EXPECT_EQ(f1.codes[0], 0);
  EXPECT_EQ(f1.codes[1], 59);
  EXPECT_EQ(console.poll_key().codes[1], 80);
  EXPECT_EQ(console.poll_key().codes[0], 'a');
  EXPECT_TRUE(console.poll_key().empty());
  // Polled keys are not echoed, so typing during a listing leaves its rows intact.
  EXPECT_EQ(row_of(screen, 1), "");
}

}  // namespace
}  // namespace callview::testing
