#include "reports/row_spool.h"

#include <unistd.h>

#include <cerrno>

#include "base/descriptors.h"
#include "base/failure.h"

namespace callview {

namespace {
// The buffer in which rows are gathered, and the pieces in which they are read back.
constexpr size_t kBufferBytes = size_t{1} << 20;
static_assert(kBufferBytes > 2 * RowSpool::kMostEntryBytes);

// Moves `size` bytes between `bytes` and byte `offset` of the file with `io` (pread or pwrite),
// whole; `doing` says what failed.
template <class Io>
void whole(Io io, int fd, char* bytes, size_t size, uint64_t offset, const std::string& doing) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = io(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      throw OutputLost{error, doing + ": " + std::strerror(error)};
    }
    done += static_cast<size_t>(n);
  }
}
}  // namespace

RowSpool::RowSpool() : fd_(temporary_file(directory_)), buffer_(kBufferBytes) {
  if (fd_ < 0) {
    const int error = errno;
    throw OutputLost{error, "cannot make a temporary file in " + directory_ +
                                " to keep the rows: " + std::strerror(error)};
  }
}

RowSpool::~RowSpool() { ::close(fd_); }

void RowSpool::flush() {
  const auto write = [](int fd, const char* bytes, size_t size, off_t offset) {
    return ::pwrite(fd, bytes, size, offset);
  };
  whole(write, fd_, buffer_.data(), used_, written_, "cannot keep the rows in " + directory_);
  written_ += used_;
  used_ = 0;
}

void RowSpool::take_back(const std::function<void(Table, Values)>& take,
                         const std::function<void()>& moving) {
  flush();
  // The file is read from its end in pieces; a row that a piece cuts is read whole with the
  // piece before it.
  uint64_t end = written_;
  while (end > 0) {
    const uint64_t start = end > buffer_.size() ? end - buffer_.size() : 0;
    const auto size = static_cast<size_t>(end - start);
    whole(::pread, fd_, buffer_.data(), size, start, "cannot read the rows back from " + directory_);
    size_t at = size;
    while (at >= kTrailerBytes) {
      uint32_t values = 0;
      std::memcpy(&values, buffer_.data() + at - sizeof values, sizeof values);
      if (values + kTrailerBytes > at) break;
      const char* const trailer = buffer_.data() + at - kTrailerBytes;
      take(static_cast<Table>(*trailer), Values(trailer - values, trailer));
      at -= values + kTrailerBytes;
    }
    moving();
    // Only a file that changed under the spool holds a row larger than a piece.
    if (at == size && start > 0) throw OutputLost{EIO, "the rows kept in " + directory_ + " are damaged"};
    end = start + at;
  }
}

}  // namespace callview
