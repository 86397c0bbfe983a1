// The scans of the listings: one key poll per record, also for the records that no pass needs,
// keys typed ahead, and a log that changes while it is scanned.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callers/callers_file.h"
#include "console/stream_keys.h"
#include "driver/stages.h"
#include "listings/listings.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

// Keys whose polls are counted, and which can shrink the log while the search text is typed,
// after the log was opened and before it is scanned.
class ShrinkingKeys : public ScriptKeys {
 public:
  int wait_key() override {
    const int key = ScriptKeys::wait_key();
    if (shrink_to >= 0 && !prompts.empty() &&
        prompts.back().question().find("to search for") != std::string::npos) {
      EXPECT_EQ(::truncate("CALLERS", shrink_to), 0);
      shrink_to = -1;
    }
    return key;
  }
  off_t shrink_to = -1;
};

struct SearchRun {
  KeepingDisplay display;
  ShrinkingKeys keys;
  Console console{display, keys};
  Program program{console};

  SearchRun() { keys.screen = &console.screen(); }
  // F for `text`, then the end pause and X.
  int file_search(std::string_view text) {
    keys.lines({"", "", "f", text, "", "x"});
    return run_program(program);
  }
  // On the screen now or scrolled off it.
  bool shown(std::string_view text) const {
    const auto holds = [&](const std::string& row) { return row.find(text) != std::string::npos; };
    return std::ranges::any_of(display.gone, holds) || std::ranges::any_of(rows_of(console.screen()), holds);
  }
};

// A log of uploads, a login record every ten: records 2, 3, n - 2 and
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
  const int32_t n = 20050;
  dir.write("CALLERS", uploads_log(n));
  SearchRun run;
  EXPECT_EQ(run.file_search("NOWHERE"), 0);
  EXPECT_EQ(run.keys.polls, n);
}

TEST(ScanPolls, KeysTypedAheadAreTakenOnePerRecordAndEscEndsTheScan) {
  // A login record 1 below the top; a log of a few blocks, and one whose blocks are read ahead.
  const int32_t large = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 4;
  for (const int32_t n : {20052, large - large % 10 + 2}) {
    ScratchDir dir;
    dir.write("CALLERS", uploads_log(n));
    ASSERT_EQ(n % 10, 2);
    for (int32_t idle : {0, 5, 8189, n / 2, n - 7, n - 6, n - 5, n - 4}) {
      SearchRun run;
      run.keys.idle_polls(idle);
      run.keys.poll({'a', kScanKey + scan::kF1, 'q', code::kEsc});
      EXPECT_EQ(run.file_search("FOUND"), 0);
      // The scan ends with the record on which ESC was taken.
      const int32_t last = std::max(1, n - idle - 3);
      EXPECT_EQ(run.keys.polls, n - last + 1) << n << " " << idle;
      EXPECT_TRUE(run.shown("FOUND" + std::to_string(n))) << n << " " << idle;
      EXPECT_EQ(run.shown("FOUND3 "), last <= 3) << n << " " << idle;
      EXPECT_EQ(run.shown("FOUND2 "), last <= 2) << n << " " << idle;
    }
  }
}

TEST(ScanPolls, ALogThatShrinksAfterItWasOpenedReadsCodeZeroPastItsNewEnd) {
  ScratchDir dir;
  const int32_t n = 20050;
  dir.write("CALLERS", uploads_log(n));
  SearchRun run;
  // Record 2 stays whole, record 3 keeps only "  FOUND3 >".
  run.keys.shrink_to = 2 * 64 + 10;
  EXPECT_EQ(run.file_search("FOUND"), 0);
  // The record count is the one taken at the opening: every record gets its poll.
  EXPECT_EQ(run.keys.polls, n);
  EXPECT_EQ(run.program.state.file.record_count(), n);
  EXPECT_FALSE(run.shown("FOUND" + std::to_string(n)));
  EXPECT_FALSE(run.shown("FOUND" + std::to_string(n - 2)));
  EXPECT_FALSE(run.shown("FOUND3 "));
  EXPECT_TRUE(run.shown("FOUND2 "));
}

// Redirected input that still holds bytes: passing over k records takes k bytes, and stops at the
// record whose poll takes an ESC; an empty pipe gives no key at once.
TEST(ScanPolls, RedirectedInputGivesOneBytePerRecordPassedOver) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes =
      "abc\x1b"
      "de\x1b\x1b"
      "f";
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  StreamKeys keys(fds[0]);
  struct Case {
    int32_t count;
    int32_t made;
    int last;
  };
  // The key of the last poll made; after 'f' the pipe is empty.
  const Case cases[] = {{2, 2, 'b'},        {10, 2, code::kEsc}, {1, 1, 'd'},
                        {3, 2, code::kEsc}, {1, 1, code::kEsc},  {5, 5, kNoKey}};
  for (const Case& c : cases) {
    const KeySource::Polls polls = keys.poll_many(c.count);
    EXPECT_EQ(polls.made, c.made) << c.count;
    EXPECT_EQ(polls.last, c.last) << c.count;
  }
  // The pipe closed: the end of the input is found by the first poll that asks the pipe again.
  ::close(fds[1]);
  KeySource::Polls end;
  for (int k = 0; k < 5000 && end.last != kEndOfInput; ++k) {
    end = keys.poll_many(7);
    usleep(100);
  }
  EXPECT_EQ(end.made, 1);
  EXPECT_EQ(end.last, kEndOfInput);
  ::close(fds[0]);
}

