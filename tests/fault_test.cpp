// File faults met by whole runs of the program: a log that shrinks, grows, is deleted or
// replaced while a listing or the menu has it open, a sparse log at the record cap, a file the
// user may not read, and reads that fail.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>

#include "driver/stages.h"
#include "tests/failing_reads.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

using Hook = std::function<void()>;

// Scripted keys that also act on the file system: at a given line read (0 is the drive
// question) or at a given poll of a listing (1 is the first).
class HookedKeys : public ScriptKeys {
 public:
  void at_line(int k, Hook hook) { line_hooks_.emplace_back(k, std::move(hook)); }
  void at_poll(int k, Hook hook) { poll_hooks_.emplace_back(k, std::move(hook)); }

  int wait_key() override {
    if (line_start_) {
      for (auto& [k, hook] : line_hooks_) {
        if (k == lines_) hook();
      }
      ++lines_;
    }
    const int key = ScriptKeys::wait_key();
    line_start_ = key == code::kEnter || key == code::kBreak;
    return key;
  }
  int poll_key() override {
    for (auto& [k, hook] : poll_hooks_) {
      if (k == polls + 1) hook();
    }
    return ScriptKeys::poll_key();
  }

 private:
  std::vector<std::pair<int, Hook>> line_hooks_;
  std::vector<std::pair<int, Hook>> poll_hooks_;
  int lines_ = 0;
  bool line_start_ = true;
};

// A whole run whose keys can act on the file system.
struct FaultRun {
  KeepingDisplay display;
  HookedKeys keys;
  Console console{display, keys};
  Program program{console};

  FaultRun() {
    keys.screen = &console.screen();
    keys.scrolled = &display.scrolled;
    program.state.file.set_readers(kTestThreads.scan_readers);
  }
  int run() { return run_program(program); }
  // Every row shown from the start: the rows scrolled off, then the screen as it ends.
  std::vector<std::string> all_rows() const {
    std::vector<std::string> rows;
    for (std::string r : display.gone) {
      while (!r.empty() && r.back() == ' ') r.pop_back();
      rows.push_back(r);
    }
    for (const std::string& r : rows_of(console.screen())) rows.push_back(r);
    return rows;
  }
};

// Opens ./CALLERS, lists all answering every page pause, and leaves.
void list_all_then_exit(HookedKeys& keys, int32_t records) {
  keys.lines({"", "", "a"});
  for (int32_t page = 0; page < records / 23; ++page) keys.line("");
  keys.line("");
  keys.line("x");
}

// The printed records, in the order listed: rows that are records, or 64 codes 0.
std::vector<std::string> listed(const std::vector<std::string>& rows) {
  std::vector<std::string> records;
  for (const std::string& r : rows) {
    if (r.rfind("REC ", 0) == 0 || r == std::string(64, '\0')) records.push_back(r);
  }
  return records;
}

std::vector<std::string> expected_listing(int32_t count, int32_t real_below) {
  std::vector<std::string> records;
  for (int32_t n = count; n >= 1; --n) {
    records.push_back(n <= real_below ? "REC " + std::to_string(n) : std::string(64, '\0'));
  }
  return records;
}

TEST(FileFaults, ALogTruncatedDuringAListingReadsCodeZeroPastItsNewEnd) {
  ScratchDir dir;
  // More than one block, so that the listing goes back to the file after the truncation.
  const int32_t n = CallersFile::kBlockRecords + 30;
  dir.write("CALLERS", numbered_log(n));
  FaultRun run;
  list_all_then_exit(run.keys, n);
  // Cut while the listing runs, once its first block is in, just before the next is read
  // (whenever the scan reads it).
  bool cut = false;
  const FailingReads cutting([&](off_t offset) {
    if (offset < off_t{30} * 64 && !cut) {
      cut = true;
      EXPECT_EQ(::truncate("CALLERS", 20 * 64 + 5), 0);
    }
    return 0;
  });
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(cut);
  // Records 31 to n came in the block read before the truncation; record 21 holds 5 real bytes.
  std::vector<std::string> expected = expected_listing(n, n);
  for (int32_t r = 30; r >= 22; --r) expected[static_cast<size_t>(n - r)] = std::string(64, '\0');
  expected[static_cast<size_t>(n - 21)] = std::string("REC 2") + std::string(59, '\0');
  EXPECT_EQ(listed(run.all_rows()), expected);
}

