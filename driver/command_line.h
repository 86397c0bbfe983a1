#pragma once

#include <string>
#include <string_view>

#include "driver/report.h"

namespace callview {

// What the command line asks for. Without arguments the program runs on its screens.
struct CommandLine {
  enum class Action { kInteractive, kHelp, kVersion, kReport, kMistake };
  Action action = Action::kInteractive;
  Report report;        // for kReport; for kInteractive the paths named, if any
  std::string mistake;  // for kMistake: what was wrong, one line
};

// Reads the options through getopt_long: -h/--help, -V/--version, --list LETTER,
// --search TEXT and FILE...
CommandLine parse_command_line(int argc, char* argv[]);

// The text of --help and of --version, each ending in a line end.
std::string usage_text();
std::string version_text();

// Runs what the command line asks for; the exit status.
int run_command_line(int argc, char* argv[]);

}  // namespace callview
