#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace callview {

// Threads that do the work of batches beside the thread that fills them, which takes them back
// in the order it gave them. The batches stand in a ring of slots: the n-th batch given is in
// slot n % slots(), so a slot is filled again only after its batch was taken back.
//
// The work never raises. The workers block every signal, so that the program's handlers run on
// its own thread, and stop() (the destructor too) ends them after the work under way and waits
// for them.
class BatchWorkers {
 public:
  // Does the work of the batch in `slot` on the thread of worker `worker` (0 to threads - 1).
  using Work = std::function<void(size_t worker, size_t slot)>;

  BatchWorkers(size_t slots, Work work);
  ~BatchWorkers();
  BatchWorkers(const BatchWorkers&) = delete;
  BatchWorkers& operator=(const BatchWorkers&) = delete;

  // Starts up to `threads` workers with every signal blocked; how many started.
  size_t start(size_t threads);
  // Asks the workers to end, and waits for them.
  void stop() noexcept;
  bool running() const { return !threads_.empty(); }

  size_t slots() const { return done_.size(); }
  // The slot of the next batch to fill.
  size_t next_slot() const { return static_cast<size_t>(given_.load(std::memory_order_relaxed) % slots()); }
  // Whether the next slot is free: its last batch was taken back.
  bool has_room() const { return given_.load(std::memory_order_relaxed) - taken_ < slots(); }
  // Gives the batch in next_slot() to the workers.
  void give();
  // Whether a batch was given and not taken back.
  bool waiting() const { return taken_ < given_.load(std::memory_order_relaxed); }
  // Whether the work of the oldest batch not taken back is done; with `wait`, once it is.
  bool oldest_done(bool wait);
  // The slot of that batch.
  size_t oldest_slot() const { return static_cast<size_t>(taken_ % slots()); }
  // Takes that batch back, its work done.
  void take() { ++taken_; }

 private:
  void run(size_t worker) noexcept;
  // The number of a batch given to no worker yet, now this worker's; whether there was one.
  bool claim(uint64_t& batch);

  Work work_;
  // For each slot, one more than the number of the last batch whose work was done in it.
  std::vector<std::atomic<uint64_t>> done_;
  std::atomic<uint64_t> given_{0};    // the batches given so far
  std::atomic<uint64_t> claimed_{0};  // the batches that workers took so far
  uint64_t taken_ = 0;                // the batches taken back (by the filling thread alone)
  // Waiting is a short spin first: a batch takes some tens of microseconds, less than putting a
  // thread to sleep and waking it costs.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::atomic<int> workers_asleep_{0};
  std::atomic<bool> filler_asleep_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace callview
