// The callers file: record count, records past the end, and the block reader.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "callers/callers_file.h"
#include "callers/file_path.h"
#include "callers/record_reader.h"
#include "console/failure.h"
#include "driver/stages.h"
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

// Every record read backwards, forwards and at random across block edges is the file's own.
TEST(CallersFile, BlocksServeExactlyTheRecordsOfTheFile) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 77;
  std::string log;
  for (int32_t i = 1; i <= n; ++i) {
    std::string rec = std::to_string(i);
    rec.resize(64, static_cast<char>('A' + i % 26));
    log += rec;
  }
  dir.write("CALLERS", log);
  CallersFile file;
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
  file.open("D:CALLERS", 1000);
  ASSERT_EQ(::unlink("CALLERS"), 0);
  Record r;
  file.read(1, r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, 'q'));
}

TEST(CallersFile, AFileGoneBeforeTheOpenIsNotFound) {
  ScratchDir dir;
  CallersFile file;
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
  file.open("D:CALLERS", 1000);
  EXPECT_EQ(file.record_count(), 83886081);
  Record r;
  file.read(file.record_count(), r, 8300);
  EXPECT_EQ(bytes_of(r), std::string(64, '\0'));
}

TEST(CallersFile, RecordsInMemoryEndAtTheRecordAskedForAndLoadsCountTheReads) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords + 5;
  std::string log;
  for (int32_t i = 1; i <= n; ++i) log += record("REC " + std::to_string(i));
  dir.write("CALLERS", log);
  CallersFile file;
  file.open("D:CALLERS", 1000);
  const CallersFile::Records top = file.records_ending_at(n, 8300);
  EXPECT_EQ(top.first, 6);
  EXPECT_EQ(top.last, n);
  EXPECT_EQ(std::string(top.bytes, 64), record("REC 6"));
  EXPECT_EQ(file.loads(), 1u);
  // Records already in memory come without a read.
  const CallersFile::Records lower = file.records_ending_at(100, 8300);
  EXPECT_EQ(lower.first, 6);
  EXPECT_EQ(lower.last, 100);
  EXPECT_EQ(std::string(file.record_at(100, 8300), 64), record("REC 100"));
  EXPECT_EQ(file.loads(), 1u);
  const CallersFile::Records bottom = file.records_ending_at(5, 8300);
  EXPECT_EQ(bottom.first, 1);
  EXPECT_EQ(bottom.last, 5);
  EXPECT_EQ(std::string(bottom.bytes + std::ptrdiff_t{4} * 64, 64), record("REC 5"));
  EXPECT_EQ(file.loads(), 2u);
  EXPECT_THROW(file.records_ending_at(0, 8300), Failure);
}

}  // namespace
}  // namespace callview::testing
