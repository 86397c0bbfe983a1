#include <string>

#include "base/errors.h"
#include "driver/stages.h"

namespace callview {

namespace {
constexpr int kFailureInTrapStatus = 255;
constexpr int kErrorReportStatus = 1;

// Asks the retry question until the answer is Y or N; the stage to resume at.
int32_t retry_prompt(Program& program) {
  Console& console = program.console;
  for (;;) {
    console.print_line("");
    std::string& answer = program.screen.answer();
    answer = console.prompted_input("Callers file not found. Retry ? Y/N ", Form::kWithoutQuestionMark,
                                    line::kErrorTrap);
    answer = first_upper(answer);
    if (answer == "Y") return line::kStartUp;
    if (answer == "N") return line::kExit;
  }
}
}  // namespace

int32_t error_trap(Program& program, const Failure& failure) {
  Console& console = program.console;
  try {
    if (failure.error == error::kFileNotFound) return retry_prompt(program);
    console.print_stay("Error  ");
    console.print_stay(static_cast<int64_t>(static_cast<int16_t>(failure.error)));
    console.print_stay("   at line  ");
    console.print_line(static_cast<int64_t>(failure.line));
  } catch (const Failure& again) {
    // A failure while handling one is not handled again: it is described and the program ends.
    console.print_line("");
    console.print_line(std::string(error_meaning(again.error)) + " in " + std::to_string(again.line));
    program.state.file.close();
    throw ProgramEnd{kFailureInTrapStatus};
  }
  program.state.file.close();
  // The report is the sign of a failure, so the program does not end as if all went well.
  throw ProgramEnd{kErrorReportStatus};
}

}  // namespace callview
