#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "callers/record.h"
#include "console/errors.h"

namespace callview {

// The record count of a file of `length` bytes: length / 64 rounded to the nearest whole number,
// exact halves to the even one, at most 2147483647.
int32_t record_count_for_length(int64_t length);

// The callers file, opened for reading only. Records are read backwards in large blocks, the way
// every listing walks the file, and served from memory.
class CallersFile {
 public:
  CallersFile() = default;
  ~CallersFile();
  CallersFile(const CallersFile&) = delete;
  CallersFile& operator=(const CallersFile&) = delete;

  // Raises the failure of opening `typed_path` for reading, if any, at `line`; opens nothing.
  static void check_exists(const std::string& typed_path, int32_t line);
  // Opens the file for reading records and takes its record count; raises failures at `line`.
  void open(const std::string& typed_path, int32_t line);
  // The same for a path of this host, taken as it stands: no drive letter, a backslash is a character.
  void open_host_path(const std::string& path, int32_t line);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int32_t record_count() const { return record_count_; }
  // The open file's descriptor, for a reader that maps it into memory; -1 when none is open.
  int descriptor() const { return fd_; }

  // Fills `record` with record n; past the end of the file with code 0. Raises 63 for n below 1
  // and the failures of reading, at `line`.
  void read(int32_t n, Record& record, int32_t line) {
    std::memcpy(record.bytes.data(), record_at(n, line), kRecordLength);
  }

  // The records from `first` up to `last` as they lie in memory, record `first` at `bytes`.
  // The bytes stay valid until the next read, record_at or records_ending_at that has to go to
  // the file (loads() then changes); kBlockSlack readable bytes follow record `last`.
  struct Records {
    const char* bytes = nullptr;
    int32_t first = 0;
    int32_t last = 0;
  };
  // The records in memory from record n down, reading the block that ends at n when n is not
  // in memory. Raises like read().
  Records records_ending_at(int32_t n, int32_t line);
  // The 64 bytes of record n, as read() gives them.
  const char* record_at(int32_t n, int32_t line) {
    // n - block_first_ rather than block_first_ + block_size_: a block ending at the last
    // record number there can be would overflow.
    if (n < 1 || block_size_ == 0 || n < block_first_ || n - block_first_ >= block_size_) {
      load_block_ending_at(n, line);
    }
    return block() + static_cast<size_t>(n - block_first_) * kRecordLength;
  }
  // Drops the block in memory: the next read goes to the file.
  void forget_blocks() {
    block_first_ = 0;
    block_size_ = 0;
  }
  // How many blocks have been read from the file so far.
  uint64_t loads() const { return loads_; }

  // How many records one read from the file brings in: 256 KiB, which stays in the cache of
  // one core while the records are looked at.
  static constexpr int32_t kBlockRecords = 4096;
  static constexpr size_t kBlockSlack = kRecordLength;

 private:
  // Raises 63 for n below 1.
  void load_block_ending_at(int32_t n, int32_t line);

  int fd_ = -1;
  int32_t record_count_ = 0;
  // Whole cache lines: the kernel copies into an unaligned buffer several times slower.
  struct alignas(64) Line {
    char bytes[kRecordLength];
  };
  static_assert(sizeof(Line) == kRecordLength);
  char* block() { return block_.data()->bytes; }

  std::vector<Line> block_;
  int32_t block_first_ = 0;  // record number of the block's first record; 0 when none
  int32_t block_size_ = 0;   // records in the block
  uint64_t loads_ = 0;
};

}  // namespace callview
