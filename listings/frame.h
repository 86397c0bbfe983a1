#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "callers/record_finder.h"
#include "callers/record_reader.h"
#include "listings/state.h"

namespace callview {

// Line numbers of the listing stages, at which their failures are reported.
namespace line {
constexpr int32_t kPager = 8000;
constexpr int32_t kEndPause = 8200;
constexpr int32_t kSearchPrompt = 8400;
}  // namespace line

constexpr std::string_view kCallerPrompt = "Name of caller to search for ";
constexpr std::string_view kFilePrompt = "Name of file to search for ";

// Prints one line through the listing output; on the screen a page pause follows every 23rd,
// and the answer N there ends the scan.
void pager(State& state, const ListingLine& listed);
// The record below record `login` (at least 1), as the pair of its call takes it: 64 blanks
// below record 1. The bytes stay valid until the next read of the log.
std::string_view record_below(State& state, int32_t login);
// The record read last, as a listed line; when the output wants the pairs, with the record
// below it (for a login record always, for any other while it is in memory). Here, as every
// listing makes one for each record it lists.
inline ListingLine record_line(State& state) {
  ListingLine line{state.record.text(), state.record_number, state.record.text(), LineRole::kListed, {}};
  if (!state.pairs) return line;
  // The record below comes with any line while it is in memory, where it costs no read; the
  // line of a login record reads it when it is not, as the call summary reads the second record
  // of its pair, before the scan reaches it.
  const char* below = line.record > 1 ? state.file.record_in_memory(line.record - 1) : nullptr;
  if (below != nullptr) {
    line.record_below = {below, kRecordLength};
  } else if (contains(state.record, marker::kLogin)) {
    line.record_below = record_below(state, line.record);
  }
  return line;
}
// The end pause after every scan: on the screen an empty line, then "That's all. Enter to
// continue."
void end_pause(State& state);
// The search text of the listing, upper-cased; on the screen asked until it is not empty.
void ask_search_text(State& state, std::string_view prompt_text);

// Reads the record with the current record number into the record buffer and polls the keys.
void read_current(State& state);

// The first record of a scan: the record count, or the top that the state gives when lower.
inline int32_t scan_start(const State& state) { return std::min(state.file.record_count(), state.scan_top); }

// The scan of every listing: the current record number from the record count down to 1 (or the
// records the state names), one pass of `body` each; ESC (record number 1) and N at a page pause
// (0) end it after the pass.
template <class Body>
void scan_records(State& state, Body&& body) {
  const CallersFile::FreshReads fresh(state.file, nullptr, &state.keys);
  for (state.current_record = scan_start(state); state.current_record >= state.scan_bottom;
       --state.current_record) {
    body();
  }
  end_pause(state);
}

// Records that a scan passed over: records that hold none of the texts its passes wanted then,
// so that each of them got only the key poll of the record reader, and what the finder noted
// of them on the way (the lowest record holding each text asked for). What they would have
// changed is worked out from that when it matters: before the next pass, and at the end.
struct PassedOver {
  int32_t low = 0;
  int32_t high = 0;
  RecordFinder::Notes notes;
};

// Records looked at, after which the lines waiting in the output are shown: a line found reaches
// its reader while the scan goes on, a block of the file later at most.
constexpr int32_t kWriteAfterRecords = CallersFile::kBlockRecords;

// The scan of a listing whose pass does nothing for a record that holds none of the texts that
// `wanted()` names (a set of the texts of `finder`; none for every record), as long as what it
// names stays the same. Such records get the key poll alone (ESC still ends the scan after the
// record on which it was taken), then `catch_up(passed)` before the next pass and at the end,
// with the lowest of them that holds each text of `noted`; every other record gets `body()`.
template <class Wanted, class CatchUp, class Body>
void scan_records(State& state, RecordFinder& finder, RecordFinder::TextSet noted, Wanted&& wanted,
                  CatchUp&& catch_up, Body&& body) {
  int32_t& current = state.current_record;
  const int32_t bottom = state.scan_bottom;
  PassedOver passed;
  int32_t looked = 0;
  for (current = scan_start(state); current >= bottom; --current) {
    if (looked >= kWriteAfterRecords) {
      state.output.write_waiting();
      looked = 0;
    }
    const std::optional<RecordFinder::TextSet> texts = wanted();
    if (texts) {
      const RecordFinder::Found found = finder.next_at_or_below(current, *texts);
      // A wanted record at `current` itself leaves nothing to pass over. The test comes before
      // the step above it, which the largest record number has no room for.
      // A record found below the scan's bottom is none of its records.
      const bool holds = found.holds && found.record >= bottom;
      if (!holds || found.record < current) {
        const int32_t lowest = holds ? found.record + 1 : std::max(found.record, bottom);
        if (passed.high == 0) passed.high = current;
        const int32_t halted_at = state.keys.poll_for_esc(current - lowest + 1);
        passed.low = halted_at != 0 ? current - halted_at + 1 : lowest;
        if (!noted.empty()) finder.note_lowest(passed.low, current, noted, passed.notes);
        looked += current - passed.low + 1;
        if (halted_at != 0 || !holds) {
          current = halted_at != 0 ? bottom : passed.low;
          continue;
        }
        // The record found holds one of the same texts: nothing has changed that `wanted()`
        // looks at since, so it gets its pass without a second search.
        current = found.record;
      }
    }
    if (passed.high != 0) {
      catch_up(passed);
      passed = {};
    }
    ++looked;
    body();
  }
  if (passed.high != 0) catch_up(passed);
  end_pause(state);
}

// A: every record, newest first.
void list_all(State& state);

}  // namespace callview
