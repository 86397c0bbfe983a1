#pragma once

#include <functional>
#include <string>
#include <vector>

namespace callview {

// The exit status of an internal error (memory running out): EX_SOFTWARE of sysexits.h.
constexpr int kInternalErrorStatus = 70;

// Runs `body`, the interactive program or a report, and turns what escapes it (the output lost,
// a system error, memory running out, any other exception) into one line on standard error and
// its exit status.
int run_guarded(const std::function<int()>& body);

// Runs the program on the process's own terminal or redirected streams; the exit status. With
// `paths`, they are the log of the first start-up, which asks nothing.
int run_on_standard_streams(const std::vector<std::string>& paths);

}  // namespace callview
