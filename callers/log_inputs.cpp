#include "callers/log_inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/descriptors.h"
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

// Opens `path` with `flags` (O_RDONLY and more) above the standard streams; -1 with errno set.
int open_for_reading(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return above_standard_streams(fd);
}

// Opens a regular file for reading, without waiting on a FIFO or a device; the descriptor, or
// the failure raised at `line`.
int open_regular(const std::string& path, int32_t line, int otherwise) {
  const int fd = open_for_reading(path, O_RDONLY | O_NONBLOCK);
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

// Waits on a named pipe opened without waiting until its first bytes are there, or a writer
// that wrote none has come and gone, then makes its reads wait for more: false with errno set.
// The pipe is not opened again to wait: a writer that was waiting for it may have written
// everything and gone before that open, which would then wait for another one.
bool wait_for_writer(int fd) {
  pollfd ready{fd, POLLIN, 0};
  int got = 0;
  do {
    got = ::poll(&ready, 1, -1);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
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

// The record count of `length` bytes by the rounding rule, with no cap.
int64_t records_of_length(int64_t length) {
  if (length <= 0) return 0;
  int64_t count = length / kRecordLength;
  const int64_t rest = length % kRecordLength;
  if (rest > kRecordLength / 2 || (rest == kRecordLength / 2 && count % 2 == 1)) ++count;
  return count;
}

// The error number of a read or a look at an input that failed with `err`.
int error_of_read(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return error::kPathFileAccess;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    default:
      return error::kDeviceIo;
  }
}

std::string in_mib(int64_t bytes) { return std::to_string((bytes + (int64_t{1} << 20) - 1) >> 20) + " MiB"; }
}  // namespace

int32_t record_count_for_length(int64_t length) {
  return static_cast<int32_t>(std::min<int64_t>(records_of_length(length), INT32_MAX));
}

int64_t free_margin_of(int64_t size) {
  constexpr int64_t kLeast = int64_t{1} << 30;
  return std::min(std::max(size / 20, kLeast), size / 2);
}

LogInputs& LogInputs::operator=(LogInputs&& other) noexcept {
  if (this == &other) return *this;
  close();
  limits_ = other.limits_;
  inputs_ = std::exchange(other.inputs_, {});
  past_cap_ = std::exchange(other.past_cap_, {});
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
  const auto open_input = [&](int flags) {
    const int fd = open_for_reading(path, flags);
    // A file gone since the existence check is still "not found" (ENOENT maps to 53 either way).
    if (fd < 0) {
      const int err = errno;
      throw Failure{error_of_open(err, path, error::kPathFileAccess), line, err};
    }
    return fd;
  };
  Descriptor file(standard_input ? STDIN_FILENO : open_input(O_RDONLY | O_NONBLOCK), !standard_input);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) fail(error_of_read(errno), line, errno);
  if (!standard_input && S_ISFIFO(st.st_mode)) {
    // A named pipe is read once a writer has opened it, as cat reads it: the open that does not
    // wait (so that a device never holds it up) finds no writer yet, and an end at once.
    if (!wait_for_writer(file.get())) fail(error_of_read(errno), line, errno);
  }
  // A pipe, given by name (a shell's <(...)) or as standard input, is read to its end; a
  // directory or a device is no log, wherever it comes from.
  const bool in_place = S_ISREG(st.st_mode);
  const bool stream = S_ISFIFO(st.st_mode) || (standard_input && S_ISSOCK(st.st_mode));
  if (!in_place && !stream)
    fail(error::kPathFileAccess, line, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
  const int fd = file.get();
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
  if (got < 0) fail(error_of_read(errno), line, errno);
  first.resize(static_cast<size_t>(got));
  const bool compressed = is_gzip(first.data(), first.size());
  const int32_t before = inputs_.empty() ? 0 : record_count_;
  const int64_t room = std::max(0, limits_.records - before);
  int64_t length = 0;
  if (in_place && !compressed) {
    input.fd = file.release();
    input.owned = !standard_input;
    input.can_grow = !standard_input;
    length = std::max<int64_t>(st.st_size - input.base, 0);
    // Standard input is left at its end, as `cat -` leaves it: another `-` is the rest of it,
    // which is nothing.
    if (standard_input) ::lseek(fd, st.st_size, SEEK_SET);
  } else {
    const Kept kept = keep_content(fd, first, compressed, room * kRecordLength, line);
    Descriptor held(kept.fd);
    struct stat kept_st {};
    if (::fstat(held.get(), &kept_st) != 0) fail(error_of_read(errno), line, errno);
    length = kept_st.st_size;
    input.fd = held.release();
    input.base = 0;
    input.stopped_at_cap = kept.stopped;
  }
  const int64_t records = records_of_length(length);
  input.count = static_cast<int32_t>(std::min(records, room));
  input.records_past_cap = records - input.count;
  if (input.records_past_cap == 0 && !input.stopped_at_cap) {
    input.unlisted_bytes = std::max<int64_t>(length - (int64_t{input.count} * kRecordLength), 0);
  }
  if (room == 0) {
    // Wholly past the records a log holds: no record of it can be read, and it is only told of.
    if (input.owned) ::close(input.fd);
    input.fd = -1;
    input.first = before;
    past_cap_.push_back(std::move(input));
    return;
  }
  input.first = before + 1;
  record_count_ = before + input.count;
  inputs_.push_back(std::move(input));
}

std::optional<LogInputs::Growing> LogInputs::growing() const {
  // An input past the most records a log holds is the last one given, and it never grows.
  if (inputs_.empty() || !past_cap_.empty() || !inputs_.back().can_grow) return std::nullopt;
  return Growing{inputs_.back().name, inputs_.back().fd};
}

void LogInputs::regrow(int fd, int64_t length) {
  Input& input = inputs_.back();
  if (fd != input.fd) {
    if (input.owned) ::close(input.fd);
    input.fd = fd;
    input.owned = true;
  }
  const int32_t before = input.first - 1;
  const int64_t room = std::max(0, limits_.records - before);
  const int64_t records = std::max<int64_t>(length, 0) / kRecordLength;
  input.count = static_cast<int32_t>(std::min(records, room));
  input.records_past_cap = records - input.count;
  input.unlisted_bytes = 0;
  record_count_ = before + input.count;
}

void LogInputs::check_free_room(int kept, const std::string& directory, size_t size, int32_t line) {
  struct statvfs fs {};
  // A file system that cannot say (or says no size, as a tmpfs without one) is not held back.
  if (::fstatvfs(kept, &fs) != 0 || fs.f_blocks == 0) return;
  const auto unit = static_cast<int64_t>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
  const int64_t margin =
      limits_.free_margin ? *limits_.free_margin : free_margin_of(static_cast<int64_t>(fs.f_blocks) * unit);
  const int64_t free_after = (static_cast<int64_t>(fs.f_bavail) * unit) - static_cast<int64_t>(size);
  if (free_after >= margin) return;
  fail(error::kDeviceIo, line, 0,
       "holding its content in " + directory + " would leave less than " + in_mib(margin) +
           " free there; set TMPDIR to a directory with more room");
}

LogInputs::Kept LogInputs::keep_content(int fd, const std::vector<char>& first, bool compressed, int64_t most,
                                        int32_t line) {
  Source source(fd);
  std::string directory;
  Descriptor kept(temporary_file(directory));
  if (kept.get() < 0) {
    const int err = errno;
    fail(err == EMFILE || err == ENFILE ? error::kTooManyFiles : error::kDeviceIo, line, 0,
         "cannot make a temporary file in " + directory + " to hold it: " + std::strerror(err));
  }
  int64_t held = 0;
  bool stopped = false;
  // Keeps what of `size` bytes the bound leaves room for; false once it is reached, with more.
  // A piece of code 0 alone is left a hole: a log padded with zeros, or a bomb of them, takes
  // no room and no time to write.
  const auto keep = [&](const char* bytes, size_t size) {
    const auto taken = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), most - held));
    if (taken > 0) {
      const bool zeros = bytes[0] == '\0' && std::memcmp(bytes, bytes + 1, taken - 1) == 0;
      if (!zeros) check_free_room(kept.get(), directory, taken, line);
      if (zeros ? ::lseek(kept.get(), static_cast<off_t>(taken), SEEK_CUR) < 0
                : !write_all(kept.get(), bytes, taken)) {
        fail(error::kDeviceIo, line, 0,
             "cannot hold its content in " + directory + ": " + std::strerror(errno));
      }
      held += static_cast<int64_t>(taken);
    }
    stopped = taken < size;
    return !stopped;
  };
  // The content ends where it was held to, also after a hole.
  const auto kept_whole = [&] {
    if (::ftruncate(kept.get(), static_cast<off_t>(held)) != 0) {
      fail(error::kDeviceIo, line, 0,
           "cannot hold its content in " + directory + ": " + std::strerror(errno));
    }
    return Kept{kept.release(), stopped};
  };
  std::vector<char> in(kPiece);
  const auto read_more = [&]() -> size_t {
    const ssize_t got = source.read(in.data(), in.size());
    if (got < 0) fail(error_of_read(errno), line, errno);
    return static_cast<size_t>(got);
  };
  if (!compressed) {
    if (keep(first.data(), first.size())) {
      while (const size_t got = read_more()) {
        if (!keep(in.data(), got)) break;
      }
    }
    return kept_whole();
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
  // An output piece filled whole inside a member may leave more of its content inside zlib, to be
  // had without more input.
  bool out_full = false;
  for (;;) {
    if (stream.avail_in == 0 && !out_full) {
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
    out_full = stream.avail_out == 0 && result != Z_STREAM_END;
    if (!keep(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out)) return kept_whole();
    if (result == Z_STREAM_END) {
      inflateReset(&stream);
      in_member = false;
    }
  }
  if (in_member) {
    fail(error::kDeviceIo, line, 0, "damaged gzip data: the file ends inside its compressed data");
  }
  return kept_whole();
}

void LogInputs::close() {
  for (const Input& input : inputs_) {
    if (input.owned && input.fd >= 0) ::close(input.fd);
  }
  inputs_.clear();
  past_cap_.clear();
}

std::vector<LogInputs::InputRecords> LogInputs::listing() const {
  std::vector<InputRecords> result;
  result.reserve(inputs_.size() + past_cap_.size());
  for (const std::vector<Input>* inputs : {&inputs_, &past_cap_}) {
    for (const Input& input : *inputs) {
      result.push_back({input.name, input.first, input.count, input.unlisted_bytes, input.records_past_cap,
                        input.stopped_at_cap});
    }
  }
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
  fail(error_of_read(err), line, err);
}

}  // namespace callview
