#pragma once

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace callview {

// What the threads that work beside the program's own share: how they are started, and how
// they wait a short while before they sleep.

// Starts threads running `body(i)` (i counting on from threads.size()) until there are `count`,
// each with every signal blocked from its first instruction on, so that the program's handlers
// run on its own thread; each has a copy of `body`. A thread that cannot be made ends the
// starting: fewer threads, or none.
template <class Body>
void start_side_threads(std::vector<std::thread>& threads, size_t count, const Body& body) {
  // Room for them first: below, only the making of a thread may fail, and the signals are
  // given back whatever happens.
  threads.reserve(count);
  // A thread takes the signal mask of the thread that makes it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    while (threads.size() < count) threads.emplace_back([body, i = threads.size()] { body(i); });
  } catch (const std::system_error&) {
    // Fewer threads, or none.
  } catch (const std::bad_alloc&) {
    // The same without room for a thread's start.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Whether `done()` came true while looking again for `spin`: a wait of some tens of
// microseconds costs less so than putting a thread to sleep and waking it.
template <class Done>
bool came_soon(Done&& done, std::chrono::microseconds spin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace callview
