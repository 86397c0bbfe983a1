/*
 * Prints listing lines on the console and stops for the user's answers. The page pause and the end
 * pause overwrite the same stored answer, while a search text is only returned and leaves that
 * answer alone.
 */
#include "listings/screen_output.h"

#include "listings/frame.h"

namespace callview {

namespace {
constexpr int kLinesPerPage = 23;
}  // namespace

Paging ScreenOutput::print(const ListingLine& listed) {
  console_.print_line(listed.text);
  // Counted after printing: with 22 lines before it, this one makes 23 and brings the prompt.
  if (++page_lines_ < kLinesPerPage) return Paging::kGoOn;
  page_lines_ = 0;
  answer_ = first_upper(console_.prompted_input("--more--[y]/n", Form::kWithQuestionMark, line::kPager));
  // Only exactly "N" stops the listing.
  return answer_ == "N" ? Paging::kStop : Paging::kGoOn;
}

void ScreenOutput::end_pause() {
  console_.print_line("");
  answer_ =
      console_.prompted_input("That's all. Enter to continue.", Form::kWithoutQuestionMark, line::kEndPause);
}

std::string ScreenOutput::search_text(std::string_view prompt_text) {
  std::string text;
  // An empty answer asks again, so callers never get an empty text.
  do {
    text = search_prompt(prompt_text);
  } while (text.empty());
  return text;
}

std::string ScreenOutput::search_prompt(std::string_view prompt_text) {
  console_.place_cursor(17, 10, line::kSearchPrompt);
  console_.print_line("Use the ESC key to halt search.");
  console_.place_cursor(18, 10, line::kSearchPrompt);
  console_.print_stay(prompt_text);
  std::string text = console_.prompted_input("", Form::kWithQuestionMark, line::kSearchPrompt);
  console_.print_line("");
  return text;
}

}  // namespace callview
