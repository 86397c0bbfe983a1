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

// Records of dots with `text` at one place; three records and the slack after them.
std::vector<uint8_t> sieve_marks(const RecordSieve& sieve, const std::string& middle) {
  std::string records = std::string(64, '.') + middle + std::string(64, '.');
  records += std::string(64, '\0');
  std::vector<uint8_t> marks(3, 9);
  sieve.mark(records.data(), 3, marks.data());
  return marks;
}

TEST(RecordSieve, MarksEveryRecordThatHoldsATextWhereverItStands) {
  const RecordSieve sieve{marker::kLogin, marker::kBrace, marker::kUpload};
  const std::string_view texts[] = {marker::kLogin, marker::kBrace, marker::kUpload};
  for (size_t t = 0; t < 3; ++t) {
    const std::string_view text = texts[t];
    for (size_t at = 0; at + text.size() <= 64; ++at) {
      std::string middle(64, '.');
      middle.replace(at, text.size(), text);
      const auto bit = static_cast<uint8_t>(1U << t);
      EXPECT_EQ(sieve_marks(sieve, middle), (std::vector<uint8_t>{0, bit, 0})) << text << " at " << at;
    }
  }
  // A record holding several texts has the bit of each.
  EXPECT_EQ(sieve_marks(sieve, record("} X on at Y >> uploaded")), (std::vector<uint8_t>{0, 7, 0}));
  EXPECT_EQ(sieve_marks(sieve, std::string(64, '.')), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(sieve_marks(sieve, record("  Downloaded X.ZIP   Killed Msg # 1")),
            (std::vector<uint8_t>{0, 0, 0}));
  // Any number of records at once, and every one of the texts that it was given.
  const RecordSieve four{"a", "Killed Msg", "Downloaded", std::string_view("\xff\x00", 2)};
  std::string many;
  for (int i = 0; i < 300; ++i) {
    many += i % 7 == 0 ? record("x Killed Msg") : i % 11 == 0 ? record("Downloaded") : std::string(64, 'b');
  }
  many[64 * 299 + 62] = '\xff';
  many[64 * 299 + 63] = '\0';
  many += std::string(64, '\0');
  std::vector<uint8_t> marks(300);
  four.mark(many.data(), 300, marks.data());
  for (int i = 0; i < 300; ++i) {
    // "Downloaded" holds an "a" as well.
    const int bits = i % 7 == 0 ? 2 : i % 11 == 0 ? 1 | 4 : i == 299 ? 8 : 0;
    EXPECT_EQ(marks[static_cast<size_t>(i)], bits) << i;
  }
}

// Keys whose polls are counted, and which can shrink the log at a given poll.
class ShrinkingKeys : public ScriptKeys {
 public:
  int poll_key() override {
    if (polls + 1 == shrink_at_poll) {
      EXPECT_EQ(::truncate("CALLERS", shrink_to), 0);
    }
    return ScriptKeys::poll_key();
  }
  int shrink_at_poll = 0;
  off_t shrink_to = 0;
};

// Keeps the rows that leave the screen by a clear too.
class ClearKeepingDisplay : public MemoryDisplay {
 public:
  void before_clear(const Screen& screen) override {
    for (int r = 1; r <= Screen::kRows; ++r) scrolled.push_back(screen.row_text(r));
  }
};

struct SearchRun {
  ClearKeepingDisplay display;
  ShrinkingKeys keys;
  Console console{display, keys};
  State state{console};

  // F for `text`, then the end pause and X.
  int file_search(std::string_view text) {
    keys.lines({"", "", "f", text, "", "x"});
    return run_program(state);
  }
  bool shown(std::string_view text) const {
    return std::ranges::any_of(display.scrolled,
                               [&](const std::string& row) { return row.find(text) != std::string::npos; });
  }
};

// A log of uploads over more than two blocks, a login record every ten: records 2, 3, n - 2 and
// n are uploads of FOUND<number>.
std::string uploads_log(int32_t n) {
  std::string log;
  for (int32_t i = 1; i <= n; ++i) {
    if (i % 10 == 1) {
      log += record("A CALLER on at 01-01-86");
    } else if (i <= 3 || i == n - 2 || i == n) {
      log += record("  FOUND" + std::to_string(i) + " >> uploaded");
    } else {
      log += record("  OTHER.ZIP >> uploaded");
    }
  }
  return log;
}

TEST(ScanPolls, OnePollPerRecordAlsoForTheRecordsNoPassNeeds) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 50;
  dir.write("CALLERS", uploads_log(n));
  SearchRun run;
  EXPECT_EQ(run.file_search("NOWHERE"), 0);
  EXPECT_EQ(run.keys.polls, n);
}

