#pragma once

#include <cstdint>

namespace callview {

// A numbered failure of the program: the error number and the line number of the stage whose
// statement failed. Thrown where the failure happens, caught only by the error trap.
struct Failure {
  int error = 0;
  int32_t line = 0;
};

// The program ends at once, without the error trap: the break at a prompt, the end of redirected
// input while polling, or the end after an error report.
struct ProgramEnd {
  int status = 0;
};

}  // namespace callview
