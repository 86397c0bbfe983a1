#include "callers/followed_input.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/descriptors.h"
#include "base/errors.h"
#include "base/failure.h"

namespace callview {

namespace {
// What the board's writes, a rotation and a cut make the kernel say about the name and its file.
constexpr uint32_t kDirectoryEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// How often the name is looked at without inotify.
constexpr int kLookMilliseconds = 1000;

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

FollowedInput::FollowedInput(std::string path, int fd, int64_t length)
    : path_(std::move(path)), fd_(fd), length_(length) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  inotify_ = above_standard_streams(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify_ < 0) return;
  if (::inotify_add_watch(inotify_, directory_of(path_).c_str(), kDirectoryEvents) < 0) {
    // Refused (the limit of watches reached, a file system that has none): looked at instead.
    ::close(inotify_);
    inotify_ = -1;
    return;
  }
  watch();
}

FollowedInput::~FollowedInput() {
  if (inotify_ >= 0) ::close(inotify_);
}

void FollowedInput::watch() {
  if (inotify_ < 0) return;
  // The name may stand for a link to a file elsewhere, whose directory is not watched.
  if (file_watch_ >= 0) ::inotify_rm_watch(inotify_, file_watch_);
  file_watch_ = ::inotify_add_watch(inotify_, path_.c_str(), kFileEvents);
}

FollowedInput::Look FollowedInput::look(int32_t line) {
  struct stat held {};
  if (::fstat(fd_, &held) != 0) throw Failure{error::kDeviceIo, line, errno};
  if (held.st_size < length_) {
    length_ = held.st_size;
    return {Change::kShrank, fd_, length_};
  }
  if (held.st_size > length_) {
    length_ = held.st_size;
    return {Change::kGrew, fd_, length_};
  }
  struct stat named {};
  const bool named_now = ::stat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode);
  if (named_now && named.st_dev == device_ && named.st_ino == inode_) {
    gone_ = false;
    return {Change::kNone, fd_, length_};
  }
  // Another file has the name, or none: a new one is opened once it can be read.
  const int fd =
      named_now ? above_standard_streams(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
                : -1;
  struct stat opened {};
  if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    fd_ = fd;
    length_ = opened.st_size;
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    gone_ = false;
    watch();
    return {Change::kReplaced, fd_, length_};
  }
  if (fd >= 0) ::close(fd);
  if (gone_) return {Change::kNone, fd_, length_};
  gone_ = true;
  return {Change::kGone, fd_, length_};
}

bool FollowedInput::wait(std::span<pollfd> others) {
  std::vector<pollfd> fds(others.begin(), others.end());
  if (inotify_ >= 0) fds.push_back({inotify_, POLLIN, 0});
  const int ready = ::poll(fds.data(), fds.size(), inotify_ >= 0 ? -1 : kLookMilliseconds);
  if (ready <= 0) return true;
  bool woken = false;
  for (size_t i = 0; i < others.size(); ++i) {
    others[i].revents = fds[i].revents;
    woken = woken || fds[i].revents != 0;
  }
  if (woken) return false;
  drain();
  return true;
}

void FollowedInput::drain() const {
  // Big enough for many events at once; the events themselves say nothing that a look misses.
  alignas(inotify_event) std::array<char, 4096> events{};
  while (::read(inotify_, events.data(), events.size()) > 0) {
  }
}

}  // namespace callview
