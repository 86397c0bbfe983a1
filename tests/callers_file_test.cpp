// The callers file: record count, records past the end, and the block reader.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "callers/callers_file.h"
#include "callers/file_path.h"
#include "callers/record_reader.h"
#include "driver/stages.h"
#include "tests/failing_reads.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

TEST(RecordCount, LengthsRoundToTheNearestHalvesToEven) {
  struct Case {
    int64_t length;
    int32_t count;
  } cases[] = {
      {0, 0},
      {31, 0},
      {32, 0},
      {33, 1},
      {64, 1},
      {95, 1},
      {96, 2},
      {160, 2},
      {161, 3},
      {223, 3},
      {224, 4},
      {288, 4},
      {64LL * 1000, 1000},
      {64LL * 40000000 + 32, 40000000},
      {64LL * 40000001 + 32, 40000002},
      {4LL << 30, 67108864},
      {64LL * INT32_MAX, INT32_MAX},
      {64LL * INT32_MAX + 63, INT32_MAX},
      {1LL << 50, INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(record_count_for_length(c.length), c.count) << c.length;
}

TEST(HostPath, DrivesAndSeparators) {
  struct Case {
    std::string typed;
    std::optional<std::string> path;
  } cases[] = {
      {"D:CALLERS", "./CALLERS"},
      {"C:\\RBBS\\CALLERS", "./RBBS/CALLERS"},
      {"c:/rbbs/CALLERS", "./rbbs/CALLERS"},
      {"C:\\RBBSCALLERS", "./RBBSCALLERS"},
      {"/var/bbs/CALLERS", "/var/bbs/CALLERS"},
      {"\\var\\bbs\\CALLERS", "/var/bbs/CALLERS"},
      {"logs/CALLERS", "logs/CALLERS"},
      {"D:C:\\LOGS\\CALLERS", std::nullopt},
      {"CALL?RS", std::nullopt},
      {"a|b", std::nullopt},
      {"tab\there", std::nullopt},
      {"1:CALLERS", std::nullopt},
      {"caf\xe9", "caf\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_path(c.typed), c.path) << c.typed;
}

std::string bytes_of(const Record& r) { return std::string(r.text()); }

TEST(CallersFile, PartialAndMissingRecordsReadAsCodeZero) {
  ScratchDir dir;
  dir.write("CALLERS", std::string(64, 'a') + std::string(32, 'b'));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  ASSERT_EQ(file.record_count(), 2);
  Record r;
  file.read(2, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(32, 'b') + std::string(32, '\0'));
  file.read(1, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, 'a'));
  file.read(5, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, '\0'));
}

TEST(CallersFile, RecordNumbersBelowOneAreError63AndLeaveTheBuffer) {
  ScratchDir dir;
  dir.write("CALLERS", std::string(64, 'a'));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  Record r;
  r.bytes.fill('k');
  for (int32_t n : {0, -1, INT32_MIN}) {
    try {
      file.read(n, r, 8300);
      ADD_FAILURE() << n;
    } catch (const Failure& f) {
      EXPECT_EQ(f.error, 63);
      EXPECT_EQ(f.line, 8300);
    }
    EXPECT_EQ(bytes_of(r), std::string(64, 'k'));
  }
}

// Records 1 to n, each its number padded with a letter of its own.
std::string distinct_records(int32_t n) {
  std::string log;
  for (int32_t i = 1; i <= n; ++i) {
    std::string rec = std::to_string(i);
    rec.resize(64, static_cast<char>('A' + i % 26));
    log += rec;
  }
  return log;
}

// Every record read backwards, forwards and at random across block edges is the file's own.
TEST(CallersFile, BlocksServeExactlyTheRecordsOfTheFile) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 77;
  const std::string log = distinct_records(n);
  dir.write("CALLERS", log);
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  ASSERT_EQ(file.record_count(), n);
  Record r;
  auto expect_record = [&](int32_t i) {
    file.read(i, r, 8300);
    ASSERT_EQ(bytes_of(r), log.substr(static_cast<size_t>(i - 1) * 64, 64)) << i;
  };
  for (int32_t i = n; i >= 1; --i) expect_record(i);
  for (int32_t i = 1; i <= n; i += 97) expect_record(i);
  for (int32_t i : {n, 1, CallersFile::kBlockRecords, CallersFile::kBlockRecords + 1, n - 1, 2})
    expect_record(i);
}

TEST(CallersFile, AFileThatShrinksReadsAsCodeZeroPastItsNewEnd) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords + 10;
  dir.write("CALLERS", std::string(static_cast<size_t>(n) * 64, 'z'));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  Record r;
  file.read(n, r, 8300);
  ASSERT_EQ(::truncate("CALLERS", 64 * 3 + 10), 0);
  // The block already read keeps serving what it read.
  file.read(n - 1, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, 'z'));
  // The next block comes from the file as it is now.
  file.read(4, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(10, 'z') + std::string(54, '\0'));
  file.read(5, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, '\0'));
  EXPECT_EQ(file.record_count(), n);
}

