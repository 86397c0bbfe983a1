// Keys from redirected standard input: a pipe or a file, read by prompts and by the polls of a
// scan in any order.
#include "console/stream_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace callview::testing {
namespace {

// Who takes each key in turn: 'w' a prompt (wait_key), 'p' a poll of a scan (poll_key).
struct Case {
  const char* name;
  std::string input;
  std::string takers;
  std::vector<int> expected;
};

constexpr int kCr = code::kEnter;
constexpr int kLf = code::kLineFeed;
constexpr int kEsc = code::kEsc;

const std::vector<Case> kCases = {
    {"cr_lf_at_a_prompt_is_one_enter", "a\r\nb", "www", {'a', kCr, 'b'}},
    {"lone_lf_at_a_prompt_is_enter", "a\nb", "www", {'a', kCr, 'b'}},
    {"cr_cr_is_two_enters", "\r\r", "ww", {kCr, kCr}},
    {"lf_lf_after_cr_is_one_more_enter", "\r\n\n", "ww", {kCr, kCr}},
    {"the_lf_of_a_cr_lf_is_not_a_poll_key", "a\r\n\x1b", "wwp", {'a', kCr, kEsc}},
    {"after_the_lf_of_a_cr_lf_the_input_ends", "a\r\n", "wwp", {'a', kCr, kEndOfInput}},
    {"a_cr_taken_by_a_poll_is_one_key", "\r\n.", "ppp", {kCr, kLf, '.'}},
    {"the_lf_after_a_polled_cr_ends_a_line", "\r\n.", "pww", {kCr, kCr, '.'}},
    {"lf_cr_at_polls_is_two_keys", "\n\r.", "ppp", {kLf, kCr, '.'}},
    {"lf_cr_at_a_prompt_is_two_enters", "\n\r.", "www", {kCr, kCr, '.'}},
    {"a_lone_lf_is_a_poll_key", "\r.\n", "wpp", {kCr, '.', kLf}},
    {"a_line_after_polls_keeps_its_cr_lf", "..\r\nx", "ppww", {'.', '.', kCr, 'x'}},
    {"the_end_at_a_prompt", "", "w", {kEndOfInput}},
};

// GoogleTest finds its printer of a test parameter by this name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }  // NOLINT(readability-identifier-naming)

class StreamKeysTest : public ::testing::TestWithParam<Case> {};

std::vector<int> take_keys(StreamKeys& keys, const std::string& takers) {
  std::vector<int> got;
  for (char taker : takers) got.push_back(taker == 'w' ? keys.wait_key() : keys.poll_key());
  return got;
}

TEST_P(StreamKeysTest, FromAFile) {
  const Case& c = GetParam();
  ScratchDir dir;
  dir.write("keys", c.input);
  const int fd = open("keys", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StreamKeys keys(fd);
  EXPECT_EQ(take_keys(keys, c.takers), c.expected);
  close(fd);
}

// All the bytes are in the pipe, and its writer gone, before the first key is taken.
TEST_P(StreamKeysTest, FromAPipe) {
  const Case& c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
  close(fds[1]);
  StreamKeys keys(fds[0]);
  EXPECT_EQ(take_keys(keys, c.takers), c.expected);
  close(fds[0]);
}

// The polls of records a scan passes over take the same bytes as that many polls one by one.
TEST(StreamKeysPollMany, TakesWhatAsManyPollsWouldTake) {
  struct ManyCase {
    const char* name;
    std::string input;  // "a" and Enter are read by a prompt first
    int32_t count;
    KeySource::Polls expected;
    int next_poll;
  };
  const ManyCase cases[] = {
      {"the_lf_of_the_line_is_no_poll", "a\r\n...x", 3, {3, '.'}, 'x'},
      {"an_esc_ends_the_run", "a\r\n.\x1b.", 5, {2, kEsc}, '.'},
      {"a_cr_lf_inside_the_run_is_two_polls", "a\r..\r\nx", 3, {3, kCr}, kLf},
      {"the_end_of_the_input", "a\r.", 4, {2, kEndOfInput}, kEndOfInput},
  };
  for (const ManyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("keys", c.input);
    const int fd = open("keys", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    StreamKeys keys(fd);
    EXPECT_EQ(keys.wait_key(), 'a');
    EXPECT_EQ(keys.wait_key(), kCr);
    const KeySource::Polls polls = keys.poll_many(c.count);
    EXPECT_EQ(polls.made, c.expected.made);
    EXPECT_EQ(polls.last, c.expected.last);
    EXPECT_EQ(keys.poll_key(), c.next_poll);
    close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamKeysTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace callview::testing
