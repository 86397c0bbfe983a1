#pragma once

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "callers/record_reader.h"
#include "listings/state.h"

namespace callview {

// Line numbers of the listing stages, at which their failures are reported.
namespace line {
constexpr int32_t kListAll = 3000;
constexpr int32_t kAllUploads = 3200;
constexpr int32_t kAllDownloads = 3400;
constexpr int32_t kCallerUploads = 3600;
constexpr int32_t kCallerDownloads = 3800;
constexpr int32_t kFileUploaded = 4000;
constexpr int32_t kFileDownloaded = 4200;
constexpr int32_t kCallSummary = 4400;
constexpr int32_t kCallerLogins = 4600;
constexpr int32_t kKilledMessages = 4800;
constexpr int32_t kMarkerListing = 7500;
constexpr int32_t kPager = 8000;
constexpr int32_t kEndPause = 8200;
constexpr int32_t kSearchPrompt = 8400;
}  // namespace line

constexpr std::string_view kCallerPrompt = "Name of caller to search for ";
constexpr std::string_view kFilePrompt = "Name of file to search for ";

// Prints one output line; after every 23rd a page pause, where the answer N ends the scan.
void pager(State& state, std::string_view line);
// An empty line, then "That's all. Enter to continue."
void end_pause(State& state);
// Shows the search lines under the menu and reads the search text (as typed).
void search_prompt(State& state, std::string_view prompt_text);
// Asks until the answer is not empty; the search text is the answer upper-cased.
void ask_search_text(State& state, std::string_view prompt_text);

// Reads the record with the current record number into the record buffer and polls the keys.
void read_current(State& state);

// The scan of every listing: the current record number from the record count down to 1, one
// pass of `body` each; ESC (record number 1) and N at a page pause (0) end it after the pass.
template <class Body>
void scan_records(State& state, Body&& body) {
  for (state.current_record = state.file.record_count(); state.current_record >= 1; --state.current_record) {
    body();
  }
  end_pause(state);
}

// The scan of a listing whose pass does nothing for a record that holds none of the texts of
// `sieve`, as long as `wants_every_record()` is false. Such a record gets only the key poll of
// the record reader (ESC still ends the scan after it); the sieve looks at a whole block of
// records at once. Every other record gets `body(hints)`.
// What the sieve tells of the record a pass is for: bit t is set when text t of the sieve may
// stand in it; a clear bit means the text is surely not there.
using SieveHints = uint8_t;
constexpr SieveHints kAnyText = 0xFF;

template <class WantsEveryRecord, class Body>
void scan_records(State& state, const RecordSieve& sieve, WantsEveryRecord&& wants_every_record,
                  Body&& body) {
  constexpr int32_t kChunk = CallersFile::kBlockRecords;
  CallersFile& file = state.file;
  int32_t& current = state.current_record;
  std::array<uint8_t, kChunk> marks;
  int32_t marked_low = 1;  // marks[i] belongs to record marked_low + i, up to marked_high
  int32_t marked_high = 0;
  uint64_t marked_loads = 0;
  int32_t passed_over = 0;  // the record last passed over, while no pass has come after it
  for (current = file.record_count(); current >= 1; --current) {
    SieveHints hints = kAnyText;
    if (!wants_every_record()) {
      if (current < marked_low || current > marked_high || file.loads() != marked_loads) {
        const CallersFile::Records records = file.records_ending_at(current, kRecordReaderLine);
        marked_low = std::max(records.first, current - kChunk + 1);
        marked_high = current;
        marked_loads = file.loads();
        sieve.mark(records.bytes + static_cast<size_t>(marked_low - records.first) * kRecordLength,
                   marked_high - marked_low + 1, marks.data());
      }
      hints = marks[static_cast<size_t>(current - marked_low)];
      if (hints == 0) {
        passed_over = current;
        poll_for_halt(state.console, current);
        continue;
      }
    }
    passed_over = 0;
    body(hints);
  }
  // The record buffer holds the record read last, as if it had been read in full.
  if (passed_over != 0) file.read(passed_over, state.record, kRecordReaderLine);
  end_pause(state);
}

// The same, for a listing whose pass never needs a record that holds none of the texts.
template <class Body>
void scan_records(State& state, const RecordSieve& sieve, Body&& body) {
  scan_records(
      state, sieve, [] { return false; }, std::forward<Body>(body));
}

// A: every record, newest first.
void list_all(State& state);

}  // namespace callview
