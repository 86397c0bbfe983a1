// The worker ring: jobs taken back in the order they were given, whatever the workers' pace;
// dropped jobs never taken back; stopping and starting again.
#include "base/worker_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace callview::testing {
namespace {

// A ring whose job turns the number in its slot into its square, each after a pause of its own
// so that the workers finish out of order.
struct Squares {
  struct Slot {
    uint64_t number = 0;
    uint64_t square = 0;
    int pause_us = 0;
  };
  std::vector<Slot> slots;
  WorkerRing ring;

  explicit Squares(size_t count)
      : slots(count),
        ring(count, [this](size_t /*worker*/, size_t slot, const std::atomic<bool>& /*stopping*/) {
          Slot& s = slots[slot];
          std::this_thread::sleep_for(std::chrono::microseconds(s.pause_us));
          s.square = s.number * s.number;
        }) {}

  // Gives the job of `number` when there is room; whether there was.
  bool give(uint64_t number, int pause_us) {
    if (!ring.has_room()) return false;
    Slot& s = slots[ring.next_slot()];
    s.number = number;
    s.pause_us = pause_us;
    ring.give();
    return true;
  }
  // The number of the oldest job, taken back once done.
  uint64_t take() {
    ring.oldest_done(true);
    const Slot& s = slots[ring.oldest_slot()];
    EXPECT_EQ(s.square, s.number * s.number);
    const uint64_t number = s.number;
    ring.take();
    return number;
  }
};

TEST(WorkerRing, JobsComeBackInTheOrderGivenWhateverTheWorkersPace) {
  std::mt19937 random(3);
  // Fewer workers than slots, as many, and more.
  for (const size_t workers : {size_t{1}, size_t{4}, size_t{7}}) {
    Squares squares(4);
    ASSERT_EQ(squares.ring.start(workers), workers);
    uint64_t given = 0;
    uint64_t taken = 0;
    while (taken < 2000) {
      while (given < 2000 && squares.give(given, static_cast<int>(random() % 50))) ++given;
      EXPECT_EQ(squares.take(), taken);
      ++taken;
    }
    EXPECT_FALSE(squares.ring.waiting());
  }
}

TEST(WorkerRing, DroppedJobsAreNeverTakenBackAndTheirSlotsServeAgain) {
  Squares squares(4);
  ASSERT_EQ(squares.ring.start(2), size_t{2});
  uint64_t next = 0;
  for (int round = 0; round < 300; ++round) {
    // A few jobs, some under way, some not begun, when they are dropped.
    while (squares.give(next, round % 7 == 0 ? 200 : 1)) ++next;
    squares.ring.drop();
    EXPECT_FALSE(squares.ring.waiting());
    // The jobs given after the drop come back, and only they.
    const uint64_t first = next;
    while (squares.give(next, 1)) ++next;
    for (uint64_t number = first; number < next; ++number) EXPECT_EQ(squares.take(), number);
  }
}

TEST(WorkerRing, StopEndsTheWorkersWithJobsLeftAndTheRingStartsAgain) {
  Squares squares(8);
  // Counted after a first start: a thread that a sanitizer starts with the first thread made is
  // there from then on.
  const size_t before = thread_count();
  squares.ring.start(1);
  squares.ring.stop();
  const size_t alone = threads_once(before);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(squares.ring.start(3), size_t{3});
    EXPECT_TRUE(squares.ring.running());
    for (uint64_t number = 0; squares.give(number, 100); ++number) {
    }
    squares.ring.stop();
    EXPECT_FALSE(squares.ring.running());
    EXPECT_FALSE(squares.ring.waiting());
    EXPECT_EQ(threads_once(alone), alone);
  }
  // Without workers the jobs wait; started again, they are done.
  ASSERT_TRUE(squares.give(5, 0));
  EXPECT_FALSE(squares.ring.oldest_done(false));
  ASSERT_EQ(squares.ring.start(1), size_t{1});
  EXPECT_EQ(squares.take(), uint64_t{5});
}

}  // namespace
}  // namespace callview::testing
