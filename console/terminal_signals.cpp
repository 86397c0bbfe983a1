#include "console/terminal_signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace callview {

namespace {

// The terminal's descriptors are read by the handler of a fault on whichever thread it happens.
struct EmergencyState {
  // The terminal in raw mode and the modes to give back to it; -1 when it is not raw.
  std::atomic<int> raw_fd{-1};
  termios cooked{};
  // The terminal the screen is drawn on, cursor hidden; -1 when there is none.
  std::atomic<int> screen_fd{-1};
  // Write end of the self-pipe that wakes a waiting wait_key().
  volatile sig_atomic_t wake_fd = -1;
};

EmergencyState g_emergency;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: gives the terminal back as it was found. Harmless when repeated, also by
// faults on two threads at once: each gives the terminal back before it marks it given back, so
// that none ends the process while the other is still giving it back.
void emergency_leave() {
  const int raw_fd = g_emergency.raw_fd;
  if (raw_fd >= 0) {
    tcsetattr(raw_fd, TCSANOW, &g_emergency.cooked);
    g_emergency.raw_fd = -1;
  }
  const int screen_fd = g_emergency.screen_fd;
  if (screen_fd >= 0) {
    [[maybe_unused]] ssize_t n = write(screen_fd, kLeaveScreen.data(), kLeaveScreen.size());
    g_emergency.screen_fd = -1;
  }
}

void wake_waiter() {
  const int fd = g_emergency.wake_fd;
  if (fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
}

// Async-signal-safe: the signal's default action acts now (inside a handler, where the signal
// is blocked, it is unblocked first).
void raise_with_default_action(int signo) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signo, &default_action, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signo);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signo);
}

void on_ending_signal(int signo) {
  emergency_leave();
  _exit(128 + signo);
}

// The process still dies of the signal, with its core dump where enabled; only the terminal is
// given back first.
void on_crash_signal(int signo) {
  emergency_leave();
  raise_with_default_action(signo);
}

// A stop from outside (kill -TSTP) or from Ctrl+Z: the terminal is given back before the
// process stops, and taken again at the next wait, poll or present after it continues.
void on_stop_signal(int signo) {
  const int saved_errno = errno;
  emergency_leave();
  raise_with_default_action(signo);  // the process stops here until SIGCONT
  put_signal_handler(signo, on_stop_signal, SignalRoles::every());
  g_continued = 1;
  wake_waiter();
  errno = saved_errno;
}

void on_continue(int /*signo*/) {
  const int saved_errno = errno;
  g_continued = 1;
  wake_waiter();
  errno = saved_errno;
}

void on_resize(int /*signo*/) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_waiter();
  errno = saved_errno;
}

SignalHandler handler_of(SignalRole role) {
  switch (role) {
    case SignalRole::kEnd:
      return on_ending_signal;
    case SignalRole::kCrash:
    case SignalRole::kFault:
      return on_crash_signal;
    case SignalRole::kStop:
      return on_stop_signal;
    case SignalRole::kContinue:
      return on_continue;
    case SignalRole::kResize:
      return on_resize;
  }
  return on_ending_signal;
}

}  // namespace

void TerminalSignals::install() { handlers_.emplace(SignalRoles::every(), handler_of); }

void TerminalSignals::restore() {
  handlers_.reset();
  g_resized = 0;
  g_continued = 0;
}

namespace emergency {

void arm_raw(int fd, const termios& cooked) {
  g_emergency.cooked = cooked;
  g_emergency.raw_fd = fd;
}

bool raw_armed() { return g_emergency.raw_fd >= 0; }

void disarm_raw() { g_emergency.raw_fd = -1; }

void arm_screen(int fd) { g_emergency.screen_fd = fd; }

bool disarm_screen() {
  if (g_emergency.screen_fd < 0) return false;
  g_emergency.screen_fd = -1;
  return true;
}

void set_wake(int fd) { g_emergency.wake_fd = fd; }

}  // namespace emergency

SignalNews take_signal_news() {
  SignalNews news;
  if (g_continued == 0 && g_resized == 0) return news;
  news.continued = g_continued != 0;
  news.resized = g_resized != 0;
  g_continued = 0;
  g_resized = 0;
  return news;
}

}  // namespace callview
