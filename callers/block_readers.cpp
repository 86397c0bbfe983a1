#include "callers/block_readers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace callview {

BlockReaders::BlockReaders(Fill fill, int32_t block_records, size_t block_bytes, size_t mark_words,
                           size_t buffers)
    : fill_(std::move(fill)),
      block_records_(block_records),
      buffers_(buffers),
      ring_(buffers, [this](size_t, size_t slot, const std::atomic<bool>& stopping) {
        Buffer& buffer = buffers_[slot];
        buffer.read = fill_(buffer.first, buffer.last, buffer.bytes, buffer.marks, stopping);
      }) {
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
  // Fewer readers, or none: the scan's thread reads what they do not.
  return ring_.start(threads) != 0;
}

void BlockReaders::stop() noexcept {
  ring_.stop();
  holding_ = false;
  next_ = 0;
}

void BlockReaders::give_back() {
  if (!holding_) return;
  ring_.take();
  holding_ = false;
}

void BlockReaders::queue_more() {
  while (next_ >= 1 && ring_.has_room()) {
    Buffer& buffer = buffers_[ring_.next_slot()];
    buffer.last = next_;
    buffer.first = next_ > block_records_ ? next_ - block_records_ + 1 : 1;
    next_ = buffer.first - 1;
    ring_.give();
  }
}

std::optional<BlockReaders::Block> BlockReaders::take(int32_t last) {
  give_back();
  if (!ring_.waiting() || buffers_[ring_.oldest_slot()].last != last) {
    ring_.drop();
    next_ = 0;
    return std::nullopt;
  }
  // Free buffers go to the readers before the wait.
  queue_more();
  ring_.oldest_done(true);
  holding_ = true;
  const Buffer& found = buffers_[ring_.oldest_slot()];
  return Block{found.bytes, found.read.marked != 0 ? found.marks : nullptr, found.first, found.read};
}

void BlockReaders::queue_from(int32_t last) {
  give_back();
  ring_.drop();
  next_ = std::max(last, 0);
  queue_more();
}

}  // namespace callview
