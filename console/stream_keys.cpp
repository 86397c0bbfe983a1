#include "console/stream_keys.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace callview {

namespace {
// After a pipe was found empty it is asked again only when the clock says so, and the clock is
// read only every so many polls, so a scan pays next to nothing per record. A pipe that has
// ended is still noticed at the first poll after the bytes it gave run out.
constexpr unsigned kPollsPerClockLook = 64;
constexpr auto kQuietInterval = std::chrono::milliseconds(2);
}  // namespace

StreamKeys::StreamKeys(int fd) : fd_(fd) {
  struct stat st {};
  regular_file_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool StreamKeys::fill(bool wait) {
  if (ended_) return false;
  if (!wait && !regular_file_) {
    pollfd pfd{fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&pfd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return true;
  }
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

int StreamKeys::take() { return buffer_[begin_++]; }

int StreamKeys::wait_key() {
  for (;;) {
    if (begin_ == end_ && !fill(true)) return kEndOfInput;
    const int byte = take();
    if (completes_a_line_end(byte)) continue;
    line_ended_at_cr_ = byte == code::kEnter;
    return byte == code::kLineFeed ? code::kEnter : byte;
  }
}

bool StreamKeys::completes_a_line_end(int byte) {
  const bool after_cr = line_ended_at_cr_;
  line_ended_at_cr_ = false;
  return after_cr && byte == code::kLineFeed;
}

bool StreamKeys::quiet_for_now() {
  if (!quiet_) return false;
  if (++polls_since_check_ < kPollsPerClockLook) return true;
  polls_since_check_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_check_ < kQuietInterval) return true;
  quiet_ = false;
  return false;
}

int StreamKeys::poll_key() {
  for (;;) {
    if (begin_ == end_) {
      if (quiet_for_now()) return kNoKey;
      if (!fill(false)) return kEndOfInput;
      if (begin_ == end_) {
        // Nothing waiting in the pipe: leave it alone for a while.
        quiet_ = true;
        last_check_ = std::chrono::steady_clock::now();
        return kNoKey;
      }
    }
    const int byte = take();
    if (!completes_a_line_end(byte)) return byte;
  }
}

KeySource::Polls StreamKeys::poll_many(int32_t count) {
  int32_t made = 0;
  int last = kNoKey;
  while (made < count) {
    if (begin_ == end_) {
      // The polls of an empty pipe count towards the next look at the clock, one each.
      if (quiet_ && count - made > 1) {
        polls_since_check_ =
            std::min(polls_since_check_ + static_cast<unsigned>(std::min(count - made - 1, 1 << 20)),
                     kPollsPerClockLook - 1);
      }
      const int key = poll_key();
      ++made;
      if (key == code::kEsc || key == kEndOfInput) return {made, key};
      // An empty pipe is looked at again only every few milliseconds anyway.
      if (key == kNoKey) return {count, kNoKey};
      last = key;
      continue;
    }
    // The bytes already read: one per poll, up to an ESC, as poll_key() takes them (the LF of
    // the CR LF that ended a line is no poll's byte).
    while (made < count && begin_ < end_) {
      const int byte = take();
      if (completes_a_line_end(byte)) continue;
      ++made;
      last = byte;
      if (byte == code::kEsc) return {made, byte};
    }
  }
  return {made, last};
}

}  // namespace callview
