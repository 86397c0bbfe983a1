#include "callers/callers_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (fd < 0) {
    const int err = errno;
    throw Failure{error_of_open(err, path, otherwise), line, err};
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw Failure{error::kPathFileAccess, line, err};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure{error::kPathFileAccess, line, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile};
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
    const int err = errno;
    ::close(fd);
    throw Failure{error::kDeviceIo, line, err};
  }
  fd_ = fd;
  record_count_ = record_count_for_length(st.st_size);
  // Zeroed slack after the last record lets a search look a little past it without a test.
  static_assert(kBlockSlack % sizeof(Line) == 0);
  block_.assign(static_cast<size_t>(kBlockRecords) + kBlockSlack / sizeof(Line), Line{});
  block_first_ = 0;
  block_size_ = 0;
}

void CallersFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  block_first_ = 0;
  block_size_ = 0;
}

void CallersFile::load_block_ending_at(int32_t n, int32_t line) {
  if (n < 1) throw Failure{error::kBadRecordNumber, line};
  if (fd_ < 0) throw Failure{error::kPathFileAccess, line};
  ++loads_;
  block_size_ = 0;
  const int32_t first = n > kBlockRecords ? n - kBlockRecords + 1 : 1;
  const int32_t records = n - first + 1;
  const size_t want = static_cast<size_t>(records) * kRecordLength;
  const off_t offset = static_cast<off_t>(first - 1) * kRecordLength;
  size_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(fd_, block() + got, want - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw Failure{err == EACCES || err == EPERM ? error::kPathFileAccess : error::kDeviceIo, line, err};
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // Whatever the file no longer holds reads as code 0.
  std::memset(block() + got, 0, want - got);
  block_first_ = first;
  block_size_ = records;
}

CallersFile::Records CallersFile::records_ending_at(int32_t n, int32_t line) {
  const char* bytes = record_at(n, line);
  return {bytes - static_cast<size_t>(n - block_first_) * kRecordLength, block_first_, n};
}

}  // namespace callview
