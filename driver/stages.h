#pragma once

#include "base/failure.h"
#include "console/console.h"
#include "listings/screen_output.h"
#include "listings/state.h"

namespace callview {

namespace line {
constexpr int32_t kStartUp = 1000;
constexpr int32_t kMenu = 1100;
constexpr int32_t kMenuLetter = 1200;
constexpr int32_t kExit = 9000;
constexpr int32_t kErrorTrap = 9900;
}  // namespace line

// The program-wide values that the stages share; every stage is handed this one object.
struct Program {
  explicit Program(Console& c) : console(c), screen(c), state(screen, c) {}

  Console& console;
  ScreenOutput screen;     // the listings' output: the pager, the pauses, the search prompt
  State state;             // what the listings share
  bool log_given = false;  // the log named on the command line is open: start-up asks nothing
};

// The credit line of the menu: 64 characters at row 24, column 8.
extern const std::string_view kCreditLine;

// 1000: clears the screen, asks for the callers file and opens it.
void start_up(Program& program);
// 1100 and 1200: the menu and its letters, until W (returns kStartUp) or X (returns kExit).
int32_t main_menu(Program& program);
// 1100: draws the menu screen.
void draw_menu(Program& program);
// 9000: closes the file and clears the screen; the exit status.
int exit_stage(Program& program);
// 9900: the stage to resume at (1000 or 9000) after a failure; or the program ends.
int32_t error_trap(Program& program, const Failure& failure);

// From start-up to the end of the program; the exit status.
int run_program(Program& program);

}  // namespace callview
