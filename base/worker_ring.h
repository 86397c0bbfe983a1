#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace callview {

// The threads that work beside the program's own: they do the jobs that one thread, the giver,
// gives them in order, and it takes each job back in the same order, done. The jobs stand in a
// ring of slots: the n-th job given is in slot n % slots(), where the giver puts what the job
// needs before it gives it, and the job its result, failure included (a job never raises: what
// went wrong is part of what it hands back). A slot is given again only when its job was taken
// back, or dropped and no longer under way.
//
// The workers block every signal but the faults of kHandledSignals (base/handled_signals.h):
// the program's handlers run on its own thread, and a fault on a worker still gives the
// terminal back. stop() (the destructor too) ends them after the jobs under way and waits for
// them. Only the giver calls the members but the Work.
class WorkerRing {
 public:
  // Does the job in `slot` on the thread of worker `worker` (0 to threads - 1); `stopping` set
  // asks it to end soon (what it did is then not used).
  using Work = std::function<void(size_t worker, size_t slot, const std::atomic<bool>& stopping)>;

  WorkerRing(size_t slots, Work work);
  ~WorkerRing();
  WorkerRing(const WorkerRing&) = delete;
  WorkerRing& operator=(const WorkerRing&) = delete;

  // Starts up to `threads` workers; how many run (fewer when no more can be made, or none).
  size_t start(size_t threads);
  // Asks the workers to end, waits for them, and drops every job not taken back.
  void stop() noexcept;
  bool running() const { return !threads_.empty(); }

  size_t slots() const { return done_.size(); }
  // The slot of the next job to give.
  size_t next_slot() const { return slot_of(given_.load(std::memory_order_relaxed)); }
  // Whether the next slot may be filled: the job last in it was taken back, or dropped and done.
  bool has_room() const;
  // Gives the job in next_slot() to the workers.
  void give();
  // Whether a job was given and not taken back.
  bool waiting() const { return taken_ < given_.load(std::memory_order_relaxed); }
  // Whether the oldest job not taken back is done; with `wait`, once it is.
  bool oldest_done(bool wait);
  // The slot of that job.
  size_t oldest_slot() const { return slot_of(taken_); }
  // Takes that job back, done; its slot may be given again.
  void take() { ++taken_; }
  // Drops every job not taken back: one no worker began is never done, one under way is done
  // to no use (its slot is given again once it ends).
  void drop() noexcept;

 private:
  size_t slot_of(uint64_t job) const { return static_cast<size_t>(job % slots()); }
  void run(size_t worker) noexcept;
  // The number of a job given to no worker yet, now this worker's; whether there was one.
  bool claim(uint64_t& job);
  // Workers asleep woken when they have work: one, or `all`.
  void wake_workers(bool all);

  Work work_;
  // For each slot, one more than the number of the last job done in it.
  std::vector<std::atomic<uint64_t>> done_;
  std::atomic<uint64_t> given_{0};    // the jobs given so far
  std::atomic<uint64_t> claimed_{0};  // the jobs that workers took or that were dropped before
  uint64_t taken_ = 0;                // the jobs taken back or dropped (by the giver alone)
  // Waiting is a short spin first: most jobs end sooner than a thread is put to sleep and woken
  // again. Only longer waits sleep, and a thread whose waits are long spins less.
  class Patience {
   public:
    template <class Done, class Sleep>
    void wait(Done&& done, Sleep&& sleep);

    // How long a thread looks again before it sleeps, at most.
    static constexpr std::chrono::nanoseconds kLookAgainFor = std::chrono::microseconds(200);

   private:
    std::chrono::nanoseconds look_for_ = kLookAgainFor;
  };
  Patience giver_patience_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::atomic<size_t> workers_asleep_{0};
  std::atomic<bool> giver_asleep_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace callview
