#pragma once

#include <csignal>

#include <array>
#include <initializer_list>

namespace callview {

// The one table of the signals the program handles, and what each one means to it, with the
// one way to make a set of signals from their roles, to put handlers in place for them and to
// hold them back. The terminal's handlers (console/terminal_signals.h) and those of a report's
// output file (driver/output_signals.h) are put in place from it, and the threads beside the
// program's own take their signal mask from it (base/worker_ring.h).

enum class SignalRole {
  kEnd,       // the terminal is given back and the program exits with 128 + the signal number
  kCrash,     // the terminal is given back and the signal raised again with its default action
  kFault,     // as kCrash, but a fault of the thread that runs: open on every thread, so that it
              // is handled on whichever thread it happens
  kStop,      // the terminal is given back while the process is stopped
  kContinue,  // raw mode and the whole screen are taken back
  kResize,    // the whole screen is drawn again
};

struct HandledSignal {
  int signo;
  SignalRole role;
};

// Every signal whose default action would leave the terminal raw, and the two the screen needs.
// SIGPIPE is not here: the program ignores it and handles a failed write where it happens. The
// faults are the signals the kernel (or abort(), or a bad system call) sends to the very thread
// that caused them: blocked there, they would end the process with the terminal still raw.
constexpr auto kHandledSignals = std::to_array<HandledSignal>({
    {SIGTERM, SignalRole::kEnd},   {SIGHUP, SignalRole::kEnd},       {SIGINT, SignalRole::kEnd},
    {SIGTSTP, SignalRole::kStop},  {SIGCONT, SignalRole::kContinue}, {SIGWINCH, SignalRole::kResize},
    {SIGQUIT, SignalRole::kCrash}, {SIGABRT, SignalRole::kFault},    {SIGSEGV, SignalRole::kFault},
    {SIGBUS, SignalRole::kFault},  {SIGFPE, SignalRole::kFault},     {SIGILL, SignalRole::kFault},
    {SIGTRAP, SignalRole::kFault}, {SIGSYS, SignalRole::kFault},     {SIGUSR1, SignalRole::kCrash},
    {SIGUSR2, SignalRole::kCrash}, {SIGALRM, SignalRole::kCrash},    {SIGVTALRM, SignalRole::kCrash},
    {SIGPROF, SignalRole::kCrash}, {SIGXCPU, SignalRole::kCrash},    {SIGXFSZ, SignalRole::kCrash},
});

// Some of the roles, written as their list: {SignalRole::kEnd}.
class SignalRoles {
 public:
  constexpr SignalRoles(std::initializer_list<SignalRole> roles) {
    for (const SignalRole role : roles) bits_ |= bit(role);
  }
  static constexpr SignalRoles every() {
    SignalRoles all{};
    all.bits_ = ~0u;
    return all;
  }
  constexpr bool has(SignalRole role) const { return (bits_ & bit(role)) != 0; }

 private:
  static constexpr unsigned bit(SignalRole role) { return 1u << static_cast<unsigned>(role); }
  unsigned bits_ = 0;
};

// The signals of the table whose role is among `roles`. Async-signal-safe.
sigset_t signals_of(SignalRoles roles);

// The mask of a thread beside the program's own: every signal but the faults, so that the
// others reach the handlers on the program's thread, and a fault finds its handler on the thread
// that caused it.
sigset_t helper_thread_signals();

using SignalHandler = void (*)(int signo);

// Puts `handler` in place for `signo`, run with the signals of `held` held back and restarting
// the calls that it interrupts; whether the system took it. Async-signal-safe, for a handler
// that takes its signal back after letting the default action act.
bool put_signal_handler(int signo, SignalHandler handler, SignalRoles held);

// Handlers put in place for the signals of some roles while it lives, the actions that they
// replaced put back when it ends. Each handler runs with the signals of those roles held back.
// A signal the caller chose to ignore (nohup, a shell without job control) stays ignored, but
// for continue and resize, whose handlers only note that the screen is to be drawn again.
class SignalHandlers {
 public:
  // `handler_of(role)` for each signal whose role is among `roles`.
  SignalHandlers(SignalRoles roles, SignalHandler (*handler_of)(SignalRole role));
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // Whether a signal of `role` has its handler in place.
  bool handles(SignalRole role) const;

 private:
  struct SavedAction {
    bool installed = false;
    struct sigaction old {};
  };
  std::array<SavedAction, kHandledSignals.size()> saved_{};
};

// The signals of some roles added to the calling thread's mask while it lives (kHold), or the
// mask made those alone (kOnly); the mask it found is given back when it ends.
class ThreadSignalMask {
 public:
  enum class Change { kHold, kOnly };
  ThreadSignalMask(Change change, const sigset_t& signals);
  ~ThreadSignalMask();
  ThreadSignalMask(const ThreadSignalMask&) = delete;
  ThreadSignalMask& operator=(const ThreadSignalMask&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace callview