// Redirected input read by the program itself: each byte that a poll takes is the key of one
// record, CR and LF included; only the CR that ends a typed line owns the LF after it.
TEST(ScanPolls, EachByteOfRedirectedInputIsTheKeyOfOneRecord) {
  struct Case {
    const char* name;
    std::string input;  // the two start-up answers come first
    std::vector<int> printed;
  };
  const Case cases[] = {
      {"cr_lf_is_two_keys", "a\rq\r\n\x1b\rx\r", {10, 9, 8, 7}},
      {"cr_is_one_key", "a\rq\r\x1b\rx\r", {10, 9, 8}},
      {"lf_is_one_key", "a\rq\n\x1b\rx\r", {10, 9, 8}},
      {"lf_cr_is_two_keys", "a\rq\n\r\x1b\rx\r", {10, 9, 8, 7}},
      {"the_lf_of_the_menu_line_is_no_key", "a\r\n\x1b\rx\r", {10}},
      {"cr_lf_at_the_end_of_the_input", "a\rq\r\n", {10, 9, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string log;
    for (int i = 1; i <= 10; ++i) log += record("RECORD " + std::to_string(100 + i));
    dir.write("CALLERS", log);
    dir.write("keys", "\r\r" + c.input);
    const int fd = ::open("keys", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    KeepingDisplay display;
    StreamKeys keys(fd);
    Console console{display, keys};
    Program program{console};
    EXPECT_EQ(run_program(program), 0);
    console.finish();
    ::close(fd);
    for (int r = 1; r <= Screen::kRows; ++r) display.gone.push_back(console.screen().row_text(r));
    std::vector<int> printed;
    for (const std::string& row : display.gone) {
      if (row.starts_with("RECORD ")) printed.push_back(std::stoi(row.substr(7)) - 100);
    }
    EXPECT_EQ(printed, c.printed);
  }
}

// The largest log there can be, 2^31 - 1 records (a sparse file, which takes no disk): a scan
// starts at its newest record and, with ESC at the first key check, ends there, whether that
// record is one the listing looks for or one it passes over.
TEST(ScanPolls, TheLargestLogIsScannedFromItsNewestRecordWithinRange) {
  struct Case {
    std::vector<std::string_view> answers;  // the menu letter and the search text
    std::string newest;                     // record 2^31 - 1
    const char* text;                       // looked for on the screen after the scan
    bool listed;
    int polls;  // the summary reads the record below a login record too
  };
  const std::string login = "SUSAN KING on at 06-30-86, 08:37:22, 9600 BAUD,N,8,1";
  const Case cases[] = {
      {{"a"}, "  ANY RECORD", "ANY RECORD", true, 1},
      {{"b"}, "  X.ZIP >> uploaded", "X.ZIP >> uploaded", true, 1},
      {{"c"}, "  Downloaded X.ZIP", "Downloaded X.ZIP", true, 1},
      {{"j"}, "  Killed Msg # 12", "Killed Msg # 12", true, 1},
      {{"f", "x.zip"}, "  X.ZIP >> uploaded", "X.ZIP >> uploaded", true, 1},
      {{"i", "king"}, login, "SUSAN KING on at", true, 1},
      {{"h"}, login, "SUSAN KING                    06-30-86", true, 2},
      {{"b"}, "  NOTHING WANTED", "NOTHING WANTED", false, 1},
      {{"i", "nobody"}, login, "SUSAN KING", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newest + " at " + std::string(c.answers.front()));
    ScratchDir dir;
    dir.write("CALLERS", "");
    const off_t newest_at = (off_t{INT32_MAX} - 1) * 64;
    if (::truncate("CALLERS", newest_at + 64) != 0) GTEST_SKIP() << "no sparse file of 128 GiB here";
    const int fd = ::open("CALLERS", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, record(c.newest).data(), 64, newest_at), 64);
    ::close(fd);
    SearchRun run;
    run.keys.lines({"", ""});
    for (std::string_view answer : c.answers) run.keys.line(answer);
    run.keys.poll({code::kEsc});
    run.keys.lines({"", "x"});
    EXPECT_EQ(run_program(run.program), 0);
    EXPECT_EQ(run.keys.polls, c.polls);
    EXPECT_TRUE(run.shown("That's all. Enter to continue."));
    EXPECT_EQ(run.shown(c.text), c.listed);
  }
}

// No block outlives a listing: the next one reads the file as it is then.
TEST(ScanPolls, EachListingReadsTheLogAsItIsThen) {
  ScratchDir dir;
  const std::string completed = record(std::string(26, ' ') + "PART.ZIP >> uploaded");
  const std::string partial = completed.substr(0, 40);
  dir.write("CALLERS", record("A on at") + record("  OLD.ZIP >> uploaded") + partial);
  SearchRun run;
  // A, then the board completes the partial record, then A again; then the log is emptied, B.
  run.keys.lines({""});
  run.program.state.file.open("D:CALLERS", 1000);
  list_all(run.program.state);
  EXPECT_TRUE(run.shown("PART.ZIP >> u"));
  EXPECT_FALSE(run.shown("PART.ZIP >> uploaded"));
  dir.write("CALLERS", record("A on at") + record("  OLD.ZIP >> uploaded") + completed);
  run.keys.lines({""});
  list_all(run.program.state);
  EXPECT_TRUE(run.shown("PART.ZIP >> uploaded"));
  dir.write("CALLERS", "");
  run.console.clear();
  run.display.gone.clear();
  run.keys.lines({""});
  all_uploads(run.program.state);
  EXPECT_FALSE(run.shown("OLD.ZIP"));
  EXPECT_EQ(run.keys.polls, 9);
}

}  // namespace
}  // namespace callview::testing
