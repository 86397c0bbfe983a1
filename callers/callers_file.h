#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/thread_budget.h"
#include "callers/block_readers.h"
#include "callers/log_inputs.h"
#include "callers/record.h"
#include "console/keys.h"

namespace callview {

// The callers log as the listings read it: its inputs (see LogInputs), and a cache of their
// records, read backwards in large blocks, the way every listing walks the log, and served from
// memory; a block may hold records of several inputs. While a scan lives, the blocks below the
// one it reads are read ahead on threads of their own, and a block that the page cache does not
// hold yet is read with the span below it, front to back: the kernel then keeps the file in
// large pieces, which later listings read faster than the small ones that reads from the end
// backwards leave (bench/README.md has the figures).
class CallersFile {
 public:
  CallersFile() = default;
  ~CallersFile();
  CallersFile(const CallersFile&) = delete;
  CallersFile& operator=(const CallersFile&) = delete;
  CallersFile(CallersFile&& other) noexcept;
  CallersFile& operator=(CallersFile&& other) noexcept;

  // Raises the failure of opening `typed_path` for reading, if any, at `line`; opens nothing.
  static void check_exists(const std::string& typed_path, int32_t line) {
    LogInputs::check_exists(typed_path, line);
  }
  // Opens the file for reading records and takes its record count; raises failures at `line`.
  void open(const std::string& typed_path, int32_t line) {
    open_host_path(LogInputs::host_path_or_fail(typed_path, line), line);
  }
  // The same for a path of this host, taken as it stands: no drive letter, a backslash is a character.
  void open_host_path(const std::string& path, int32_t line);
  // Adds the records of one more input after those of the log (see LogInputs::append); the log
  // is as it was before when that fails.
  void append(const std::string& path, int32_t line);
  void close();
  // Puts the inputs in `order` (see LogInputs::reorder).
  bool reorder_inputs(const std::vector<size_t>& order) {
    forget_blocks();
    return inputs_.reorder(order);
  }
  bool is_open() const { return !inputs_.empty(); }
  // The record count of the log open last; it stays after the close.
  int32_t record_count() const { return inputs_.record_count(); }
  using InputRecords = LogInputs::InputRecords;
  std::vector<InputRecords> inputs() const { return inputs_.listing(); }

  // The last input when it may still grow, and its new length (see LogInputs::growing and
  // regrow); the blocks in memory are forgotten.
  std::optional<LogInputs::Growing> growing() const { return inputs_.growing(); }
  void regrow(int fd, int64_t length) {
    forget_blocks();
    inputs_.regrow(fd, length);
  }

  // For the message of a failure raised here: the name of the input it came from, and the words
  // of a failure for which the system gave no error (a damaged gzip file), else empty.
  const std::string& failed_input() const { return inputs_.failed_input(); }
  const std::string& failure_words() const { return inputs_.failure_words(); }

  // Fills `record` with record n; past the end of the log with code 0. Raises 63 for n below 1
  // and the failures of reading, at `line`.
  void read(int32_t n, Record& record, int32_t line) {
    std::memcpy(record.bytes.data(), record_at(n, line), kRecordLength);
  }

