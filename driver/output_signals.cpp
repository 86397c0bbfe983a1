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

OutputSignals::OutputSignals()
    : handlers_({SignalRole::kEnd}, [](SignalRole /*role*/) -> SignalHandler { return on_ending_signal; }) {}

OutputSignals::~OutputSignals() {
  g_partial_file = nullptr;
  g_progress_fd = -1;
}

void OutputSignals::watch(std::string path) {
  // The handler never reads a text that is being changed.
  g_partial_file = nullptr;
  watched_ = std::move(path);
  if (!watched_.empty()) g_partial_file = watched_.c_str();
}

void OutputSignals::progress_on(int fd) { g_progress_fd = fd; }

OutputSignals::Held::Held() : mask_(ThreadSignalMask::Change::kHold, signals_of({SignalRole::kEnd})) {}

}  // namespace callview
