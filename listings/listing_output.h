#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace callview {

// Whether a printed line is one of a listing's own records (or, for the call summary, the line
// of one login record) or one of the two lines of a group header: the held login record and the
// held brace record printed above the first record of a group.
enum class LineRole { kListed, kGroupHeader };

// One line that a listing prints, with the record it came from.
struct ListingLine {
  std::string_view text;         // the line as the listing prints it
  int32_t record = 0;            // the number of the record it came from; 0 for none
  std::string_view record_text;  // the 64 characters of that record, or empty for none
  LineRole role = LineRole::kListed;
  // For an output that wants the pairs of the calls: with the line of a login record (one that
  // holds the login marker) and with the first line of a group header, the 64 characters of the
  // record numbered one below that record, which the summary pair joins to it (64 blanks for
  // record 1). Other lines may bring it too; for an output that does not want the pairs, empty.
  std::string_view record_below;
};

// Whether a listing goes on after a line: an answer N at a page pause ends it.
enum class Paging { kGoOn, kStop };

// Where what a listing produces goes: the screen with its pager and pauses, or a report. The
// listings reach their output only through it.
class ListingOutput {
 public:
  virtual ~ListingOutput() = default;
  // One line of the listing; a page pause may follow it.
  virtual Paging print(const ListingLine& listed) = 0;
  // The scan has gone on for a while since the last look: a line that waits to be shown is
  // shown now.
  virtual void write_waiting() {}
  // The listing's scan has ended.
  virtual void end_pause() = 0;
  // The search text of a listing that asks for one, as given (not yet upper-cased), never
  // empty. `prompt_text` is the question of the search prompt.
  virtual std::string search_text(std::string_view prompt_text) = 0;
  // Whether the lines must bring the pairs of the calls (ListingLine::record_below): an output
  // that works out the call of each line wants them, so that it never reads the log itself.
  virtual bool wants_pairs() const { return false; }
};

}  // namespace callview
