#include "base/worker_ring.h"

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "base/handled_signals.h"

namespace callview {

namespace {

// Whether `done()` came true while looking again until `until`.
template <class Done>
bool came_by(Done&& done, std::chrono::steady_clock::time_point until) {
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

}  // namespace

// Waits until `done()`, looking again for `look_for_` first, then asleep in `sleep()`. Each wait
// sets how long the next one looks: as long as it may when this wait was that short or shorter
// (looking saves a sleep and a wake), half as long when it was longer (where jobs come rarely,
// looking is processor time for nothing).
template <class Done, class Sleep>
void WorkerRing::Patience::wait(Done&& done, Sleep&& sleep) {
  if (done()) return;
  const auto began = std::chrono::steady_clock::now();
  if (came_by(done, began + look_for_)) {
    look_for_ = kLookAgainFor;
    return;
  }
  sleep();
  const bool short_wait = std::chrono::steady_clock::now() - began <= kLookAgainFor;
  look_for_ = short_wait ? kLookAgainFor : look_for_ / 2;
}

WorkerRing::WorkerRing(size_t slots, Work work) : work_(std::move(work)), done_(slots) {}

WorkerRing::~WorkerRing() { stop(); }

size_t WorkerRing::start(size_t threads) {
  if (running()) return threads_.size();
  stopping_ = false;
  // Room for them first: below, only the making of a thread may fail, and the signals are
  // given back whatever happens.
  threads_.reserve(threads);
  // A thread takes the signal mask of the thread that makes it, from its first instruction on.
  const ThreadSignalMask workers(ThreadSignalMask::Change::kOnly, helper_thread_signals());
  try {
    while (threads_.size() < threads) threads_.emplace_back([this, i = threads_.size()] { run(i); });
  } catch (const std::system_error&) {
    // Fewer threads, or none.
  } catch (const std::bad_alloc&) {
    // The same without room for a thread's start.
  }
  return threads_.size();
}

void WorkerRing::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  drop();
}

bool WorkerRing::has_room() const {
  const uint64_t given = given_.load(std::memory_order_relaxed);
  if (given - taken_ >= slots()) return false;
  // The job that was in the slot before, when one was: done, also when it was dropped.
  return given < slots() || done_[slot_of(given)].load() > given - slots();
}

bool WorkerRing::claim(uint64_t& job) {
  job = claimed_.load();
  while (job < given_.load()) {
    if (claimed_.compare_exchange_weak(job, job + 1)) return true;
  }
  return false;
}

void WorkerRing::run(size_t worker) noexcept {
  Patience patience;
  for (;;) {
    uint64_t job = 0;
    bool claimed = false;
    const auto ready = [&] { return stopping_.load() || (claimed = claim(job)); };
    patience.wait(ready, [&] {
      std::unique_lock<std::mutex> lock(mutex_);
      workers_asleep_.fetch_add(1);
      work_ready_.wait(lock, ready);
      workers_asleep_.fetch_sub(1);
    });
    if (!claimed) return;
    // A job claimed is done and marked so, even when stopping: its slot waits for that.
    const size_t slot = slot_of(job);
    work_(worker, slot, stopping_);
    done_[slot].store(job + 1);
    if (giver_asleep_.load()) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      work_done_.notify_one();
    }
  }
}

void WorkerRing::wake_workers(bool all) {
  if (workers_asleep_.load() == 0) return;
  { const std::lock_guard<std::mutex> lock(mutex_); }
  if (all) {
    work_ready_.notify_all();
  } else {
    work_ready_.notify_one();
  }
}

void WorkerRing::give() {
  const uint64_t given = given_.fetch_add(1) + 1;
  // Waking a thread costs the giver more than giving a job: a worker asleep is woken only when
  // no other looks for work, or the jobs given wait for more than one.
  const size_t asleep = workers_asleep_.load();
  if (asleep != 0 && (asleep == threads_.size() || given - claimed_.load() > 1)) wake_workers(false);
}

bool WorkerRing::oldest_done(bool wait) {
  const std::atomic<uint64_t>& done = done_[oldest_slot()];
  const auto ready = [&] { return done.load() == taken_ + 1; };
  if (ready() || !wait) return ready();
  // Every job not begun is wanted soon.
  if (claimed_.load() < given_.load()) wake_workers(true);
  giver_patience_.wait(ready, [&] {
    std::unique_lock<std::mutex> lock(mutex_);
    giver_asleep_ = true;
    work_done_.wait(lock, ready);
    giver_asleep_ = false;
  });
  return true;
}

void WorkerRing::drop() noexcept {
  const uint64_t given = given_.load();
  // The jobs no worker claimed yet are claimed here, and done at once.
  uint64_t begun = claimed_.load();
  while (begun < given && !claimed_.compare_exchange_weak(begun, given)) {
  }
  for (uint64_t job = begun; job < given; ++job) done_[slot_of(job)].store(job + 1);
  taken_ = given;
}

}  // namespace callview
