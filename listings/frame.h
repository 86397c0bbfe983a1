#pragma once

#include <string_view>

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
  for (state.current_record = state.file.record_count(); state.current_record >= 1;
       --state.current_record) {
    body();
  }
  end_pause(state);
}

// A: every record, newest first.
void list_all(State& state);

}  // namespace callview
