#pragma once

#include <memory>

#include "console/display.h"
#include "console/keys.h"
#include "console/watched_write.h"

namespace callview {

// The real terminal: shows the screen model on a terminal (ANSI cursor addressing, normal
// screen, top-left 80x25) and reads keys from one in raw mode. One terminal session per
// process: it takes the signals that concern the terminal (stop, continue, resize, the ending
// signals) and gives back everything it changed in its destructor, at finish, on suspend and
// on the ending signals. Giving back twice is harmless.
class Terminal {
 public:
  // Either descriptor may or may not be a terminal; only a terminal is taken over.
  Terminal(int in_fd, int out_fd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // nullptr when out_fd is not a terminal. While a listing polls the keys, the screen's owner
  // brings the terminal up to date through polled().
  Display* display();
  // nullptr when in_fd is not a terminal.
  KeySource* keys();
  // The keyboard to read while a write to another output waits; nullptr when in_fd is not a
  // terminal.
  KeyboardWatch* keyboard_watch();

 private:
  class Session;
  std::unique_ptr<Session> session_;
};

}  // namespace callview