TEST(ScanPolls, KeysTypedAheadAreTakenOnePerRecordAndEscEndsTheScan) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 50;
  dir.write("CALLERS", uploads_log(n));
  ASSERT_EQ(n % 10, 2);
  for (int32_t idle : {0, 5, CallersFile::kBlockRecords - 3, n - 7, n - 6, n - 5, n - 4}) {
    SearchRun run;
    run.keys.idle_polls(idle);
    run.keys.poll({'a', kScanKey + scan::kF1, 'q', code::kEsc});
    EXPECT_EQ(run.file_search("FOUND"), 0);
    // The scan ends with the record on which ESC was taken.
    const int32_t last = std::max(1, n - idle - 3);
    EXPECT_EQ(run.keys.polls, n - last + 1) << idle;
    EXPECT_TRUE(run.shown("FOUND" + std::to_string(n))) << idle;
    EXPECT_EQ(run.shown("FOUND3 "), last <= 3) << idle;
    EXPECT_EQ(run.shown("FOUND2 "), last <= 2) << idle;
  }
}

TEST(ScanPolls, ALogThatShrinksDuringASearchReadsCodeZeroPastItsNewEnd) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords * 2 + 50;
  dir.write("CALLERS", uploads_log(n));
  SearchRun run;
  // At the first poll the top block is in memory already; the rest comes from the short file.
  run.keys.shrink_at_poll = 1;
  // Record 2 stays whole, record 3 keeps only "  FOUND3 >".
  run.keys.shrink_to = 2 * 64 + 10;
  EXPECT_EQ(run.file_search("FOUND"), 0);
  EXPECT_EQ(run.keys.polls, n);
  EXPECT_TRUE(run.shown("FOUND" + std::to_string(n)));
  EXPECT_TRUE(run.shown("FOUND" + std::to_string(n - 2)));
  EXPECT_FALSE(run.shown("FOUND3 "));
  EXPECT_TRUE(run.shown("FOUND2 "));
  EXPECT_EQ(run.state.file.record_count(), n);
}

}  // namespace
}  // namespace callview::testing

namespace callview::testing {
namespace {

// The search inside a record agrees with the plain text search, wherever the text stands.
TEST(RecordSearch, AgreesWithThePlainSearchAtEveryPlace) {
  const std::string_view texts[] = {"on at", "} ", ">> uploaded", "Downloaded", "Killed Msg", "x", "ZZ",
                                    std::string_view("\0\0", 2),
                                    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one long text, split
                                    "abcdefghijklmnopqrstuvwxyz0123456789"
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@"};
  Record r;
  r.past_the_end.fill('Z');  // what lies beyond the record must never count
  for (std::string_view text : texts) {
    for (size_t at = 0; at <= 64; ++at) {
      r.bytes.fill('.');
      const size_t fits = std::min(text.size(), 64 - at);
      std::copy_n(text.begin(), fits, r.bytes.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(text_position(r, text), text_position(r.text(), text)) << text << " at " << at;
      // A near miss: the last character differs.
      if (fits == text.size() && !text.empty()) {
        r.bytes[at + text.size() - 1] = '#';
        EXPECT_EQ(text_position(r, text), text_position(r.text(), text)) << text << " near " << at;
      }
    }
  }
  r.bytes.fill('a');
  EXPECT_EQ(text_position(r, ""), 1);
  EXPECT_EQ(text_position(r, std::string(65, 'a')), 0);
  EXPECT_EQ(text_position(r, std::string(64, 'a')), 1);
  EXPECT_EQ(text_position(r, "aa"), 1);
}

}  // namespace
}  // namespace callview::testing
