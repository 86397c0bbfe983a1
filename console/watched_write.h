#pragma once

#include <string_view>

namespace callview {

// The keyboard, watched while a write waits for an output that takes no more bytes (a pipe whose
// reader sleeps, a terminal that does not read): keys typed meanwhile go to the keyboard buffer
// as usual, and Ctrl+C among them ends the wait for good.
class KeyboardWatch {
 public:
  virtual ~KeyboardWatch() = default;
  // The descriptor to watch; -1 when there is none (any more).
  virtual int keyboard_fd() const = 0;
  // Keys have arrived: they are taken into the keyboard buffer. False when Ctrl+C was among
  // them: the program is interrupted and writes nothing more.
  virtual bool keyboard_ready() = 0;
};

// The errno-like value of a write given up because Ctrl+C was typed while it waited.
constexpr int kWriteInterrupted = -1;

// Writes every byte to `fd`, a piece at a time whenever the output is ready for more, so that no
// write blocks while the keyboard is unwatched; 0, the errno of the write that failed, or
// kWriteInterrupted. Without a watch it simply writes.
int write_watching(int fd, std::string_view bytes, KeyboardWatch* watch);

}  // namespace callview
