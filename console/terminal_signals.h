#pragma once

#include <termios.h>
#include <csignal>

#include <optional>
#include <string_view>

#include "base/handled_signals.h"

namespace callview {

// The handlers of the process-wide signals that concern the terminal (base/handled_signals.h),
// and the emergency way out that they take. What a handler may touch lives here and nowhere
// else: flags, the write end of the self-pipe, and the descriptors and modes to give back.

// Shows the cursor again and leaves it on row 25, below everything the program draws, so that
// a shell prompt or job message written after us does not land inside the screen.
constexpr std::string_view kLeaveScreen = "\x1b[?25h\x1b[25;1H";

// The terminal's handlers of every signal of kHandledSignals, put in place and taken away again
// with the actions they replaced (SignalHandlers).
class TerminalSignals {
 public:
  void install();
  void restore();
  // Whether the stop signal is ours, so that Ctrl+Z may suspend the program.
  bool can_suspend() const { return handlers_ && handlers_->handles(SignalRole::kStop); }

 private:
  std::optional<SignalHandlers> handlers_;
};

// What the emergency way out gives back, kept up to date by the terminal session as it changes
// the terminal. Async-signal-safe to read from a handler.
namespace emergency {
// The terminal `fd` is raw and `cooked` are its modes to give back.
void arm_raw(int fd, const termios& cooked);
// Whether raw mode is armed.
bool raw_armed();
// Raw mode was given back by its owner.
void disarm_raw();
// The screen is drawn on `fd` with the cursor hidden.
void arm_screen(int fd);
// The screen is left by its owner: true when it was armed.
bool disarm_screen();
// The write end of the self-pipe that wakes a waiting key read; -1 for none.
void set_wake(int fd);
}  // namespace emergency

// The signals that have arrived since the last take: a continue, a resize.
struct SignalNews {
  bool continued = false;
  bool resized = false;
  bool any() const { return continued || resized; }
};
SignalNews take_signal_news();

}  // namespace callview