TEST(CallersFile, AFileDeletedWhileOpenKeepsServing) {
  ScratchDir dir;
  dir.write("CALLERS", std::string(64, 'q'));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  ASSERT_EQ(::unlink("CALLERS"), 0);
  Record r;
  file.read(1, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, 'q'));
}

TEST(CallersFile, AFileGoneBeforeTheOpenIsNotFound) {
  ScratchDir dir;
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  try {
    file.open("D:CALLERS", 1000);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.error, 53);
    EXPECT_EQ(f.line, 1000);
  }
  EXPECT_FALSE(file.is_open());
}

TEST(CallersFile, ASparseLogOver4GiBCountsItsRecords) {
  ScratchDir dir;
  dir.write("CALLERS", "");
  const int64_t length = (5LL << 30) + 40;
  if (::truncate("CALLERS", length) != 0) GTEST_SKIP() << "no sparse files here";
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  EXPECT_EQ(file.record_count(), 83886081);
  Record r;
  file.read(file.record_count(), r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, '\0'));
}

// A read floor keeps the records read at or above it from bringing in the ones below it; every
// record, above the floor and below it, is still the file's own.
TEST(CallersFile, RecordsReadWithAFloorAreTheFilesOwn) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 77;
  const std::string log = distinct_records(n);
  dir.write("CALLERS", log);
  CallersFile file;
  file.set_readers(0);
  file.open("D:CALLERS", 1000);
  Record r;
  for (const int32_t floor : {1, 2, CallersFile::kBlockRecords + 5, n - 3, n}) {
    file.set_read_floor(floor);
    const CallersFile::Records top = file.records_ending_at(n, 8300);
    ASSERT_GE(top.first, floor);
    EXPECT_EQ(std::string(top.bytes, static_cast<size_t>(n - top.first + 1) * 64),
              log.substr(static_cast<size_t>(top.first - 1) * 64));
    for (int32_t i = n; i >= 1; i -= i > floor - 3 ? 1 : 101) {
      file.read(i, r, 8300);
      ASSERT_EQ(bytes_of(r), log.substr(static_cast<size_t>(i - 1) * 64, 64)) << floor << " " << i;
    }
  }
}

// Whatever stretch of records a read brings in, the records in memory end at the record asked
// for and each of them is that record of the file, also after reads further down.
TEST(CallersFile, RecordsInMemoryEndAtTheRecordAskedForAndAreTheFilesRecords) {
  ScratchDir dir;
  const int32_t n = 10000;
  dir.write("CALLERS", numbered_log(n));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  for (const int32_t last : {n, n - 1, 100, 5, 1, n}) {
    const CallersFile::Records in_memory = file.records_ending_at(last, 8300);
    EXPECT_EQ(in_memory.last, last);
    ASSERT_GE(in_memory.first, 1);
    ASSERT_LE(in_memory.first, last);
    for (int32_t i = in_memory.first; i <= last; ++i) {
      const std::ptrdiff_t at = std::ptrdiff_t{i - in_memory.first} * 64;
      ASSERT_EQ(std::string(in_memory.bytes + at, 64), record("REC " + std::to_string(i)))
          << last << " " << i;
    }
    EXPECT_EQ(std::string(file.record_at(last, 8300), 64), record("REC " + std::to_string(last)));
  }
  EXPECT_THROW(file.records_ending_at(0, 8300), Failure);
}

