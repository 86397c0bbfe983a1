#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "base/failure.h"

namespace callview {

// What a report writes, gathered and written to its output in large pieces.
class ReportBuffer {
 public:
  explicit ReportBuffer(int out) : out_(out) { buffer_.resize(kBufferSize); }

  // Room for `most` bytes at the end of what is gathered.
  char* room(size_t most) {
    if (buffer_.size() - used_ < most) [[unlikely]] {
      make_room(most);
    }
    return buffer_.data() + used_;
  }
  // The bytes written into the room up to `end` are gathered.
  void took(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  // Writes what is gathered. Output that cannot be written is lost, with the errno of the write
  // that failed; nothing is written after it.
  void flush() {
    const size_t used = used_;
    used_ = 0;
    write_out(buffer_.data(), used);
  }

  // Writes what is gathered, then `size` bytes at `bytes` as they stand, as flush() does.
  void write(const char* bytes, size_t size) {
    flush();
    write_out(bytes, size);
  }

  // A scan that finds nothing for a while: what was gathered before it reaches the reader now.
  void write_waiting() {
    if (used_ != 0) flush();
  }

 private:
  // Apart from room(), which every line asks and seldom needs it.
  __attribute__((noinline)) void make_room(size_t most) {
    flush();
    if (buffer_.size() < most) buffer_.resize(most);
  }

  void write_out(const char* bytes, size_t size) const {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(out_, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw OutputLost{n < 0 ? errno : EIO};
      done += static_cast<size_t>(n);
    }
  }

  static constexpr size_t kBufferSize = size_t{512} << 10;

  int out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace callview
