#include "driver/output_signals.h"

#include <unistd.h>

#include <atomic>
#include <string_view>
#include <utility>

namespace callview {

namespace {
// What the handler reads: the file to remove, the terminal of the progress line.
std::atomic<const char*> g_partial_file{nullptr};
std::atomic<int> g_progress_fd{-1};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Back to the start of the line, and the line cleared.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Async-signal-safe.
void on_ending_signal(int signo) {
  const char* partial = g_partial_file.load();
  if (partial != nullptr) ::unlink(partial);
  const int progress = g_progress_fd.load();
  if (progress >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(progress, kClearLine.data(), kClearLine.size());
  }
  ::_exit(128 + signo);
}
}  // namespace

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const HandledSignal& handled : kHandledSignals) {
    if (handled.role == SignalRole::kEnd) sigaddset(&set, handled.signo);
  }
  return set;
}

OutputSignals::OutputSignals() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  action.sa_mask = ending_signals();
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    const auto [signo, role] = kHandledSignals[i];
    SavedAction& saved = saved_[i];
    if (role != SignalRole::kEnd || sigaction(signo, nullptr, &saved.old) != 0) continue;
    if (saved.old.sa_handler == SIG_IGN) continue;
    saved.installed = sigaction(signo, &action, nullptr) == 0;
  }
}

OutputSignals::~OutputSignals() {
  g_partial_file = nullptr;
  g_progress_fd = -1;
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    // The old action of a valid signal number cannot be refused.
    if (saved_[i].installed) {
      [[maybe_unused]] const int ignored = sigaction(kHandledSignals[i].signo, &saved_[i].old, nullptr);
    }
  }
}

void OutputSignals::watch(std::string path) {
  // The handler never reads a text that is being changed.
  g_partial_file = nullptr;
  watched_ = std::move(path);
  if (!watched_.empty()) g_partial_file = watched_.c_str();
}

void OutputSignals::progress_on(int fd) { g_progress_fd = fd; }

OutputSignals::Held::Held() {
  const sigset_t set = ending_signals();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

OutputSignals::Held::~Held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace callview