// The records of a file of these bytes, as the record count rule gives them: a short last
// record filled with code 0, a part of one that is not counted dropped.
std::string as_records(const std::string& bytes) {
  std::string records = bytes;
  records.resize(static_cast<size_t>(record_count_for_length(static_cast<int64_t>(bytes.size()))) * 64, '\0');
  return records;
}

// Several files are one log: each gives the records of its own length, blocks that span files
// included, and the inputs are named with their record numbers.
TEST(CallersFile, SeveralFilesAreOneLogOfTheirRecordsJoined) {
  ScratchDir dir;
  const auto numbered = [](const std::string& name, int32_t records, size_t extra) {
    std::string bytes;
    for (int32_t i = 1; i <= records; ++i) bytes += record(name + " " + std::to_string(i));
    return bytes + std::string(extra, '+');
  };
  const int32_t block = CallersFile::kBlockRecords;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"OLDEST", numbered("OLDEST", block + 3, 40)},  // the short last record counts
      {"TINY", numbered("TINY", 0, 33)},
      {"EMPTY", ""},
      {"HALF", numbered("HALF", 2, 32)},    // an exact half after an even count does not
      {"HALF2", numbered("HALF2", 3, 32)},  // and after an odd count does
      {"MIDDLE", numbered("MIDDLE", 2 * block - 7, 20)},
      {"NEWEST", numbered("NEWEST", 5, 0)},
  };
  std::string joined;
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  for (const auto& [name, bytes] : files) {
    dir.write(name, bytes);
    file.append(name, 1000);
    joined += as_records(bytes);
  }
  const auto n = static_cast<int32_t>(joined.size() / 64);
  ASSERT_EQ(file.record_count(), n);
  Record r;
  // As written, and again with the files dropped from the page cache (where the system lets a
  // program drop them), which the reads bring back in their own way.
  for (const bool dropped : {false, true}) {
    if (dropped) {
      for (const auto& [name, bytes] : files) drop_from_page_cache(dir.path() / name);
      file.forget_blocks();
    }
    for (int32_t i = n; i >= 1; --i) {
      file.read(i, r, 8300);
      ASSERT_EQ(bytes_of(r), joined.substr(static_cast<size_t>(i - 1) * 64, 64))
          << i << " dropped " << dropped;
    }
  }
  for (int32_t i = 1; i <= n; i += 61) {
    file.read(i, r, 8300);
    ASSERT_EQ(bytes_of(r), joined.substr(static_cast<size_t>(i - 1) * 64, 64)) << i;
  }
  int32_t first = 1;
  ASSERT_EQ(file.inputs().size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    const CallersFile::InputRecords input = file.inputs()[k];
    EXPECT_EQ(input.name, files[k].first);
    EXPECT_EQ(input.first, first);
    EXPECT_EQ(input.count, record_count_for_length(static_cast<int64_t>(files[k].second.size())));
    first += input.count;
  }
  EXPECT_EQ(file.highest_holding("HALF2 2", 1, n, 8300), file.inputs()[4].first + 1);
  EXPECT_EQ(file.highest_holding("OLDEST", block, n, 8300), block + 3);
  EXPECT_EQ(file.highest_holding("OLDEST", block + 4, n, 8300), 0);
  // A file that cannot be opened leaves the log as it was, and is named.
  EXPECT_THROW(file.append("MISSING", 1000), Failure);
  EXPECT_EQ(file.failed_input(), "MISSING");
  EXPECT_EQ(file.record_count(), n);
  file.read(n, r, 8300);
  EXPECT_EQ(bytes_of(r), record("NEWEST 5"));
}

