#pragma once

#include <cstdio>
#include <cstdlib>

// A check of a fuzz target: when it fails, the input is reported as a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

#include <string_view>

namespace callview {

// Checks that `text`, the error stream of a run, holds only the program's own messages, each one
// line; their number.
inline size_t message_lines(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    FUZZ_CHECK(text.substr(at).starts_with("callview: "));
    const size_t end = text.find('\n', at);
    FUZZ_CHECK(end != std::string_view::npos);
    at = end + 1;
  }
  return count;
}

}  // namespace callview
