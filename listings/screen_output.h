#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "listings/listing_output.h"

namespace callview {

// A listing on the screen: the pager, which pauses after every 23rd line ("--more--[y]/n"), the
// end pause, and the search prompt under the menu.
class ScreenOutput : public ListingOutput {
 public:
  explicit ScreenOutput(Console& console) : console_(console) {}

  Paging print(const ListingLine& listed) override;
  void end_pause() override;
  std::string search_text(std::string_view prompt_text) override;

  // The menu has been drawn: the page line counter starts again from 0.
  void start_page() { page_lines_ = 0; }
  // Pager lines since the menu or the last page pause, 0 to 22 between two lines.
  int page_lines() const { return page_lines_; }
  void set_page_lines(int lines) { page_lines_ = lines; }
  // The answer shared by the page pause, the end pause and the retry prompt.
  std::string& answer() { return answer_; }

 private:
  // Shows the search lines under the menu and reads one answer.
  std::string search_prompt(std::string_view prompt_text);

  Console& console_;
  int page_lines_ = 0;
  std::string answer_;
};

}  // namespace callview