// A scan reads ahead of itself; whatever its walk, each record is the file's own, also across
// the files of a joined log.
TEST(CallersFile, AScanServesTheFilesRecordsWhateverItsWalk) {
  ScratchDir dir;
  const int32_t n = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 5 + 77;
  const std::string log = distinct_records(n);
  // The same records as one file and as three joined.
  const size_t cut1 = static_cast<size_t>(CallersFile::kBlockRecords + 3) * 64;
  const size_t cut2 = static_cast<size_t>(CallersFile::kBlockRecords * 3 + 7) * 64;
  dir.write("ONE", log);
  dir.write("PART1", log.substr(0, cut1));
  dir.write("PART2", log.substr(cut1, cut2 - cut1));
  dir.write("PART3", log.substr(cut2));
  std::vector<int32_t> down;
  for (int32_t i = n; i >= 1; --i) down.push_back(i);
  // Down, with a look back at the newest record halfway and at the record above each block.
  std::vector<int32_t> looking_back;
  for (int32_t i = n; i >= 1; --i) {
    looking_back.push_back(i);
    if (i == n / 2) looking_back.push_back(n);
    if (i % CallersFile::kBlockRecords == 0 && i < n) looking_back.push_back(i + 1);
  }
  std::vector<int32_t> at_random;
  at_random.reserve(2000);
  std::mt19937 random(7);
  for (int k = 0; k < 2000; ++k)
    at_random.push_back(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(n)));
  for (const bool joined : {false, true}) {
    CallersFile file;
    if (joined) {
      file.open_host_path("PART1", 1000);
      file.append("PART2", 1000);
      file.append("PART3", 1000);
    } else {
      file.open_host_path("ONE", 1000);
    }
    ASSERT_EQ(file.record_count(), n);
    // Each walk with more readers than the one before: the readers kept from it are too few.
    size_t readers = 1;
    for (const std::vector<int32_t>* walk : {&down, &looking_back, &at_random, &down}) {
      file.set_readers(readers);
      readers += 2;
      const CallersFile::FreshReads scan(file);
      Record r;
      for (const int32_t i : *walk) {
        file.read(i, r, 8300);
        ASSERT_EQ(bytes_of(r), log.substr(static_cast<size_t>(i - 1) * 64, 64)) << joined << " " << i;
      }
    }
  }
}

// A log that grows or shrinks between two scans: the second one reads it as it is then.
TEST(CallersFile, EachScanReadsTheFileAsItIsWhenItStarts) {
  ScratchDir dir;
  const int32_t n = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 3 + 5;
  const auto log_of_letter = [](int32_t records, char letter) {
    return std::string(static_cast<size_t>(records) * 64, letter);
  };
  dir.write("CALLERS", log_of_letter(n, 'a'));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  struct Change {
    int32_t records;
    char letter;
  } changes[] = {{n, 'a'}, {CallersFile::kBlockRecords + 2, 'b'}, {n + 100, 'c'}, {0, 'd'}, {n, 'e'}};
  for (const Change& change : changes) {
    dir.write("CALLERS", log_of_letter(change.records, change.letter));
    const CallersFile::FreshReads scan(file);
    Record r;
    for (int32_t i = n; i >= 1; --i) {
      file.read(i, r, 8300);
      ASSERT_EQ(bytes_of(r), std::string(64, i <= change.records ? change.letter : '\0'))
          << change.letter << " " << i;
    }
  }
}

// A read from the disk that would go on for many pieces ends once a key waits, so that the scan
// gets to the poll that takes it; the records it left unread are read when they are needed.
TEST(CallersFile, AKeyWaitingEndsALongReadFromTheDisk) {
  ScratchDir dir;
  // Too few records for the readers of the blocks ahead: every read is made on this thread.
  const int32_t n = CallersFile::kReadAheadRecords;
  dir.write("CALLERS", numbered_log(n));
  struct Keys final : KeyPoll {
    KeyText poll_key() override { return {}; }
    int32_t poll_for_esc(int32_t /*count*/) override { return 0; }
    bool keys_waiting() const noexcept override { return waiting.load(); }
    std::atomic<bool> waiting{false};
  };
  const ColdCache cold;
  // The reads below the block of the record asked for are those that bring the file in ahead
  // of the scan; with a key, it is typed while the first of them is made.
  const off_t block_start = off_t{n - CallersFile::kBlockRecords} * kRecordLength;
  for (const bool typed : {false, true}) {
    Keys keys;
    std::atomic<int> below{0};
    std::atomic<bool> once{false};
    const FailingReads counting([&](off_t offset) {
      if (offset < block_start) {
        ++below;
        if (typed && !once.exchange(true)) keys.waiting = true;
      }
      return 0;
    });
    CallersFile file;
    file.open("D:CALLERS", 1000);
    const CallersFile::FreshReads scan(file, nullptr, &keys);
    Record r;
    file.read(n, r, 8300);
    EXPECT_EQ(bytes_of(r), record("REC " + std::to_string(n)));
    if (typed) {
      EXPECT_EQ(below.load(), 1);
      // Once the poll has taken the key, the file is brought in ahead of the scan again.
      keys.waiting = false;
      below = 0;
      file.read(n - CallersFile::kBlockRecords, r, 8300);
      EXPECT_GT(below.load(), 1);
    } else {
      EXPECT_GT(below.load(), 1);
    }
    for (const int32_t i : {n - CallersFile::kBlockRecords, int32_t{1}}) {
      file.read(i, r, 8300);
      EXPECT_EQ(bytes_of(r), record("REC " + std::to_string(i))) << typed;
    }
  }
}

