#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace callview {

// The file of the log that the board goes on writing, watched by its name as `tail -F` watches a
// file: a new file that takes the name (as log rotation makes one) is followed from its first
// byte, and a name that is gone is waited for. It waits through inotify on the file and its
// directory; where inotify is missing or refused, it looks once a second, as on a network file
// system. It only watches and opens: what the bytes hold is for the log to say, and every
// descriptor it opens it hands over to the log, which closes it.
class FollowedInput {
 public:
  // Follows `path`, whose file the log holds open as `fd` and has read `length` bytes of.
  FollowedInput(std::string path, int fd, int64_t length);
  ~FollowedInput();
  FollowedInput(const FollowedInput&) = delete;
  FollowedInput& operator=(const FollowedInput&) = delete;

  // What became of the file since the last look.
  enum class Change {
    kNone,
    kGrew,      // it holds more bytes
    kShrank,    // it holds fewer bytes than were read: it was cut, and is to be read again
    kReplaced,  // another file took its name, and is followed from its first byte
    kGone,      // the name is gone (said once until it comes back); the file is still read
  };
  struct Look {
    Change change = Change::kNone;
    int fd = -1;         // the file followed now: the one before, or a new one for the log
    int64_t length = 0;  // its length now
  };
  // Looks at the file and its name once. The bytes the file had before another took its name
  // are looked at first (kGrew), then the new file (kReplaced). Raises the failure of looking at
  // the file at `line`.
  Look look(int32_t line);

  // Waits until the file or its name may have changed, or until one of `others` has an event:
  // then its revents are set and it returns false.
  bool wait(std::span<pollfd> others);

 private:
  // Watches the directory of the name and the file it names now, when inotify can.
  void watch();
  // Reads the events waiting in the inotify descriptor: a wake is all they say.
  void drain() const;

  std::string path_;
  int fd_;
  int64_t length_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool gone_ = false;  // kGone was said
  int inotify_ = -1;   // -1 when the name is looked at once a second
  int file_watch_ = -1;
};

}  // namespace callview
