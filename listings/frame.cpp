/*
 * Gives the listings their shared steps: a pass reads a record into the state and prints it
 * through the state's output, and either step can end the scan by changing the current record
 * number.
 */
#include "listings/frame.h"

#include <array>

#include "callers/record_reader.h"
#include "console/console.h"

namespace callview {

void read_current(State& state) {
  // Copied before the read, because ESC taken there sets the current record number to 1.
  state.record_number = state.current_record;
  read_record(state.file, state.keys, state.current_record, state.record);
}

std::string_view record_below(State& state, int32_t login) {
  // Static, so the returned view outlives the call.
  static constexpr std::array<char, kRecordLength> kBlanks = [] {
    std::array<char, kRecordLength> blanks{};
    blanks.fill(' ');
    return blanks;
  }();
  if (login == 1) return {kBlanks.data(), kBlanks.size()};
  return {state.file.record_at(login - 1, kRecordReaderLine), kRecordLength};
}

void pager(State& state, const ListingLine& listed) {
  // The scan's decrement then gives -1, so no pass follows, though the current one still finishes.
  if (state.output.print(listed) == Paging::kStop) state.current_record = 0;
}

void end_pause(State& state) { state.output.end_pause(); }

void ask_search_text(State& state, std::string_view prompt_text) {
  state.search_text = upper_cased(state.output.search_text(prompt_text));
}

void list_all(State& state) {
  scan_records(state, [&] {
    read_current(state);
    pager(state, record_line(state));
  });
}

}  // namespace callview
