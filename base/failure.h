#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace callview {

// A numbered failure of the program: the error number and the line number of the stage whose
// statement failed. Thrown where the failure happens, caught only by the error trap.
struct Failure {
  int error = 0;
  int32_t line = 0;
  // Why the system refused, taken where it did: the errno of the call that failed,
  // kNotRegularFile, or 0 when no call of the system failed.
  int system_error = 0;
};

// The system_error of a path that names neither a regular file nor a directory (a FIFO, a
// device, a socket): opened, it is refused, and no errno says why.
constexpr int kNotRegularFile = -1;

// The cause of a failure in words: the system's for its error, else what its number means.
std::string cause_of(const Failure& failure);

// The program ends at once, without the error trap: the break at a prompt, the end of redirected
// input while polling, or the end after an error report.
struct ProgramEnd {
  int status = 0;
};

// Ctrl+C was typed while a write waited for an output that took no more bytes: the program ends
// at once, with the status of an interrupt, and writes nothing more to that output.
struct Interrupted {};

// Standard output (or the file of --output) can no longer be written: its reader has gone (EPIPE) or the
// device failed (errno in `error`). Everything under way is abandoned; the program ends once the terminal is
// given back.
struct OutputLost {
  explicit OutputLost(int system_error, std::string words = {})
      : error(system_error), cause(std::move(words)) {}
  int error = 0;
  // The cause in words where no errno tells it (what a database library says); else empty.
  std::string cause;
};
// The cause of a lost output in words: its own, else the system's for its error.
std::string cause_of(const OutputLost& lost);

// What the program says on standard error when its output is lost other than by EPIPE, the same
// in every mode.
std::string output_lost_message(const OutputLost& lost);

}  // namespace callview
