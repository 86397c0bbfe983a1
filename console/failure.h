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

// Standard output can no longer be written: its reader has gone (EPIPE) or the device failed
// (errno in `error`). Everything under way is abandoned; the program ends once the terminal is
// given back.
struct OutputLost {
  int error = 0;
};

}  // namespace callview
