#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/worker_ring.h"

namespace callview {

// What the reading of one block came to: error 0, or the errno of the read that failed and the
// index of the input it failed in.
struct BlockRead {
  int error = 0;
  size_t input = 0;
  // The texts for which the reader also marked the records of the block, one bit each (see
  // Fill); 0 for none.
  unsigned marked = 0;
};

// Threads that read ahead of a scan walking the log from a record down: while the scan's own
// thread looks at one block of records, they read the blocks below it, nearest first, into a few
// buffers of their own, several at once. The kernel's copy out of the page cache, the larger
// part of a scan's time, then runs beside the search instead of before it. They are workers of a
// WorkerRing (base/worker_ring.h), one buffer to a slot.
//
// A reader never raises: what its read came to travels with the block, and the scan's thread
// raises it when it takes that block, as a read of its own would have. stop() ends the readers
// (a read under way ends first; a span read front to back ends at its next step).
class BlockReaders {
 public:
  // Reads records `first` to `last` to `to`, on a reader's thread, and may mark them in `marks`
  // while they are in that thread's cache; `stopping` set asks it to end soon (what it read is
  // then not used).
  using Fill = std::function<BlockRead(int32_t first, int32_t last, char* to, uint64_t* marks,
                                       const std::atomic<bool>& stopping)>;

  // `buffers` buffers of `block_bytes` each, with `mark_words` words of marks each, made here
  // (std::bad_alloc when they cannot be); a block is at most `block_records` records.
  BlockReaders(Fill fill, int32_t block_records, size_t block_bytes, size_t mark_words, size_t buffers);
  ~BlockReaders();
  BlockReaders(const BlockReaders&) = delete;
  BlockReaders& operator=(const BlockReaders&) = delete;

  // Starts up to `threads` readers; whether any started.
  bool start(size_t threads);
  // Asks the readers to end, waits for them, and drops every block.
  void stop() noexcept;
  bool running() const { return ring_.running(); }
  size_t buffers() const { return buffers_.size(); }

  // A block taken: records `first` on at `bytes`, and what reading them came to; its marks when
  // read.marked is not 0.
  struct Block {
    const char* bytes = nullptr;
    const uint64_t* marks = nullptr;
    int32_t first = 0;
    BlockRead read;
  };
  // The block that ends at record `last`, when it is the next one queued: waits until it is
  // read, keeps its bytes until the next take() or queue_from(), and queues more below the
  // others. Without it, drops every block queued and gives nothing.
  std::optional<Block> take(int32_t last);
  // Drops every block and queues the blocks from record `last` down (none for 0).
  void queue_from(int32_t last);

 private:
  // A buffer, and the block given to it.
  struct Buffer {
    char* bytes = nullptr;
    uint64_t* marks = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    BlockRead read;
  };
  // The block taken last given back to the ring, its bytes no longer used.
  void give_back();
  // Free buffers given the next blocks of the queue.
  void queue_more();

  Fill fill_;
  int32_t block_records_;
  // The buffers, one after the other in one mapping of `memory_size_` bytes, their marks after
  // them.
  void* memory_ = nullptr;
  size_t memory_size_ = 0;
  std::vector<Buffer> buffers_;
  // The last record of the next block to queue; 0 when there is none.
  int32_t next_ = 0;
  bool holding_ = false;  // the block taken last is still the scan's
  WorkerRing ring_;       // last: the readers end before the buffers go
};

}  // namespace callview
