#include "listings/frame.h"

#include "callers/record_reader.h"

namespace callview {

namespace {
constexpr int kLinesPerPage = 23;
}  // namespace

void read_current(State& state) {
  read_record(state.file, state.console, state.current_record, state.record);
}

void pager(State& state, std::string_view line) {
  if (state.line_sink != nullptr) {
    state.line_sink->line(line);
    return;
  }
  state.console.print_line(line);
  if (++state.page_lines < kLinesPerPage) return;
  state.page_lines = 0;
  state.answer = state.console.prompted_input("--more--[y]/n", Form::kWithQuestionMark, line::kPager);
  state.answer = first_upper(state.answer);
  if (state.answer == "N") state.current_record = 0;
}

void end_pause(State& state) {
  if (state.line_sink != nullptr) return;
  state.console.print_line("");
  state.answer = state.console.prompted_input("That's all. Enter to continue.", Form::kWithoutQuestionMark,
                                              line::kEndPause);
}

void search_prompt(State& state, std::string_view prompt_text) {
  Console& console = state.console;
  console.place_cursor(17, 10, line::kSearchPrompt);
  console.print_line("Use the ESC key to halt search.");
  console.place_cursor(18, 10, line::kSearchPrompt);
  console.print_stay(prompt_text);
  state.search_text = console.prompted_input("", Form::kWithQuestionMark, line::kSearchPrompt);
  console.print_line("");
}

void ask_search_text(State& state, std::string_view prompt_text) {
  // With a sink the search text comes with the request for the listing.
  if (state.line_sink == nullptr) {
    do {
      search_prompt(state, prompt_text);
    } while (state.search_text.empty());
  }
  state.search_text = upper_cased(state.search_text);
}

void list_all(State& state) {
  scan_records(state, [&] {
    read_current(state);
    pager(state, state.record.text());
  });
}

}  // namespace callview
