#pragma once

#include <csignal>

#include <array>

namespace callview {

// The one table of the signals the program handles, and what each one means to it. The
// terminal's handlers (console/terminal_signals.h) are put in place from it, and the threads
// beside the program's own take their signal mask from it (base/worker_ring.h).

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

}  // namespace callview
