#include "listings/frame.h"

#include <array>

#include "callers/record_reader.h"
#include "console/console.h"

namespace callview {

void read_current(State& state) {
  state.record_number = state.current_record;
  read_record(state.file, state.keys, state.current_record, state.record);
}

ListingLine record_line(State& state) {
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

std::string_view record_below(State& state, int32_t login) {
  static constexpr std::array<char, kRecordLength> kBlanks = [] {
    std::array<char, kRecordLength> blanks{};
    blanks.fill(' ');
    return blanks;
  }();
  if (login == 1) return {kBlanks.data(), kBlanks.size()};
  return {state.file.record_at(login - 1, kRecordReaderLine), kRecordLength};
}

void pager(State& state, const ListingLine& listed) {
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
