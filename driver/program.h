#pragma once

#include <string>
#include <vector>

namespace callview {

// Runs the program on the process's own terminal or redirected streams; the exit status. With
// `paths`, they are the log of the first start-up, which asks nothing.
int run_on_standard_streams(const std::vector<std::string>& paths);

}  // namespace callview
