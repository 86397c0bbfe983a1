#include "listings/frame.h"

#include "callers/record_reader.h"
#include "console/console.h"

namespace callview {

void read_current(State& state) {
  state.record_number = state.current_record;
  read_record(state.file, state.keys, state.current_record, state.record);
}

ListingLine record_line(const State& state) {
  return {state.record.text(), state.record_number, state.record.text(), LineRole::kListed};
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
