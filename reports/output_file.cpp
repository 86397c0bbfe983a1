#include "reports/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/descriptors.h"
#include "base/failure.h"

namespace callview {

namespace {
// Where the new files are tried before the name is given up: a name taken by another run.
constexpr unsigned kNameAttempts = 100;

[[noreturn]] void lost(int error) { throw OutputLost{error}; }
}  // namespace

OutputFile::OutputFile(const std::string& path) : target_(path) {
  struct stat status {};
  // The new file stands beside the file the link names, and is renamed over that file: the
  // link stays as it was, pointing at the new content.
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real) target_ = real.get();
  }
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) lost(EISDIR);
  if (exists && !S_ISREG(status.st_mode)) {
    writing_ = target_;
    fd_ = above_standard_streams(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd_ < 0) lost(errno);
    return;
  }
  const size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // A hidden name of this run, which no other run takes: O_EXCL refuses one that stands.
  for (unsigned attempt = 0;; ++attempt) {
    writing_ = directory;
    writing_.append(".").append(name).append(".").append(std::to_string(::getpid()));
    writing_.append("-").append(std::to_string(attempt)).append(".partial");
    fd_ = ::open(writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST || attempt + 1 == kNameAttempts) lost(errno);
  }
  fd_ = above_standard_streams(fd_);
  if (fd_ < 0) {
    const int error = errno;
    ::unlink(writing_.c_str());
    lost(error);
  }
  replaces_ = true;
  // The file replaced keeps its permissions; a new one has those of the umask, as with `>`.
  // Where they cannot be given (another owner's file), the new file keeps the umask's.
  if (exists) {
    [[maybe_unused]] const int kept = ::fchmod(fd_, status.st_mode & 07777);
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (replaces_ && !completed_) ::unlink(writing_.c_str());
}

void OutputFile::complete() {
  if (replaces_ && ::fsync(fd_) != 0) lost(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) lost(errno);
  if (!replaces_) return;
  if (::rename(writing_.c_str(), target_.c_str()) != 0) lost(errno);
  completed_ = true;
  // The new name reaches the disk with its directory.
  const size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    [[maybe_unused]] const int synced = ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace callview
