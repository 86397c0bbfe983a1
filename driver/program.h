#pragma once

namespace callview {

// Runs the program on the process's own terminal or redirected streams; the exit status. Output
// that cannot be written raises OutputLost once the terminal has been given back.
int run_on_standard_streams();

}  // namespace callview
