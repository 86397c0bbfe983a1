#include "callers/log_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/failure.h"
#include "callers/file_path.h"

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

// Reads an input once from where it stands to its end, a piece at a time.
class Source {
 public:
  explicit Source(int fd) : fd_(fd) {}
  // Up to `size` bytes into `to`: how many arrived, 0 at the end, -1 with errno set.
  ssize_t read(void* to, size_t size) const {
    for (;;) {
      const ssize_t got = ::read(fd_, to, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  }
  // At least `size` bytes unless the input ends first; how many arrived, or -1 with errno set.
  ssize_t read_at_least(char* to, size_t size) const {
    size_t got = 0;
    while (got < size) {
      const ssize_t r = read(to + got, size - got);
      if (r < 0) return r;
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
  }

 private:
  int fd_;
};

constexpr size_t kPiece = size_t{256} << 10;

// The first bytes of every gzip member.
bool is_gzip(const char* bytes, size_t size) {
  return size >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1F && static_cast<uint8_t>(bytes[1]) == 0x8B;
}

// A file under TMPDIR (/tmp when it is not set) that no directory names, so that it goes away
// with its descriptor; -1 with errno set when none can be made.
int temporary_file(std::string& directory) {
  const char* tmpdir = std::getenv("TMPDIR");
  directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = directory + "/callview-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool write_all(int fd, const void* bytes, size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes a descriptor when it goes out of scope, unless it was released.
class Descriptor {
 public:
  explicit Descriptor(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (fd_ >= 0 && owned_) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  bool owned_;
};

}  // namespace

int32_t record_count_for_length(int64_t length) {
  if (length <= 0) return 0;
  int64_t count = length / kRecordLength;
  const int64_t rest = length % kRecordLength;
  if (rest > kRecordLength / 2 || (rest == kRecordLength / 2 && count % 2 == 1)) ++count;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

LogInputs& LogInputs::operator=(LogInputs&& other) noexcept {
  if (this == &other) return *this;
  close();
  inputs_ = std::exchange(other.inputs_, {});
  record_count_ = std::exchange(other.record_count_, 0);
  failed_input_ = std::exchange(other.failed_input_, {});
  failure_words_ = std::exchange(other.failure_words_, {});
  return *this;
}

std::string LogInputs::host_path_or_fail(const std::string& typed_path, int32_t line) {
  auto path = host_path(typed_path);
  if (!path) throw Failure{error::kBadFileName, line};
  return *std::move(path);
}

void LogInputs::check_exists(const std::string& typed_path, int32_t line) {
  ::close(open_regular(host_path_or_fail(typed_path, line), line, error::kFileNotFound));
}

void LogInputs::fail(int error, int32_t line, int system_error, std::string words) {
  failure_words_ = std::move(words);
  throw Failure{error, line, system_error};
}

void LogInputs::append(const std::string& path, int32_t line) {
  failed_input_ = path;
  failure_words_.clear();
  const bool standard_input = path == kStandardInput;
  int fd = STDIN_FILENO;
  if (!standard_input) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A file gone since the existence check is still "not found" (ENOENT maps to 53 either way).
    if (fd < 0) {
      const int err = errno;
      throw Failure{error_of_open(err, path, error::kPathFileAccess), line, err};
    }
  }
  Descriptor file(fd, !standard_input);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(error::kDeviceIo, line, errno);
  // A pipe given by name (a shell's <(...)) is read like standard input; a directory or a device
  // is no log.
  const bool in_place = S_ISREG(st.st_mode);
  if (!standard_input && !in_place) {
    if (!S_ISFIFO(st.st_mode))
      fail(error::kPathFileAccess, line, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  Input input;
  input.name = path;
  if (in_place) {
    // The log starts where standard input stands, as `cat -` would read it.
    const off_t at = standard_input ? ::lseek(fd, 0, SEEK_CUR) : 0;
    input.base = at > 0 ? at : 0;
  }
  Source source(fd);
  std::vector<char> first(kPiece);
  const ssize_t got = source.read_at_least(first.data(), 2);
  if (got < 0)
    fail(errno == EACCES || errno == EPERM ? error::kPathFileAccess : error::kDeviceIo, line, errno);
  first.resize(static_cast<size_t>(got));
  const bool compressed = is_gzip(first.data(), first.size());
  int64_t length = 0;
  if (in_place && !compressed) {
    input.fd = file.release();
    input.owned = !standard_input;
    length = std::max<int64_t>(st.st_size - input.base, 0);
  } else {
    Descriptor kept(keep_content(fd, first, compressed, line));
    struct stat kept_st {};
    if (::fstat(kept.get(), &kept_st) != 0) fail(error::kDeviceIo, line, errno);
    length = kept_st.st_size;
    input.fd = kept.release();
    input.base = 0;
  }
  const int32_t before = inputs_.empty() ? 0 : record_count_;
  input.first = before + 1;
  input.count = std::min(record_count_for_length(length), INT32_MAX - before);
  record_count_ = before + input.count;
  inputs_.push_back(std::move(input));
}

int LogInputs::keep_content(int fd, const std::vector<char>& first, bool compressed, int32_t line) {
  Source source(fd);
  std::string directory;
  Descriptor kept(temporary_file(directory));
  if (kept.get() < 0) {
    fail(error::kDeviceIo, line, 0,
         "cannot make a temporary file in " + directory + " to hold it: " + std::strerror(errno));
  }
  const auto keep = [&](const void* bytes, size_t size) {
    if (!write_all(kept.get(), bytes, size)) {
      fail(error::kDeviceIo, line, 0,
           "cannot hold its content in " + directory + ": " + std::strerror(errno));
    }
  };
  std::vector<char> in(kPiece);
  const auto read_more = [&]() -> size_t {
    const ssize_t got = source.read(in.data(), in.size());
    if (got < 0)
      fail(errno == EACCES || errno == EPERM ? error::kPathFileAccess : error::kDeviceIo, line, errno);
    return static_cast<size_t>(got);
  };
  if (!compressed) {
    keep(first.data(), first.size());
    while (const size_t got = read_more()) keep(in.data(), got);
    return kept.release();
  }
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  struct End {
    explicit End(z_stream& s) : stream(s) {}
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    End(End&&) = delete;
    End& operator=(End&&) = delete;
  } end{stream};
  std::vector<unsigned char> out(kPiece);
  // The first bytes, then the rest; a member may be followed by another, as `cat a.gz b.gz` makes.
  std::vector<unsigned char> pending(first.begin(), first.end());
  stream.next_in = pending.data();
  stream.avail_in = static_cast<uInt>(pending.size());
  bool in_member = true;
  for (;;) {
    if (stream.avail_in == 0) {
      const size_t got = read_more();
      if (got == 0) break;
      stream.next_in = reinterpret_cast<unsigned char*>(in.data());
      stream.avail_in = static_cast<uInt>(got);
    }
    in_member = true;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      if (result == Z_MEM_ERROR) throw std::bad_alloc();
      fail(error::kDeviceIo, line, 0,
           std::string("damaged gzip data: ") + (stream.msg != nullptr ? stream.msg : "not a gzip stream"));
    }
    keep(out.data(), out.size() - stream.avail_out);
    if (result == Z_STREAM_END) {
      inflateReset(&stream);
      in_member = false;
    }
  }
  if (in_member) {
    fail(error::kDeviceIo, line, 0, "damaged gzip data: the file ends inside its compressed data");
  }
  return kept.release();
}

void LogInputs::close() {
  for (const Input& input : inputs_) {
    if (input.owned && input.fd >= 0) ::close(input.fd);
  }
  inputs_.clear();
}

std::vector<LogInputs::InputRecords> LogInputs::listing() const {
  std::vector<InputRecords> result;
  result.reserve(inputs_.size());
  for (const Input& input : inputs_) result.push_back({input.name, input.first, input.count});
  return result;
}

const LogInputs::Input& LogInputs::input_of(int32_t n) const {
  // The last input that starts at or before n; inputs with no records share their start with
  // the next one.
  const auto after =
      std::upper_bound(inputs_.begin() + 1, inputs_.end(), n,
                       [](int32_t record, const Input& input) { return record < input.first; });
  return *(after - 1);
}

LogInputs::Read LogInputs::read(int32_t first, int32_t last, char* to) const noexcept {
  Read result;
  char* at = to;
  each_extent(first, last, [&](const Extent& extent) {
    const auto want = static_cast<size_t>(extent.size);
    size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(extent.fd, at + got, want - got,
                                static_cast<off_t>(extent.offset + static_cast<int64_t>(got)));
      if (n < 0) {
        if (errno == EINTR) continue;
        result = {errno, extent.input};
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // Whatever the file no longer holds reads as code 0.
    std::memset(at + got, 0, want - got);
    at += want;
    return true;
  });
  return result;
}

void LogInputs::fail_read(size_t input, int err, int32_t line) {
  failed_input_ = inputs_[input].name;
  fail(err == EACCES || err == EPERM ? error::kPathFileAccess : error::kDeviceIo, line, err);
}

}  // namespace callview