  // The records from `first` up to `last` as they lie in memory, record `first` at `bytes`.
  // The bytes stay valid until the next read, record_at or records_ending_at that has to go to
  // the file; kBlockSlack readable bytes (code 0) follow record `last`.
  // When the block came from a reader that a BlockSearch marked it for, `marks` holds them:
  // kMarkWords words for each of its texts, bit i of text t (word t * kMarkWords + i / 64, bit
  // i % 64) set when record `first + i` holds it, for the texts of `marked` (bit t for text t);
  // else nullptr and 0.
  struct Records {
    const char* bytes = nullptr;
    const uint64_t* marks = nullptr;
    unsigned marked = 0;
    int32_t first = 0;
    int32_t last = 0;
  };
  // The records in memory from record n down, reading the block that ends at n when n is not
  // in memory. Raises like read().
  Records records_ending_at(int32_t n, int32_t line);
  // The 64 bytes of record n, as read() gives them.
  const char* record_at(int32_t n, int32_t line) {
    if (const char* bytes = record_in_memory(n)) return bytes;
    load_block_ending_at(n, line);
    return block_at_ + static_cast<size_t>(n - block_first_) * kRecordLength;
  }
  // The same when record n is in memory now, without a read; else nullptr.
  const char* record_in_memory(int32_t n) const {
    // n - block_first_ rather than block_first_ + block_size_: a block ending at the last
    // record number there can be would overflow.
    if (n < 1 || block_size_ == 0 || n < block_first_ || n - block_first_ >= block_size_) return nullptr;
    return block_at_ + static_cast<size_t>(n - block_first_) * kRecordLength;
  }
  // The highest record from `high` down to `low` that holds `text`; 0 when none does.
  int32_t highest_holding(std::string_view text, int32_t low, int32_t high, int32_t line);
  // The lowest record from `low` up to `high` that holds `text`; 0 when none does.
  int32_t lowest_holding(std::string_view text, int32_t low, int32_t high, int32_t line);
  // Drops the blocks in memory, and stops the readers of the blocks ahead: the next read goes
  // to the file.
  void forget_blocks();
  // From now on a block read for a record at or above `record` begins no lower than it. A
  // report that follows its log reads the calls the board has just written, which the page
  // cache holds, and the record below them; the older records of the same block may have left
  // the cache, and a read from the disk for them would hold up the rows of the call.
  void set_read_floor(int32_t record) {
    forget_blocks();
    read_floor_ = std::max(record, 1);
  }
  // How many threads may read the blocks ahead of a scan (0 for none), and whether they mark the
  // blocks for its search when its log is mostly not in the page cache: the `budget`'s
  // (scan_readers, disk_marks), or `threads` that mark in every case; the thread budget's until
  // set.
  void set_readers(size_t threads) {
    ThreadBudget budget;
    budget.scan_readers = threads;
    set_readers(budget);
  }
  void set_readers(const ThreadBudget& budget) {
    forget_blocks();
    readers_wanted_ = budget;
    no_readers_ = false;
  }

  // How many records one read from the file brings in: 512 KiB, which stays in the cache of one
  // core from the kernel's copy to the search that follows it, in few enough system calls.
  static constexpr int32_t kBlockRecords = 8192;
  static constexpr size_t kBlockSlack = kRecordLength;
  // Blocks are read ahead of a scan only above this many records below its first block (12 MiB):
  // a smaller log is read sooner than the readers start.
  static constexpr int32_t kReadAheadRecords = kBlockRecords * 24;

  // A search that the readers of the blocks ahead run over each block they read, while it is in
  // the cache of their own core, so that the scan's thread looks at the marks alone.
  static constexpr size_t kMarkedTexts = 4;
  static constexpr size_t kMarkWords = static_cast<size_t>(kBlockRecords) / 64;
  class BlockSearch {
   public:
    // On the scan's thread, with each block it reads itself (`count` records at `bytes`), and
    // before any block is read ahead.
    virtual void prepare(const char* bytes, int32_t count) = 0;
    // The texts for which the blocks read from now on are to be marked, bit t for text t; asked
    // on a reader's thread.
    virtual unsigned marking() const noexcept = 0;
    // On a reader's thread, any number at once: sets in `marks` (kMarkWords words for each of
    // kMarkedTexts texts) the marks of the `count` records at `bytes` for the texts of `texts`,
    // which kBlockSlack readable bytes follow. Never raises.
    virtual void mark(const char* bytes, int32_t count, unsigned texts, uint64_t* marks) const noexcept = 0;

    virtual ~BlockSearch() = default;

   protected:
    BlockSearch() = default;
    BlockSearch(const BlockSearch&) = default;
    BlockSearch& operator=(const BlockSearch&) = default;
    BlockSearch(BlockSearch&&) = default;
    BlockSearch& operator=(BlockSearch&&) = default;
  };

