#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "console/errors.h"
#include "console/failure.h"
#include "listings/frame.h"

namespace callview {

// What a report writes, gathered and written to its output in large pieces.
class ReportBuffer {
 public:
  explicit ReportBuffer(int out) : out_(out) { buffer_.resize(kBufferSize); }

  // Room for `most` bytes at the end of what is gathered.
  char* room(size_t most) {
    if (buffer_.size() - used_ < most) {
      flush();
      if (buffer_.size() < most) buffer_.resize(most);
    }
    return buffer_.data() + used_;
  }
  // The bytes written into the room up to `end` are gathered.
  void took(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  // Writes what is gathered. A closed pipe ends the program quietly; another failure to write
  // is error 57.
  void flush() {
    const int err = write_out();
    if (err == EPIPE) throw ProgramEnd{0};
    if (err != 0) throw Failure{error::kDeviceIo, line::kPager};
  }

  // Writes what is gathered, whatever happens; 0, or the errno of the first failure to write.
  int write_out() {
    size_t done = 0;
    while (done < used_ && write_error_ == 0) {
      const ssize_t n = ::write(out_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_error_ = n < 0 ? errno : EIO;
      if (n > 0) done += static_cast<size_t>(n);
    }
    used_ = 0;
    return write_error_;
  }

 private:
  static constexpr size_t kBufferSize = size_t{512} << 10;

  int out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  int write_error_ = 0;
};

}  // namespace callview