TEST(FileFaults, LogChangesAfterTheOpenAreSeenAsTheRecordCountAllows) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> listing;  // of a log of 5 records opened before the change
  } cases[] = {
      {"truncated to nothing", [] { ASSERT_EQ(::truncate("CALLERS", 0), 0); }, expected_listing(5, 0)},
      {"shrunk to 2 records", [] { ASSERT_EQ(::truncate("CALLERS", 128), 0); }, expected_listing(5, 2)},
      {"grown to 40 records",
       [] {
         const std::string more = numbered_log(40).substr(size_t{5} * 64);
         const int fd = ::open("CALLERS", O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
         ::close(fd);
       },
       expected_listing(5, 5)},
      {"deleted", [] { ASSERT_EQ(::unlink("CALLERS"), 0); }, expected_listing(5, 5)},
      {"replaced",
       [] {
         {
           std::ofstream other("OTHER", std::ios::binary);
           other << record("NEW 1");
         }
         ASSERT_EQ(::rename("OTHER", "CALLERS"), 0);
       },
       expected_listing(5, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("CALLERS", numbered_log(5));
    FaultRun run;
    // Line 2 is the menu letter: the file is open, no record has been read yet.
    run.keys.at_line(2, c.change);
    list_all_then_exit(run.keys, 5);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(listed(run.all_rows()), c.listing);
    EXPECT_EQ(run.program.state.file.record_count(), 5);
  }
}

TEST(FileFaults, AReplacedLogIsOpenedAfreshByW) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(3));
  FaultRun run;
  run.keys.at_line(2, [] {
    std::ofstream("OTHER", std::ios::binary) << numbered_log(7);
    ASSERT_EQ(::rename("OTHER", "CALLERS"), 0);
  });
  run.keys.lines({"", "", "a", "", "w", "", "", "a", "", "x"});
  EXPECT_EQ(run.run(), 0);
  auto expected = expected_listing(3, 3);
  const auto after = expected_listing(7, 7);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(listed(run.all_rows()), expected);
}

TEST(FileFaults, ASparseLogBeyondTheCapCountsTheLargestRecordNumber) {
  struct Case {
    int64_t length;
    int32_t count;
  } cases[] = {
      {(int64_t{1} << 32) + int64_t{64} * 3, 67108867},
      {int64_t{INT32_MAX} * 64, INT32_MAX},
      {int64_t{INT32_MAX} * 64 + 40, INT32_MAX},
      {(int64_t{1} << 37) + int64_t{64} * 1000, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ScratchDir dir;
    dir.write("CALLERS", "");
    if (::truncate("CALLERS", c.length) != 0) GTEST_SKIP() << "no sparse file of " << c.length;
    // The newest record holds a text, so the listing shows that the end of the file is read.
    const int fd = ::open("CALLERS", O_WRONLY);
    const std::string last = record("REC " + std::to_string(c.count));
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), (static_cast<off_t>(c.count) - 1) * 64), 64);
    ::close(fd);
    ASSERT_EQ(::truncate("CALLERS", c.length), 0);
    FaultRun run;
    run.keys.lines({"", "", "a", "n", "", "x"});
    EXPECT_EQ(run.run(), 0);
    const auto records = listed(run.all_rows());
    ASSERT_EQ(records.size(), 23u);
    EXPECT_EQ(records[0], "REC " + std::to_string(c.count));
    EXPECT_EQ(records[1], std::string(64, '\0'));
  }
}

// The report row and status of a run that opens ./CALLERS and expects to fail; 0 when they are
// `report` and 1.
int failing_open(const std::string& report) {
  FaultRun run;
  run.keys.line("");
  run.keys.line("");
  const int status = run.run();
  if (status != 1) return 10;
  return row_of(run.console.screen(), 3) == report ? 0 : 11;
}

// A file the user may not read, also when the tests run as root: the run then happens in a child
// process that has given up root.
TEST(FileFaults, AFileWithoutReadPermissionIsError75) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(2));
  ASSERT_EQ(::chmod("CALLERS", 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string report = "Error   75    at line   1000";
  if (::geteuid() != 0) {
    EXPECT_EQ(failing_open(report), 0);
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(12);
    ::_exit(failing_open(report));
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "10: wrong status, 11: wrong report, 12: no setuid";
}

TEST(FileFaults, AFailingReadIsReportedAtTheRecordReaderLine) {
  struct Case {
    int err;
    int error;
  } cases[] = {{EIO, 57}, {EINVAL, 57}, {EACCES, 75}, {EPERM, 75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScratchDir dir;
    dir.write("CALLERS", numbered_log(30));
    std::optional<FailingReads> failing;
    FaultRun run;
    run.keys.at_line(2, [&] { failing.emplace(c.err); });
    list_all_then_exit(run.keys, 30);
    EXPECT_EQ(run.run(), 1);
    failing.reset();
    // The first record is never shown: the report stands on the row below the menu answer.
    EXPECT_EQ(run.console.screen().row(), 19);
    EXPECT_EQ(row_of(run.console.screen(), 18), "Error   " + std::to_string(c.error) + "    at line   8300");
    EXPECT_FALSE(run.program.state.file.is_open());
  }
}

TEST(FileFaults, AReadFailingInTheMiddleOfAListingEndsItWithTheReport) {
  ScratchDir dir;
  const int32_t n = CallersFile::kBlockRecords + 10;
  dir.write("CALLERS", numbered_log(n));
  FaultRun run;
  // The records of the lowest block (1 to 10) cannot be read, whenever the scan reads them.
  std::optional<FailingReads> failing;
  failing.emplace([](off_t offset) { return offset < off_t{10} * 64 ? EIO : 0; });
  list_all_then_exit(run.keys, n);
  EXPECT_EQ(run.run(), 1);
  failing.reset();
  const auto rows = run.all_rows();
  std::vector<std::string> expected = expected_listing(n, n);
  expected.resize(expected.size() - 10);
  EXPECT_EQ(listed(rows), expected);
  EXPECT_EQ(row_of(run.console.screen(), run.console.screen().row() - 1), "Error   57    at line   8300");
}

}  // namespace
}  // namespace callview::testing
