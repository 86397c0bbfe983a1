#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "callers/callers_file.h"
#include "callers/record.h"
#include "console/console.h"

namespace callview {

// What the listings remember from one scan to the next. Nothing resets it: not a new listing,
// not the menu, not another callers file.
struct SearchState {
  std::string held_login;       // the last login record met, or empty
  std::string held_brace;       // the last brace record met, or empty
  bool header_pending = false;  // from a login record until its group header is printed
  int16_t match_position = 0;
};

// Takes the lines of a listing in place of the screen, when one listing is printed as text. With
// a sink the pager hands it every line and never pauses, the end pause does nothing, and the
// search text is the one set before the listing.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(std::string_view text) = 0;
  // Writes the lines that wait in the sink; called when a scan has found nothing for a while.
  virtual void write_waiting() {}
};

// The program-wide values that the stages share; every stage is handed this one object.
struct State {
  explicit State(Console& c) : console(c) {}

  Console& console;
  CallersFile file;
  Record record;               // the record read last
  int32_t current_record = 0;  // the loop variable of every scan
  int page_lines = 0;          // pager lines since the menu or the last page pause
  std::string answer;          // shared by the page pause, the end pause and the retry prompt
  std::string search_text;
  SearchState search;
  LineSink* line_sink = nullptr;  // none: the lines go to the screen
};

}  // namespace callview
