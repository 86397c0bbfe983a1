#include "callers/callers_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/failure.h"

namespace callview {

namespace {

// Whether the byte at `offset` of `fd` is in the page cache: given at once without waiting for
// the disk. A system that cannot say counts as having it.
bool in_page_cache(int fd, int64_t offset) {
  char probe = 0;
  iovec one{&probe, 1};
  if (::preadv2(fd, &one, 1, static_cast<off_t>(offset), RWF_NOWAIT) >= 0) return true;
  return errno != EAGAIN && errno != EWOULDBLOCK;
}

}  // namespace

CallersFile::~CallersFile() { close(); }

CallersFile::CallersFile(CallersFile&& other) noexcept { *this = std::move(other); }

CallersFile& CallersFile::operator=(CallersFile&& other) noexcept {
  if (this == &other) return *this;
  close();
  // The other's readers read its inputs into its own buffers: they stop before the inputs move,
  // and this log gets readers of its own when it needs them.
  other.forget_blocks();
  inputs_ = std::move(other.inputs_);
  block_ = std::exchange(other.block_, {});
  readers_wanted_ = other.readers_wanted_;
  return *this;
}

void CallersFile::open_host_path(const std::string& path, int32_t line) {
  close();
  append(path, line);
}

void CallersFile::append(const std::string& path, int32_t line) {
  // No reader looks at the inputs while they change.
  forget_blocks();
  inputs_.append(path, line);
  if (block_.empty()) {
    // Zeroed slack after the last record lets a search look a little past it without a test.
    static_assert(kBlockSlack % sizeof(Line) == 0);
    block_.assign(static_cast<size_t>(kBlockRecords) + kBlockSlack / sizeof(Line), Line{});
  }
}

void CallersFile::close() {
  // The readers stop before the descriptors they read go.
  forget_blocks();
  inputs_.close();
  readers_.reset();
  no_readers_ = false;
}

void CallersFile::forget_blocks() {
  if (readers_) readers_->stop();
  block_first_ = 0;
  block_size_ = 0;
  block_at_ = nullptr;
  block_marks_ = nullptr;
  block_marked_ = 0;
  const std::lock_guard<std::mutex> lock(forward_mutex_);
  forward_fd_ = -1;
}

void CallersFile::read_span_forward(const LogInputs::Extent& extent, char* scratch,
                                    const std::atomic<bool>& stopping) noexcept {
  const int fd = extent.fd;
  const int64_t offset = extent.offset;
  const int64_t end = extent.offset + extent.size;
  std::unique_lock<std::mutex> lock(forward_mutex_);
  // Inside the span read last, the pages came in already; inside the one being read, they come
  // in with that read.
  if (fd == forward_fd_ && offset >= forward_from_ && end <= forward_to_) {
    forward_read_.wait(lock, [&] { return !forward_reading_; });
    return;
  }
  // The lowest byte in the cache says that the kernel has the bytes (a scan walks down into the
  // pages not read yet).
  if (in_page_cache(fd, offset)) return;
  // A key waiting (ESC, say) is taken by the scan's next poll: the disk is not to hold it up.
  const auto stop = [&] { return stopping || (keys_ != nullptr && keys_->keys_waiting()); };
  if (stop()) return;
  // 64 MiB: the kernel's read-ahead grows to its largest pieces a few MiB into the span.
  constexpr int64_t kSpan = int64_t{64} << 20;
  // The span's start is kept here too: once unlocked, another reader may note a span of its own.
  const int64_t from = std::max(extent.start, end - kSpan);
  forward_fd_ = fd;
  forward_from_ = from;
  forward_to_ = end;
  forward_reading_ = true;
  lock.unlock();
  // Only a help to the reads that follow: a failure here is theirs to meet, if they get there.
  const size_t step = static_cast<size_t>(kBlockRecords) * kRecordLength;
  int64_t at = from;
  while (at < end && !stop()) {
    const ssize_t r =
        ::pread(fd, scratch, static_cast<size_t>(std::min(static_cast<int64_t>(step), end - at)),
                static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    at += r;
  }
  lock.lock();
  // A read ended early leaves the rest of its span to the next one, once no key waits.
  forward_to_ = std::max(forward_from_, std::min(at, end));
  forward_reading_ = false;
  lock.unlock();
  forward_read_.notify_all();
}

BlockRead CallersFile::read_block(int32_t first, int32_t last, char* to,
                                  const std::atomic<bool>& stopping) noexcept {
  // The spans go through the block's memory, before the records do.
  inputs_.each_extent(first, last, [&](const LogInputs::Extent& extent) {
    read_span_forward(extent, to, stopping);
    return true;
  });
  const LogInputs::Read read = inputs_.read(first, last, to);
  BlockRead result;
  result.error = read.error;
  result.input = read.input;
  return result;
}

void CallersFile::read_ahead_below(int32_t first) {
  if (reading_ahead_ == 0 || first <= kReadAheadRecords || no_readers_) return;
  const size_t readers = readers_for_scan(first);
  if (readers == 0) return;
  try {
    // Two buffers a reader: readers made for fewer are made again.
    if (readers_ && readers_->buffers() < 2 * readers) readers_.reset();
    if (!readers_) {
      readers_ = std::make_unique<BlockReaders>(
          [this](int32_t from, int32_t to_record, char* to, uint64_t* marks,
                 const std::atomic<bool>& stopping) {
            BlockRead read = read_block(from, to_record, to, stopping);
            if (read.error == 0 && search_ != nullptr && scan_marks_ && !stopping) {
              read.marked = search_->marking();
              if (read.marked != 0) search_->mark(to, to_record - from + 1, read.marked, marks);
            }
            return read;
          },
          kBlockRecords, block_.size() * sizeof(Line), kMarkWords * kMarkedTexts, 2 * readers);
    }
    if (!readers_->start(readers)) {
      no_readers_ = true;
      return;
    }
  } catch (const std::bad_alloc&) {
    // Without room for the readers, the blocks are read on this thread as they are needed.
    no_readers_ = true;
    return;
  }
  readers_->queue_from(first - 1);
}

size_t CallersFile::readers_for_scan(int32_t first) {
  if (!scan_readers_) {
    const ThreadBudget& wanted = readers_wanted_;
    scan_readers_ = wanted.scan_readers;
    // The places of the log are looked at only when what they say would change the marks.
    scan_marks_ = wanted.disk_marks || wanted.scan_readers == 0 || !mostly_on_disk(first - 1);
  }
  return *scan_readers_;
}

bool CallersFile::mostly_on_disk(int32_t last) const {
  constexpr int32_t kPlaces = 8;
  int32_t away = 0;
  for (int32_t i = 0; i < kPlaces; ++i) {
    const int32_t record = 1 + static_cast<int32_t>(int64_t{last - 1} * i / kPlaces);
    inputs_.each_extent(record, record, [&](const LogInputs::Extent& extent) {
      if (!in_page_cache(extent.fd, extent.offset)) ++away;
      return false;
    });
  }
  return away * 2 > kPlaces;
}

void CallersFile::load_block_ending_at(int32_t n, int32_t line) {
  if (n < 1) throw Failure{error::kBadRecordNumber, line};
  if (inputs_.empty()) throw Failure{error::kPathFileAccess, line};
  block_size_ = 0;
  if (readers_ && readers_->running()) {
    if (const std::optional<BlockReaders::Block> ahead = readers_->take(n)) {
      if (ahead->read.error != 0) inputs_.fail_read(ahead->read.input, ahead->read.error, line);
      block_at_ = ahead->bytes;
      block_marks_ = ahead->marks;
      block_marked_ = ahead->read.marked;
      block_first_ = ahead->first;
      block_size_ = n - ahead->first + 1;
      return;
    }
  }
  int32_t first = n > kBlockRecords ? n - kBlockRecords + 1 : 1;
  if (n >= read_floor_) first = std::max(first, read_floor_);
  const std::atomic<bool> going_on{false};
  const BlockRead read = read_block(first, n, own_block(), going_on);
  if (read.error != 0) inputs_.fail_read(read.input, read.error, line);
  block_at_ = own_block();
  block_marks_ = nullptr;
  block_marked_ = 0;
  block_first_ = first;
  block_size_ = n - first + 1;
  if (search_ != nullptr) search_->prepare(block_at_, block_size_);
  read_ahead_below(first);
}

CallersFile::Records CallersFile::records_ending_at(int32_t n, int32_t line) {
  const char* bytes = record_at(n, line);
  return {bytes - static_cast<size_t>(n - block_first_) * kRecordLength, block_marks_, block_marked_,
          block_first_, n};
}

int32_t CallersFile::highest_holding(std::string_view text, int32_t low, int32_t high, int32_t line) {
  for (int32_t n = high; n >= std::max(low, 1);) {
    const Records records = records_ending_at(n, line);
    for (; n >= std::max(low, records.first); --n) {
      const std::string_view one(records.bytes + static_cast<size_t>(n - records.first) * kRecordLength,
                                 kRecordLength);
      if (one.find(text) != std::string_view::npos) return n;
    }
  }
  return 0;
}

int32_t CallersFile::lowest_holding(std::string_view text, int32_t low, int32_t high, int32_t line) {
  for (int32_t n = std::max(low, 1); n <= high;) {
    // The block that starts at n, or the one in memory that holds its top; when that starts above
    // n, the block below it holds n.
    const int32_t top = n > high - kBlockRecords ? high : n + (kBlockRecords - 1);
    Records records = records_ending_at(top, line);
    if (records.first > n) records = records_ending_at(records.first - 1, line);
    for (; n <= records.last; ++n) {
      const std::string_view one(records.bytes + static_cast<size_t>(n - records.first) * kRecordLength,
                                 kRecordLength);
      if (one.find(text) != std::string_view::npos) return n;
    }
  }
  return 0;
}

}  // namespace callview
