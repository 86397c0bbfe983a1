/*
 * Draws the menu and turns typed letters into listings or a next stage. main_menu calls draw_menu,
 * reads a letter and runs the matching kListingLetters entry on the shared program.state, then
 * draws again. Only W and X return, handing run_program the stage to go to; a Failure thrown by a
 * listing passes through to its error_trap.
 */
#include <array>

#include "driver/letters.h"
#include "driver/stages.h"
#include "version.h"

namespace callview {

namespace {
constexpr std::string_view kCredit = "callview " CALLVIEW_VERSION " - callers log viewer for BBS operators";
constexpr size_t kCreditWidth = 64;
// A listing's 64-character lines written over row 24 leave columns 65 to 71 as they were: the
// credit line keeps its last characters blank so that nothing of it stays behind there.
static_assert(kCredit.size() <= kCreditWidth - 7);

struct CreditLine {
  std::array<char, kCreditWidth> text{};
  constexpr CreditLine() {
    // Pads with blanks to exactly 64: a 50-character credit gets 14.
    for (size_t i = 0; i < kCreditWidth; ++i) text[i] = i < kCredit.size() ? kCredit[i] : ' ';
  }
};
constexpr CreditLine kCreditText;

// The menu's two lines after those of the listings.
constexpr std::array<std::string_view, 2> kOtherMenuTexts = {
    "W - Open a different Caller file",
    "X - Exit this program",
};
}  // namespace

// Views static storage, so it stays valid throughout; the text has no terminating null.
const std::string_view kCreditLine{kCreditText.text.data(), kCreditText.text.size()};

void draw_menu(Program& program) {
  Console& console = program.console;
  console.clear();
  program.screen.start_page();
  console.place_cursor(2, 18, line::kMenu);
  console.print_line("==  List the RBBS Callers File  ==               V1.4");
  console.print_line("");
  for (const ListingLetter& entry : kListingLetters) {
    console.advance_to(20);
    console.print_line(std::string(1, entry.letter) + " - " + std::string(entry.menu_text));
  }
  for (std::string_view text : kOtherMenuTexts) {
    console.advance_to(20);
    console.print_line(text);
  }
  console.place_cursor(24, 8, line::kMenu);
  console.print_stay(kCreditLine);
}

// The outer loop redraws the whole menu after a listing; the inner one only asks again after a
// wrong letter.
int32_t main_menu(Program& program) {
  Console& console = program.console;
  for (;;) {
    draw_menu(program);
    for (;;) {
      console.place_cursor(17, 1, line::kMenuLetter);
      console.advance_to(20);
      // The trailing blanks wipe a rejected answer, as column 43 lies within them.
      console.print_line("Enter letter to do ==>          ");
      console.place_cursor(17, 43, line::kMenuLetter);
      const std::string answer = console.prompted_input("", Form::kWithoutQuestionMark, line::kMenuLetter);
      const std::string letter = first_upper(answer);
      if (letter == "X") return line::kExit;
      if (letter == "W") {
        // Closed here because start_up runs next; on X, exit_stage closes it.
        program.state.file.close();
        return line::kStartUp;
      }
      // An empty answer has no letter[0], so it counts as unknown and rings the bell.
      const ListingLetter* entry = letter.empty() ? nullptr : listing_letter(letter[0]);
      if (entry == nullptr) {
        console.bell();
        continue;
      }
      entry->listing(program.state);
      break;
    }
  }
}

}  // namespace callview