// The failure of a read made ahead of a scan is raised where the scan gets to its records, the
// same failure at the same line as a read made there; one the scan never gets to is not raised.
TEST(CallersFile, AReadFailingAheadOfAScanIsRaisedWhereTheScanGetsThere) {
  ScratchDir dir;
  const int32_t n = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 3 + 5;
  dir.write("CALLERS", numbered_log(n));
  struct Case {
    int err;
    int error;
  } cases[] = {{EIO, 57}, {EINVAL, 57}, {EACCES, 75}, {EPERM, 75}};
  for (const Case& c : cases) {
    // Records 1 to 5 cannot be read.
    const FailingReads failing([&](off_t offset) { return offset < off_t{5} * 64 ? c.err : 0; });
    struct Met {
      int32_t lowest_read = 0;
      Failure failure;
      std::string input;
    };
    const auto walk_down = [&](bool in_a_scan) {
      CallersFile file;
      file.set_readers(kTestThreads.scan_readers);
      file.open("D:CALLERS", 1000);
      std::optional<CallersFile::FreshReads> scan;
      if (in_a_scan) scan.emplace(file);
      Met met;
      Record r;
      try {
        for (int32_t i = n; i >= 1; --i) {
          file.read(i, r, 8300);
          EXPECT_EQ(bytes_of(r), record("REC " + std::to_string(i)));
          met.lowest_read = i;
        }
      } catch (const Failure& failure) {
        met.failure = failure;
        met.input = file.failed_input();
      }
      return met;
    };
    const Met alone = walk_down(false);
    const Met scanned = walk_down(true);
    EXPECT_EQ(alone.failure.error, c.error);
    EXPECT_EQ(alone.failure.line, 8300);
    EXPECT_EQ(alone.failure.system_error, c.err);
    EXPECT_GT(alone.lowest_read, 5);
    EXPECT_EQ(scanned.lowest_read, alone.lowest_read) << c.err;
    EXPECT_EQ(scanned.failure.error, alone.failure.error) << c.err;
    EXPECT_EQ(scanned.failure.line, alone.failure.line) << c.err;
    EXPECT_EQ(scanned.failure.system_error, alone.failure.system_error) << c.err;
    EXPECT_EQ(scanned.input, alone.input) << c.err;
    // A scan that stops above them meets no failure, and neither does the next one after the
    // records can be read again.
    CallersFile file;
    file.set_readers(kTestThreads.scan_readers);
    file.open("D:CALLERS", 1000);
    Record r;
    {
      const CallersFile::FreshReads scan(file);
      for (int32_t i = n; i > alone.lowest_read; --i) file.read(i, r, 8300);
    }
  }
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  const CallersFile::FreshReads scan(file);
  Record r;
  for (int32_t i = n; i >= 1; --i) file.read(i, r, 8300);
  EXPECT_EQ(bytes_of(r), record("REC 1"));
}

