#pragma once

// The files of the fuzz targets that run the program on files: one scratch directory per process,
// and the reading and writing of whole files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace callview {

inline bool write_file(const char* name, std::string_view bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

// Everything `fd` holds, from its start.
inline std::string read_whole(int fd) {
  std::string bytes;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

// Every run of a process happens in one scratch directory, made and entered at the first run and
// removed with what it holds when the process exits (a log there can be a sparse file of 128 GiB).
inline bool enter_scratch_dir() {
  static std::string path = "/tmp/callview-fuzz-XXXXXX";
  static const bool entered = [] {
    if (::mkdtemp(path.data()) == nullptr) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    });
    return ::chdir(path.c_str()) == 0;
  }();
  return entered;
}

// A stream whose text is kept in memory, for the messages of a run.
class MessageStream {
 public:
  MessageStream() : stream_(::open_memstream(&text_, &size_)) {}
  ~MessageStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  MessageStream(const MessageStream&) = delete;
  MessageStream& operator=(const MessageStream&) = delete;
  std::FILE* stream() const { return stream_; }
  // Closes the stream; what was written to it.
  std::string text() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    return {text_, size_};
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

}  // namespace callview