  // Forgets the blocks in memory while it lives and again when it ends: a scan that holds one
  // reads the file as it is then, and leaves nothing that a later read would take for the file.
  // While it lives, the blocks below the one read last are read ahead, on threads of their own
  // (a scan walks the log from a record down), and marked by `search` when one is given; they
  // end with it. A long read from the disk ends early when `keys` has a key waiting (ESC ends
  // a scan at its next poll, which a read of many pieces would hold up); what it leaves unread
  // is read when it is needed.
  class FreshReads {
   public:
    explicit FreshReads(CallersFile& file, BlockSearch* search = nullptr, const KeyPoll* keys = nullptr)
        : file_(file) {
      file_.forget_blocks();
      file_.scan_readers_.reset();
      ++file_.reading_ahead_;
      file_.search_ = search;
      file_.keys_ = keys;
    }
    ~FreshReads() {
      --file_.reading_ahead_;
      file_.forget_blocks();
      file_.search_ = nullptr;
      file_.keys_ = nullptr;
    }
    FreshReads(const FreshReads&) = delete;
    FreshReads& operator=(const FreshReads&) = delete;

   private:
    CallersFile& file_;
  };

 private:
  // Raises 63 for n below 1.
  void load_block_ending_at(int32_t n, int32_t line);
  // Reads records `first` to `last` of the log to `to` (code 0 past the end of its file), on any
  // thread; never raises. `stopping` set ends a span read front to back at its next step.
  BlockRead read_block(int32_t first, int32_t last, char* to, const std::atomic<bool>& stopping) noexcept;
  // Before the bytes of `extent` are read: when the page cache lacks them, reads the span of its
  // input below and up to its end front to back, through `scratch` (a block's size), a block at
  // a time until `stopping` is set or a key waits (the rest is then the next one's). A read of a
  // span that another thread reads is the end of that read.
  void read_span_forward(const LogInputs::Extent& extent, char* scratch,
                         const std::atomic<bool>& stopping) noexcept;
  // After a block ending at `first - 1` is read on this thread: the blocks below it are read
  // ahead, when a FreshReads lives and readers can be had.
  void read_ahead_below(int32_t first);
  // How many readers the scan that reads the block starting at `first` gets, and whether they
  // mark its blocks (scan_marks_), chosen at its first block: perhaps none that mark, when most
  // of the log below is not in the page cache.
  size_t readers_for_scan(int32_t first);
  // Whether most of records 1 to `last` are not in the page cache, from a few places among them.
  bool mostly_on_disk(int32_t last) const;
  // What the log is made of.
  LogInputs inputs_;
  // Whole cache lines: the kernel copies into an unaligned buffer more slowly.
  struct alignas(64) Line {
    char bytes[kRecordLength];
  };
  static_assert(sizeof(Line) == kRecordLength);
  char* own_block() { return block_.data()->bytes; }

  // The block read on this thread, and the one in memory (there or in a reader's buffer).
  std::vector<Line> block_;
  const char* block_at_ = nullptr;
  const uint64_t* block_marks_ = nullptr;  // its marks, when a reader marked it
  unsigned block_marked_ = 0;              // the texts they are for
  int32_t block_first_ = 0;                // record number of the block's first record; 0 when none
  int32_t block_size_ = 0;                 // records in the block
  int32_t read_floor_ = 1;                 // see set_read_floor
  // How many FreshReads live; the readers of the blocks ahead, kept between scans for their
  // buffers, running only while one does.
  int reading_ahead_ = 0;
  std::unique_ptr<BlockReaders> readers_;
  // The search of the blocks read ahead, while a FreshReads gives one; set only while no reader
  // runs.
  BlockSearch* search_ = nullptr;
  // The key polls of the scan, while a FreshReads gives them; set only while no reader runs.
  const KeyPoll* keys_ = nullptr;
  bool no_readers_ = false;                        // they could not be had
  ThreadBudget readers_wanted_ = thread_budget();  // its readers only
  std::optional<size_t> scan_readers_;             // those of the scan running, once chosen
  // Whether they mark its blocks; set only while no reader runs.
  bool scan_marks_ = true;
  // The span read front to back last, or being read (`forward_reading_`): [forward_from_,
  // forward_to_) of descriptor forward_fd_; none while forward_fd_ is -1.
  std::mutex forward_mutex_;
  std::condition_variable forward_read_;
  bool forward_reading_ = false;
  int forward_fd_ = -1;
  int64_t forward_from_ = 0;
  int64_t forward_to_ = 0;
};

}  // namespace callview
