// The progress line of a report written to a file: when it is drawn, what it says, and how it
// goes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "reports/progress_line.h"

namespace callview::testing {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressLine::Clock;

// One object goes through the cases in order, since drawing depends on when it last drew. After
// the line drawn at 1000 ms, 1099 is still too early and 1100 is due.
TEST(ProgressLine, ShowsNothingInTheFirstSecondThenAtMostTenTimesASecond) {
  const Clock::time_point start{};
  ProgressLine line(start);
  struct Case {
    int at_ms;
    bool drawn;
  } cases[] = {
      {0, false},    {500, false}, {999, false},  {1000, true}, {1050, false},
      {1099, false}, {1100, true}, {1150, false}, {2000, true}, {2001, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!line.update(start + milliseconds(c.at_ms), 10, 100, "records").empty(), c.drawn) << c.at_ms;
  }
}

// The rate is the average since the start, and the time left is rounded up: 1097152 records at
// 500000 a second take 2.19 seconds, shown as 0:03. With nothing done the rate is zero, so no time
// is given.
TEST(ProgressLine, SaysWhatIsDoneTheRateAndTheTimeLeftInItsPlace) {
  const Clock::time_point start{};
  struct Case {
    int at_ms;
    uint64_t done;
    uint64_t total;
    const char* line;
  } cases[] = {
      {2000, 1000000, 2097152, "\r1000000 of 2097152 records, 500000/s, 0:03 left\x1b[K"},
      {1000, 0, 10, "\r0 of 10 records, 0/s\x1b[K"},
      {4000, 4, 1000, "\r4 of 1000 records, 1/s, 16:36 left\x1b[K"},
      {1000, 10, 10, "\r10 of 10 records, 10/s, 0:00 left\x1b[K"},
  };
  for (const Case& c : cases) {
    ProgressLine line(start);
    EXPECT_EQ(line.update(start + milliseconds(c.at_ms), c.done, c.total, "records"), c.line) << c.line;
  }
}

// Clearing also forgets that the line was drawn, so a second call returns nothing and cannot erase
// text printed since.
TEST(ProgressLine, IsClearedAtTheEndOnlyWhenItWasDrawn) {
  const Clock::time_point start{};
  ProgressLine quick(start);
  EXPECT_EQ(quick.update(start + milliseconds(10), 1, 2, "rows"), "");
  EXPECT_EQ(quick.clear(), "");
  ProgressLine slow(start);
  EXPECT_NE(slow.update(start + milliseconds(1500), 1, 2, "rows"), "");
  EXPECT_EQ(slow.clear(), "\r\x1b[K");
  EXPECT_EQ(slow.clear(), "");
}

}  // namespace
}  // namespace callview::testing
