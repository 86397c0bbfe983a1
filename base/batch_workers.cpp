/*
 * Passes numbered batches from one filling thread to workers and back. give() raises given_; a
 * worker in run() claims the lowest unclaimed number, works on its slot and stores the number plus
 * one in done_, which oldest_done() compares with taken_. Both sides spin briefly before they
 * sleep on a condition variable.
 */
#include "base/batch_workers.h"

#include <chrono>
#include <utility>

#include "base/side_threads.h"

namespace callview {

namespace {

// How long a thread looks again before it sleeps.
constexpr auto kLookAgainFor = std::chrono::microseconds(250);

}  // namespace

BatchWorkers::BatchWorkers(size_t slots, Work work) : work_(std::move(work)), done_(slots) {}

BatchWorkers::~BatchWorkers() { stop(); }

size_t BatchWorkers::start(size_t threads) {
  if (running()) return threads_.size();
  start_side_threads(threads_, threads, [this](size_t worker) { run(worker); });
  return threads_.size();
}

void BatchWorkers::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool BatchWorkers::claim(uint64_t& batch) {
  batch = claimed_.load();
  while (batch < given_.load()) {
    // A failed exchange reloads batch from claimed_, so the bound is tested again before the next
    // try.
    if (claimed_.compare_exchange_weak(batch, batch + 1)) return true;
  }
  return false;
}

void BatchWorkers::run(size_t worker) noexcept {
  for (;;) {
    uint64_t batch = 0;
    const auto ready = [&] { return stopping_.load() || claim(batch); };
    if (!came_soon(ready, kLookAgainFor)) {
      std::unique_lock<std::mutex> lock(mutex_);
      workers_asleep_.fetch_add(1);
      work_ready_.wait(lock, ready);
      workers_asleep_.fetch_sub(1);
    }
    if (stopping_) return;
    const auto slot = static_cast<size_t>(batch % slots());
    work_(worker, slot);
    done_[slot].store(batch + 1);
    // done_ is stored before this look, and oldest_done() sets the flag before it tests again, so
    // one side sees the other. The empty lock waits out a filler that has tested but not yet
    // slept.
    if (filler_asleep_.load()) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      work_done_.notify_one();
    }
  }
}

void BatchWorkers::give() {
  const uint64_t given = given_.fetch_add(1) + 1;
  // Waking a thread costs this one more than filling a batch: a worker asleep is woken only
  // when no other looks for work, or the batches given wait for more than one.
  const auto asleep = static_cast<size_t>(workers_asleep_.load());
  if (asleep != 0 && (asleep == threads_.size() || given - claimed_.load() > 1)) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    work_ready_.notify_one();
  }
}

bool BatchWorkers::oldest_done(bool wait) {
  const std::atomic<uint64_t>& done = done_[oldest_slot()];
  // With 4 slots, batch 6 leaves 7 in slot 2, where batch 2 left 3: an earlier round's value does
  // not match.
  const auto ready = [&] { return done.load() == taken_ + 1; };
  if (ready() || !wait) return ready();
  if (!came_soon(ready, kLookAgainFor)) {
    std::unique_lock<std::mutex> lock(mutex_);
    filler_asleep_ = true;
    work_done_.wait(lock, ready);
    filler_asleep_ = false;
  }
  return true;
}

}  // namespace callview
