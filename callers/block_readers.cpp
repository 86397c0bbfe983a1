#include "callers/block_readers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "base/side_threads.h"

namespace callview {

namespace {

// How long a thread looks again before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

BlockReaders::BlockReaders(Fill fill, int32_t block_records, size_t block_bytes, size_t mark_words,
                           size_t buffers)
    : fill_(std::move(fill)), block_records_(block_records), buffers_(buffers) {
  // Each buffer whole pages (the kernel copies fastest into aligned memory), all of them given
  // their pages at once: page by page, as the readers first wrote them, would take longer than
  // a scan of a small log.
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t each = (block_bytes + page - 1) / page * page;
  const size_t marks = mark_words * sizeof(uint64_t);
  memory_size_ = (each * buffers) + (marks * buffers);
  memory_ = ::mmap(nullptr, memory_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                   -1, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    throw std::bad_alloc();
  }
  char* const memory = static_cast<char*>(memory_);
  for (size_t i = 0; i < buffers; ++i) {
    buffers_[i].bytes = memory + (i * each);
    // Whole words: the mapping starts on a page, each part on a whole number of words.
    buffers_[i].marks = static_cast<uint64_t*>(static_cast<void*>(memory + (each * buffers) + (i * marks)));
  }
}

BlockReaders::~BlockReaders() {
  stop();
  ::munmap(memory_, memory_size_);
}

bool BlockReaders::start(size_t threads) {
  if (running()) return true;
  stopping_ = false;
  // Fewer readers, or none: the scan's thread reads what they do not.
  start_side_threads(threads_, threads, [this](size_t) { run(); });
  return running();
}

void BlockReaders::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  for (Buffer& buffer : buffers_) buffer.state = State::kFree;
  next_ = 0;
}

BlockReaders::Buffer* BlockReaders::claim() {
  for (;;) {
    Buffer* nearest = nullptr;
    int32_t highest = 0;
    for (Buffer& buffer : buffers_) {
      if (buffer.state.load(std::memory_order_acquire) != State::kQueued) continue;
      const int32_t last = buffer.last.load(std::memory_order_relaxed);
      if (nearest == nullptr || last > highest) {
        nearest = &buffer;
        highest = last;
      }
    }
    if (nearest == nullptr) return nullptr;
    State queued = State::kQueued;
    if (nearest->state.compare_exchange_strong(queued, State::kReading, std::memory_order_acq_rel)) {
      return nearest;
    }
  }
}

void BlockReaders::run() noexcept {
  for (;;) {
    Buffer* buffer = nullptr;
    if (!came_soon([&] { return stopping_.load() || (buffer = claim()) != nullptr; }, kSpin)) {
      std::unique_lock<std::mutex> lock(mutex_);
      readers_asleep_.fetch_add(1);
      work_.wait(lock, [&] { return stopping_.load() || (buffer = claim()) != nullptr; });
      readers_asleep_.fetch_sub(1);
    }
    if (stopping_ || buffer == nullptr) {
      // A block claimed at the end goes back unread.
      if (buffer != nullptr) buffer->state = State::kFree;
      return;
    }
    buffer->read =
        fill_(buffer->first.load(std::memory_order_relaxed), buffer->last.load(std::memory_order_relaxed),
              buffer->bytes, buffer->marks, stopping_);
    State reading = State::kReading;
    if (!buffer->state.compare_exchange_strong(reading, State::kReady)) buffer->state = State::kFree;
    if (scan_asleep_.load()) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      done_.notify_one();
    }
  }
}

void BlockReaders::drop() {
  for (Buffer& buffer : buffers_) {
    State state = buffer.state.load();
    for (;;) {
      const State after = state == State::kReading ? State::kDropped : State::kFree;
      if (state == State::kDropped || state == State::kFree) break;
      if (buffer.state.compare_exchange_weak(state, after)) break;
    }
  }
  next_ = 0;
}

void BlockReaders::queue_more() {
  bool queued = false;
  size_t coming = 0;
  for (Buffer& buffer : buffers_) {
    const State state = buffer.state.load();
    if (state == State::kReading || state == State::kReady) ++coming;
    if (next_ < 1 || state != State::kFree) continue;
    buffer.last.store(next_, std::memory_order_relaxed);
    const int32_t first = next_ > block_records_ ? next_ - block_records_ + 1 : 1;
    buffer.first.store(first, std::memory_order_relaxed);
    buffer.state.store(State::kQueued);
    next_ = first - 1;
    queued = true;
  }
  // Waking a thread costs the scan's thread more than its look at a block: readers that went to
  // sleep (the scan being the slower) are woken only when few blocks ahead are read or being
  // read, and then all at once.
  if (queued && coming <= buffers_.size() / 3) wake_readers();
}

void BlockReaders::wake_readers() {
  if (readers_asleep_.load() == 0) return;
  { const std::lock_guard<std::mutex> lock(mutex_); }
  work_.notify_all();
}

std::optional<BlockReaders::Block> BlockReaders::take(int32_t last) {
  Buffer* found = nullptr;
  for (Buffer& buffer : buffers_) {
    const State state = buffer.state.load();
    if (state == State::kTaken) {
      buffer.state = State::kFree;
    } else if ((state == State::kQueued || state == State::kReading || state == State::kReady) &&
               buffer.last.load(std::memory_order_relaxed) == last) {
      found = &buffer;
    }
  }
  if (found == nullptr) {
    drop();
    return std::nullopt;
  }
  // Free buffers go to the readers before the wait.
  queue_more();
  const auto ready = [&] { return found->state.load() == State::kReady; };
  if (!ready()) wake_readers();
  if (!came_soon(ready, kSpin)) {
    std::unique_lock<std::mutex> lock(mutex_);
    scan_asleep_ = true;
    done_.wait(lock, ready);
    scan_asleep_ = false;
  }
  found->state = State::kTaken;
  return Block{found->bytes, found->read.marked != 0 ? found->marks : nullptr,
               found->first.load(std::memory_order_relaxed), found->read};
}

void BlockReaders::queue_from(int32_t last) {
  drop();
  next_ = std::max(last, 0);
  queue_more();
}

}  // namespace callview
