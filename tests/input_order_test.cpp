// The order of a log's inputs by their calls: oldest first, the order given where the dates
// cannot tell, and the inputs whose calls overlap named.
#include "driver/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace callview {
namespace {

TEST(InputOrder, InputsComeInTheOrderOfTheirCallsWhereTheDatesTellIt) {
  // Each input's oldest and newest call; an empty one does not parse.
  using Span = std::pair<std::string, std::string>;
  const Span none = {"", ""};
  const Span of_1985 = {"1985-01-02T10:00:00", "1985-12-30T23:59:59"};
  const Span of_1986 = {"1986-01-01T00:00:00", "1986-12-31T08:00:00"};
  const Span of_1987 = {"1987-01-03T09:00:00", "1987-06-01T12:00:00"};
  const Span mid_1986 = {"1986-06-01T00:00:00", "1987-02-01T00:00:00"};
  struct Case {
    const char* what;
    std::vector<Span> inputs;
    std::vector<size_t> order;
    std::vector<std::pair<size_t, size_t>> overlapping;
  };
  const Case cases[] = {
      {"one input", {of_1986}, {0}, {}},
      {"already in order", {of_1985, of_1986, of_1987}, {0, 1, 2}, {}},
      {"newest first", {of_1987, of_1986, of_1985}, {2, 1, 0}, {}},
      {"shuffled", {of_1986, of_1987, of_1985}, {2, 0, 1}, {}},
      {"the same calls twice keep the order given", {of_1986, of_1985, of_1986}, {1, 0, 2}, {{0, 2}}},
      {"one's newest call the other's oldest",
       {{"1986-02-01T00:00:00", "1986-03-01T00:00:00"}, {"1986-01-01T00:00:00", "1986-02-01T00:00:00"}},
       {1, 0},
       {}},
      {"the same single call",
       {{"1986-02-01T00:00:00", "1986-02-01T00:00:00"}, {"1986-02-01T00:00:00", "1986-02-01T00:00:00"}},
       {0, 1},
       {}},
      {"overlapping calls keep the order given", {mid_1986, of_1987}, {0, 1}, {{0, 1}}},
      {"and the other way", {of_1987, mid_1986}, {0, 1}, {{0, 1}}},
      // 1986 must come before 1987: one of the two overlapping pairs cannot keep its order.
      {"as far as the others let them", {of_1987, mid_1986, of_1986}, {1, 2, 0}, {{0, 1}, {1, 2}}},
      {"an input without dates keeps its place", {of_1987, none, of_1985}, {2, 1, 0}, {}},
      {"the others go round it", {none, of_1987, of_1986, none, of_1985}, {0, 4, 2, 3, 1}, {}},
      {"a newest call that does not parse", {of_1987, {"1985-01-01T00:00:00", ""}, of_1986}, {2, 1, 0}, {}},
      {"no input dated", {none, none}, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<InputCalls> calls;
    for (const Span& span : c.inputs) calls.push_back({!span.first.empty(), span.first, span.second});
    const InputOrder order = order_of_calls(calls);
    EXPECT_EQ(order.order, c.order) << c.what;
    EXPECT_EQ(order.overlapping, c.overlapping) << c.what;
  }
}

}  // namespace
}  // namespace callview
