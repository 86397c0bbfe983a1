/*
 * Derives signal sets, handlers and thread masks from the table kHandledSignals. SignalHandlers
 * keeps each old action at the index of its table row, so that its destructor puts back just those
 * it replaced. ThreadSignalMask saves and restores the calling thread's mask likewise.
 */
#include "base/handled_signals.h"

#include <pthread.h>

namespace callview {

sigset_t signals_of(SignalRoles roles) {
  sigset_t set;
  sigemptyset(&set);
  for (const HandledSignal& handled : kHandledSignals) {
    if (roles.has(handled.role)) sigaddset(&set, handled.signo);
  }
  return set;
}

sigset_t helper_thread_signals() {
  const sigset_t open = signals_of({SignalRole::kFault});
  sigset_t mask;
  sigfillset(&mask);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&open, signo) == 1) sigdelset(&mask, signo);
  }
  return mask;
}

bool put_signal_handler(int signo, SignalHandler handler, SignalRoles held) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = signals_of(held);
  action.sa_flags = SA_RESTART;
  return sigaction(signo, &action, nullptr) == 0;
}

SignalHandlers::SignalHandlers(SignalRoles roles, SignalHandler (*handler_of)(SignalRole role)) {
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    const auto [signo, role] = kHandledSignals[i];
    SavedAction& saved = saved_[i];
    // Given no new action, sigaction only reads the old one, so an ignored signal is never
    // disturbed, even for a moment.
    if (!roles.has(role) || sigaction(signo, nullptr, &saved.old) != 0) continue;
    const bool screen_only = role == SignalRole::kContinue || role == SignalRole::kResize;
    if (saved.old.sa_handler == SIG_IGN && !screen_only) continue;
    saved.installed = put_signal_handler(signo, handler_of(role), roles);
  }
}

SignalHandlers::~SignalHandlers() {
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    // The old action of a valid signal number cannot be refused; were it, nothing better could
    // be done on the way out than to go on.
    if (saved_[i].installed) {
      [[maybe_unused]] const int ignored = sigaction(kHandledSignals[i].signo, &saved_[i].old, nullptr);
    }
  }
}

bool SignalHandlers::handles(SignalRole role) const {
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    // Several signals share a role and one installed is enough: with SIGHUP ignored, kEnd can
    // still be handled through SIGTERM.
    if (kHandledSignals[i].role == role && saved_[i].installed) return true;
  }
  return false;
}

ThreadSignalMask::ThreadSignalMask(Change change, const sigset_t& signals) {
  // Either way before_ receives the whole old mask, so nested objects must end in reverse order.
  pthread_sigmask(change == Change::kHold ? SIG_BLOCK : SIG_SETMASK, &signals, &before_);
}

ThreadSignalMask::~ThreadSignalMask() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace callview
