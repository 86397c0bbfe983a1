/*
 * Clears the screen and settles which log program.state.file holds, then closes it at exit with
 * status 0. A set log_given skips the prompts once and is cleared, so a later start_up asks.
 */
#include "driver/stages.h"

#include <utility>

namespace callview {

void start_up(Program& program) {
  Console& console = program.console;
  console.key_label_off();
  console.clear();
  // Once, at program start: the log named on the command line was opened before the screen.
  if (std::exchange(program.log_given, false)) return;
  std::string drive_part = "D:";
  std::string file_part = "CALLERS";
  const std::string drive_answer =
      console.prompted_input("CALLERS file is on drive:path [D:]", Form::kWithQuestionMark, line::kStartUp);
  const std::string file_answer =
      console.prompted_input("Name of [CALLERS] file: ", Form::kWithQuestionMark, line::kStartUp);
  if (!drive_answer.empty()) drive_part = drive_answer;
  if (!file_answer.empty()) file_part = file_answer;
  // The parts are joined with no separator added: two empty answers give D:CALLERS, so a directory
  // typed at the first prompt must end in its own.
  const std::string file_path = drive_part + file_part;
  CallersFile::check_exists(file_path, line::kStartUp);
  program.state.file.open(file_path, line::kStartUp);
}

int exit_stage(Program& program) {
  program.state.file.close();
  program.console.clear();
  return 0;
}

}  // namespace callview