// Whatever threads a scan has beside the scan's own block every signal but the faults, so that
// the terminal's handlers run where the scan runs and a fault on any thread still finds them, and
// none of them outlives the scan, however it ends.
TEST(CallersFile, NoOtherThreadOfAScanTakesASignalOrOutlivesIt) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer keeps a thread of its own";
  ScratchDir dir;
  const int32_t n = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 8 + 5;
  dir.write("CALLERS", numbered_log(n));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  // Counted after a first scan: a thread that a sanitizer starts with the first thread made is
  // there from then on.
  const size_t alone = thread_count();
  {
    const CallersFile::FreshReads scan(file);
    Record r;
    file.read(n, r, 8300);
  }
  const size_t before = threads_once(alone);
  const std::vector<long> there = thread_ids();
  for (const int32_t stop_at : {n, n - 1, n / 2, 1}) {
    {
      const CallersFile::FreshReads scan(file);
      Record r;
      for (int32_t i = n; i >= stop_at; --i) file.read(i, r, 8300);
      for (const auto& [thread, open] : open_signals_of_threads(there, kFaultSignals)) {
        EXPECT_EQ(open, kFaultSignals) << "thread " << thread;
      }
    }
    EXPECT_EQ(threads_once(before), before) << stop_at;
  }
  // The same when a scan ends with a failure raised.
  {
    const FailingReads failing([](off_t offset) { return offset < off_t{64} ? EIO : 0; });
    const CallersFile::FreshReads scan(file);
    Record r;
    EXPECT_THROW(for (int32_t i = n; i >= 1; --i) file.read(i, r, 8300), Failure);
  }
  EXPECT_EQ(threads_once(before), before);
}

// A gzip-compressed file is its content, however it is named, and several members follow on.
TEST(CallersFile, AGzipFileIsReadAsItsContent) {
  ScratchDir dir;
  std::string log;
  for (int32_t i = 1; i <= 3000; ++i) log += record("CALL " + std::to_string(i) + " on at");
  dir.write("PLAIN", log);
  ASSERT_EQ(std::system("gzip -c PLAIN > LOG.Z && head -c 70000 PLAIN | gzip -c > TWO && "
                        "tail -c +70001 PLAIN | gzip -c >> TWO"),
            0);
  for (const char* name : {"LOG.Z", "TWO"}) {
    CallersFile file;
    file.set_readers(kTestThreads.scan_readers);
    file.open_host_path(name, 1000);
    ASSERT_EQ(file.record_count(), 3000) << name;
    Record r;
    for (int32_t i = 3000; i >= 1; --i) {
      file.read(i, r, 8300);
      ASSERT_EQ(bytes_of(r), log.substr(static_cast<size_t>(i - 1) * 64, 64)) << name << " " << i;
    }
  }
}

// A content kept with stretches of code 0 in it reads as it is, at its whole length.
TEST(LogInputs, AContentWithZerosInItIsReadWhole) {
  ScratchDir dir;
  const std::string log = numbered_log(3000);
  const std::string zeros(size_t{3} << 20, '\0');
  using Pieces = std::vector<const std::string*>;
  // Zeros alone end with a member that fills its last output whole.
  for (const Pieces& pieces :
       {Pieces{&log, &zeros, &log}, Pieces{&zeros, &log}, Pieces{&log, &zeros}, Pieces{&zeros}}) {
    std::string content;
    for (const std::string* piece : pieces) content += *piece;
    dir.write("PLAIN", content);
    ASSERT_EQ(std::system("gzip -c PLAIN > LOG.gz"), 0);
    LogInputs inputs;
    inputs.append("LOG.gz", 1000);
    const auto count = static_cast<int32_t>(content.size() / 64);
    ASSERT_EQ(inputs.record_count(), count);
    std::string read(content.size(), '\xff');
    ASSERT_EQ(inputs.read(1, count, read.data()).error, 0);
    EXPECT_TRUE(read == content);
  }
}

