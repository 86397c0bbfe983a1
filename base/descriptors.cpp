/*
 * Opens files clear of the standard streams: temporary_file passes each descriptor it gets through
 * above_standard_streams, and a failed open goes through as -1 with errno untouched.
 */
#include "base/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace callview {

int above_standard_streams(int fd) noexcept {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int err = errno;
  ::close(fd);
  // close may change errno, and the caller needs the one fcntl left when `moved` is -1.
  errno = err;
  return moved;
}

int temporary_file(std::string& directory) {
  const char* tmpdir = std::getenv("TMPDIR");
  directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only these three errors lead on to a named file; another, such as EACCES, is returned at once.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return above_standard_streams(fd);
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = directory + "/callview-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return above_standard_streams(fd);
}

void raise_open_file_limit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace callview
