#include "console/watched_write.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace callview {

int write_watching(int fd, std::string_view bytes, KeyboardWatch* watch) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int keyboard = watch != nullptr ? watch->keyboard_fd() : -1;
    size_t piece = bytes.size() - done;
    if (keyboard >= 0) {
      // A pipe or a terminal that says it is ready takes this much without blocking.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {keyboard, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno;
      }
      if (fds[0].revents == 0) {
        // The output takes nothing now: the keyboard is read meanwhile.
        if (fds[1].revents != 0 && !watch->keyboard_ready()) return kWriteInterrupted;
        continue;
      }
      piece = std::min<size_t>(piece, PIPE_BUF);
    }
    const ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out = {fd, POLLOUT, 0};
      if (keyboard < 0) ::poll(&out, 1, -1);
      continue;
    }
    return n == 0 ? EIO : errno;
  }
  return 0;
}

}  // namespace callview
