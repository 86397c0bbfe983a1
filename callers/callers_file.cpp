#include "callers/callers_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "callers/file_path.h"
#include "console/failure.h"

namespace callview {

namespace {

// The error numbers of the host's failures to open a file. `otherwise` is the number of every
// failure not named: the existence check calls it "not found", the open for records "access".
int error_of_open(int err, const std::string& path, int otherwise) {
  switch (err) {
    case ENOENT: {
      // A missing file in a directory that exists, or a directory on the path that is missing.
      const size_t slash = path.find_last_of('/');
      if (slash == std::string::npos) return error::kFileNotFound;
      const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
      struct stat st {};
      if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error::kPathNotFound;
      return error::kFileNotFound;
    }
    case ENOTDIR:
      return error::kPathNotFound;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
    case EROFS:
    case ETXTBSY:
      return error::kPathFileAccess;
    case EIO:
      return error::kDeviceIo;
    default:
      return otherwise;
  }
}

// The host path of a typed path, or the failure raised at `line`.
std::string host_path_or_fail(const std::string& typed_path, int32_t line) {
  auto path = host_path(typed_path);
  if (!path) throw Failure{error::kBadFileName, line};
  return *std::move(path);
}

// Opens a regular file for reading, without waiting on a FIFO or a device; the descriptor, or
// the failure raised at `line`.
int open_regular(const std::string& path, int32_t line, int otherwise) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Failure{error_of_open(errno, path, otherwise), line};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure{error::kPathFileAccess, line};
  }
  return fd;
}

}  // namespace

int32_t record_count_for_length(int64_t length) {
  if (length <= 0) return 0;
  int64_t count = length / kRecordLength;
  const int64_t rest = length % kRecordLength;
  if (rest > kRecordLength / 2 || (rest == kRecordLength / 2 && count % 2 == 1)) ++count;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

CallersFile::~CallersFile() { close(); }

void CallersFile::check_exists(const std::string& typed_path, int32_t line) {
  ::close(open_regular(host_path_or_fail(typed_path, line), line, error::kFileNotFound));
}

void CallersFile::open(const std::string& typed_path, int32_t line) {
  open_host_path(host_path_or_fail(typed_path, line), line);
}

void CallersFile::open_host_path(const std::string& path, int32_t line) {
  close();
  // A file gone since the existence check is still "not found" (ENOENT maps to 53 either way).
  const int fd = open_regular(path, line, error::kPathFileAccess);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    throw Failure{error::kDeviceIo, line};
  }
  fd_ = fd;
  record_count_ = record_count_for_length(st.st_size);
  // Zeroed slack after the last record lets a search look a little past it without a test.
  static_assert(kBlockSlack % sizeof(Line) == 0);
  block_.assign(static_cast<size_t>(kBlockRecords) + kBlockSlack / sizeof(Line), Line{});
  block_first_ = 0;
  block_size_ = 0;
  forward_from_ = -1;
}

void CallersFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  block_first_ = 0;
  block_size_ = 0;
  forward_from_ = -1;
}

void CallersFile::load_block_ending_at(int32_t n, int32_t line) {
  if (n < 1) throw Failure{error::kBadRecordNumber, line};
  if (fd_ < 0) throw Failure{error::kPathFileAccess, line};
  ++loads_;
  block_size_ = 0;
  const int32_t first = n > kBlockRecords ? n - kBlockRecords + 1 : 1;
  const int32_t records = n - first + 1;
  const size_t want = static_cast<size_t>(records) * kRecordLength;
  const int64_t offset = int64_t{first - 1} * kRecordLength;
  read_span_forward(offset, offset + static_cast<int64_t>(want), line);
  const size_t got = read_bytes(block(), want, offset, line);
  // Whatever the file no longer holds reads as code 0.
  std::memset(block() + got, 0, want - got);
  block_first_ = first;
  block_size_ = records;
}

size_t CallersFile::read_bytes(char* into, size_t size, int64_t offset, int32_t line) const {
  size_t got = 0;
  while (got < size) {
    const ssize_t r =
        ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw Failure{errno == EACCES || errno == EPERM ? error::kPathFileAccess : error::kDeviceIo, line};
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

void CallersFile::read_span_forward(int64_t offset, int64_t end, int32_t line) {
  // Inside the span read last, the pages came in already.
  if (forward_from_ >= 0 && offset >= forward_from_ && end <= forward_to_) return;
  // The block's lowest byte in the cache, given at once without waiting for the disk, says that
  // the kernel has the block (a scan walks down into the pages not read yet); so does a system
  // that cannot say.
  char probe = 0;
  iovec one{&probe, 1};
  const ssize_t r = ::preadv2(fd_, &one, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  if (r >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
  // 64 MiB: the kernel's read-ahead grows to its largest pieces a few MiB into the span.
  constexpr int64_t kSpan = int64_t{64} << 20;
  forward_from_ = std::max<int64_t>(0, end - kSpan);
  forward_to_ = end;
  const size_t step = static_cast<size_t>(kBlockRecords) * kRecordLength;
  for (int64_t at = forward_from_; at < end; at += static_cast<int64_t>(step)) {
    const auto size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(step), end - at));
    if (read_bytes(block(), size, at, line) < size) break;
  }
}

CallersFile::Records CallersFile::records_ending_at(int32_t n, int32_t line) {
  const char* bytes = record_at(n, line);
  return {bytes - static_cast<size_t>(n - block_first_) * kRecordLength, block_first_, n};
}

}  // namespace callview