// What a log cannot hold is not read: the records past the most a log holds, of a file in place,
// of a content being kept (the copy stops there) and of the inputs after it.
TEST(LogInputs, RecordsPastTheCapAreNotReadAndAreTold) {
  ScratchDir dir;
  dir.write("PLAIN", numbered_log(700));
  dir.write("EXACT", numbered_log(300));
  // A thousandfold gzip of zeros, far more than the cap: the copy ends at the cap, at once.
  ASSERT_EQ(std::system("head -c 64M /dev/zero | gzip -1 > BOMB.gz && gzip -c EXACT > EXACT.gz"), 0);
  struct Told {
    int32_t first;
    int32_t count;
    int64_t past;
    bool stopped;
  };
  struct Case {
    std::vector<std::string> paths;
    int32_t records;
    std::vector<Told> told;
    // The text of the last record of the log; empty for code 0.
    std::string last;
  } cases[] = {
      {{"PLAIN"}, 1000, {{1, 700, 0, false}}, "REC 700"},
      {{"PLAIN", "PLAIN"}, 1000, {{1, 700, 0, false}, {701, 300, 400, false}}, "REC 300"},
      {{"PLAIN", "EXACT.gz"}, 1000, {{1, 700, 0, false}, {701, 300, 0, false}}, "REC 300"},
      {{"PLAIN", "EXACT.gz", "PLAIN"},
       1000,
       {{1, 700, 0, false}, {701, 300, 0, false}, {1000, 0, 700, false}},
       "REC 300"},
      {{"BOMB.gz"}, 1000, {{1, 1000, 0, true}}, ""},
      {{"PLAIN", "BOMB.gz", "BOMB.gz"},
       1000,
       {{1, 700, 0, false}, {701, 300, 0, true}, {1000, 0, 0, true}},
       ""},
  };
  for (const Case& c : cases) {
    LogInputs inputs(InputLimits{c.records, {}});
    for (const std::string& path : c.paths) inputs.append(path, 1000);
    const std::vector<LogInputs::InputRecords> listing = inputs.listing();
    ASSERT_EQ(listing.size(), c.told.size()) << c.paths.size();
    int32_t total = 0;
    for (size_t k = 0; k < listing.size(); ++k) {
      EXPECT_EQ(listing[k].first, c.told[k].first) << k;
      EXPECT_EQ(listing[k].count, c.told[k].count) << k;
      EXPECT_EQ(listing[k].records_past_cap, c.told[k].past) << k;
      EXPECT_EQ(listing[k].stopped_at_cap, c.told[k].stopped) << k;
      EXPECT_EQ(listing[k].unlisted_bytes, 0) << k;
      total += listing[k].count;
    }
    EXPECT_EQ(inputs.record_count(), total);
    // The last record of the log is the last one it holds, read as its input has it.
    std::string last(64, '\xff');
    ASSERT_EQ(inputs.read(total, total, last.data()).error, 0);
    EXPECT_EQ(last, c.last.empty() ? std::string(64, '\0') : record(c.last));
  }
}

// The content of an input is not kept where it would leave the file system of TMPDIR short.
TEST(LogInputs, AContentIsNotKeptWhereItWouldLeaveTooLittleRoom) {
  ScratchDir dir;
  dir.write("PLAIN", numbered_log(300));
  ASSERT_EQ(std::system("gzip -c PLAIN > LOG.gz"), 0);
  LogInputs inputs(InputLimits{INT32_MAX, int64_t{1} << 62});
  inputs.append("PLAIN", 1000);
  try {
    inputs.append("LOG.gz", 1000);
    FAIL() << "kept";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.error, error::kDeviceIo);
    EXPECT_EQ(inputs.failed_input(), "LOG.gz");
    EXPECT_TRUE(inputs.failure_words().starts_with("holding its content in ")) << inputs.failure_words();
    EXPECT_TRUE(
        inputs.failure_words().ends_with(" would leave less than 4398046511104 MiB free there; set TMPDIR "
                                         "to a directory with more room"))
        << inputs.failure_words();
  }
  // The log is as it was before.
  EXPECT_EQ(inputs.record_count(), 300);
  EXPECT_EQ(inputs.listing().size(), 1U);
  // The margin of a file system by its size: 5%, at least 1 GiB, at most half of it.
  EXPECT_EQ(free_margin_of(int64_t{100} << 30), int64_t{5} << 30);
  EXPECT_EQ(free_margin_of(int64_t{10} << 30), int64_t{1} << 30);
  EXPECT_EQ(free_margin_of(int64_t{64} << 20), int64_t{32} << 20);
}

}  // namespace
}  // namespace callview::testing
