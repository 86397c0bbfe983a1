#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "console/keys.h"

namespace callview {

// Keys from redirected standard input, one byte each. A line of a prompt ends at CR, at LF, or
// at CR LF counted once: the LF right after the CR that ended a line is part of that line end,
// whether a prompt or a poll takes the next byte. A poll takes every other byte as one key, a
// CR (13) and an LF (10) included. Polls never wait: a pipe is asked only now and then, the
// bytes it has already given are served one per poll.
class StreamKeys : public KeySource {
 public:
  explicit StreamKeys(int fd);

  int wait_key() override;
  int poll_key() override;
  // Bytes already read are taken one per poll, up to an ESC among them.
  Polls poll_many(int32_t count) override;

 private:
  // Fills the buffer; waits when `wait` is set. False at the end of the input.
  bool fill(bool wait);
  int take();
  // True for the LF right after the CR that ended a line; whoever takes the next byte drops it.
  bool completes_a_line_end(int byte);
  // True while an empty pipe need not be asked again.
  bool quiet_for_now();

  int fd_;
  bool regular_file_ = false;
  bool ended_ = false;
  bool line_ended_at_cr_ = false;
  bool quiet_ = false;
  unsigned polls_since_check_ = 0;
  std::chrono::steady_clock::time_point last_check_{};
  std::array<unsigned char, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace callview
