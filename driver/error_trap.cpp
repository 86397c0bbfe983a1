#include <string>

#include "console/errors.h"
#include "driver/stages.h"

namespace callview {

namespace {
constexpr int kFailureInTrapStatus = 255;
constexpr int kErrorReportStatus = 1;

// Asks the retry question until the answer is Y or N; the stage to resume at.
int32_t retry_prompt(State& state) {
  Console& console = state.console;
  for (;;) {
    console.print_line("");
    state.answer = console.prompted_input("Callers file not found. Retry ? Y/N ", Form::kWithoutQuestionMark,
                                          line::kErrorTrap);
    state.answer = first_upper(state.answer);
    if (state.answer == "Y") return line::kStartUp;
    if (state.answer == "N") return line::kExit;
  }
}
}  // namespace

int32_t error_trap(State& state, const Failure& failure) {
  Console& console = state.console;
  try {
    if (failure.error == error::kFileNotFound) return retry_prompt(state);
    console.print_stay("Error  ");
    console.print_stay(static_cast<int64_t>(static_cast<int16_t>(failure.error)));
    console.print_stay("   at line  ");
    console.print_line(static_cast<int64_t>(failure.line));
  } catch (const Failure& again) {
    // A failure while handling one is not handled again: it is described and the program ends.
    console.print_line("");
    console.print_line(std::string(error_meaning(again.error)) + " in " + std::to_string(again.line));
    state.file.close();
    throw ProgramEnd{kFailureInTrapStatus};
  }
  state.file.close();
  // The report is the sign of a failure, so the program does not end as if all went well.
  throw ProgramEnd{kErrorReportStatus};
}

}  // namespace callview
