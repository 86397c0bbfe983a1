#pragma once

namespace callview {

// Runs the program on the process's own terminal or redirected streams; the exit status.
int run_on_standard_streams();

}  // namespace callview
