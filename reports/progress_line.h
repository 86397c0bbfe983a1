#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace callview {

// The progress line of a report written to a file (--output) while standard error is a
// terminal: how much of the work is done out of the whole, the rate, and the time left, on one
// line that is drawn again in its place. Nothing shows while the work is younger than a second
// (most reports end before it), and the line is drawn at most ten times a second. No I/O here:
// it says what to write, so that its rules can be tested without a terminal.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(Clock::time_point start) : start_(start) {}

  // What to write to show `done` of `total` `things` at `now` ("records", "rows"), since the
  // start; empty when nothing is to be drawn now.
  std::string update(Clock::time_point now, uint64_t done, uint64_t total, std::string_view things);
  // What clears the line at the end; empty when none was drawn.
  std::string clear();

  // The work that shows nothing, and the least time between two drawings.
  static constexpr Clock::duration kQuiet = std::chrono::seconds(1);
  static constexpr Clock::duration kBetween = std::chrono::milliseconds(100);

 private:
  Clock::time_point start_;
  Clock::time_point drawn_at_{};
  bool drawn_ = false;
};

}  // namespace callview
