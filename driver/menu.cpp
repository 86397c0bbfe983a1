#include <array>

#include "driver/stages.h"
#include "listings/listings.h"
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
    for (size_t i = 0; i < kCreditWidth; ++i) text[i] = i < kCredit.size() ? kCredit[i] : ' ';
  }
};
constexpr CreditLine kCreditText;

constexpr std::array<std::string_view, 12> kMenuTexts = {
    "A - List all",
    "B - List all uploads",
    "C - List all downloads",
    "D - List a callers uploads",
    "E - List a callers downloads",
    "F - List a file uploaded",
    "G - List a file downloaded",
    "H - List callers date,time,length,baud",
    "I - List a callers logins",
    "J - List killed messages",
    "W - Open a different Caller file",
    "X - Exit this program",
};

constexpr std::array<Listing, 10> kListings = {
    list_all,      all_uploads,     all_downloads, caller_uploads, caller_downloads,
    file_uploaded, file_downloaded, call_summary,  caller_logins,  killed_messages,
};
}  // namespace

Listing listing_of(char letter) { return kListings[static_cast<size_t>(letter - 'A')]; }

const std::string_view kCreditLine{kCreditText.text.data(), kCreditText.text.size()};

void draw_menu(Program& program) {
  Console& console = program.console;
  console.clear();
  program.screen.start_page();
  console.place_cursor(2, 18, line::kMenu);
  console.print_line("==  List the RBBS Callers File  ==               V1.4");
  console.print_line("");
  for (std::string_view text : kMenuTexts) {
    console.advance_to(20);
    console.print_line(text);
  }
  console.place_cursor(24, 8, line::kMenu);
  console.print_stay(kCreditLine);
}

int32_t main_menu(Program& program) {
  Console& console = program.console;
  for (;;) {
    draw_menu(program);
    for (;;) {
      console.place_cursor(17, 1, line::kMenuLetter);
      console.advance_to(20);
      console.print_line("Enter letter to do ==>          ");
      console.place_cursor(17, 43, line::kMenuLetter);
      const std::string answer = console.prompted_input("", Form::kWithoutQuestionMark, line::kMenuLetter);
      const std::string letter = first_upper(answer);
      if (letter == "X") return line::kExit;
      if (letter == "W") {
        program.state.file.close();
        return line::kStartUp;
      }
      if (letter.empty() || letter[0] < 'A' || letter[0] > 'J') {
        console.bell();
        continue;
      }
      listing_of(letter[0])(program.state);
      break;
    }
  }
}

}  // namespace callview
