/*
 * Builds the text that redraws or erases one terminal line; update() sets the drawn state that
 * clear() checks and resets.
 */
#include "reports/progress_line.h"

namespace callview {

namespace {
// Back to the start of the line; the rest of the line cleared.
constexpr std::string_view kStart = "\r";
constexpr std::string_view kClearRest = "\x1b[K";
}  // namespace

std::string ProgressLine::update(Clock::time_point now, uint64_t done, uint64_t total,
                                 std::string_view things) {
  if (now - start_ < kQuiet || (drawn_ && now - drawn_at_ < kBetween)) return {};
  drawn_ = true;
  drawn_at_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The quiet check above leaves at least one second here, so the division is never by zero.
  const auto rate = static_cast<uint64_t>(static_cast<double>(done) / seconds);
  std::string line(kStart);
  line += std::to_string(done) + " of " + std::to_string(total) + " " + std::string(things) + ", " +
          std::to_string(rate) + "/s";
  // A zero rate would divide by zero, and done above total would wrap the unsigned subtraction.
  if (rate > 0 && done <= total) {
    // Rounded up: 750 left at 100/s gives 8, shown as 0:08.
    const uint64_t left = (total - done + rate - 1) / rate;
    const uint64_t tens = (left % 60) / 10;
    line +=
        ", " + std::to_string(left / 60) + ":" + std::to_string(tens) + std::to_string(left % 10) + " left";
  }
  // Erases the tail of a longer earlier drawing.
  line += kClearRest;
  return line;
}

std::string ProgressLine::clear() {
  if (!drawn_) return {};
  drawn_ = false;
  return std::string(kStart) + std::string(kClearRest);
}

}  // namespace callview
