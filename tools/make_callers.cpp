// make_callers [--records N | --bytes N] [--seed S] OUTPUT
// Writes a synthetic callers log; see tools/callers_generator.h for its records.

#include <string_view>
#include <vector>

#include "tools/callers_generator.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return callview::tools::run_make_callers(args, stderr);
}
