// Whole runs of the program: a small callers file, a script of keys, the rows of the screen.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/stages.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

using Rows = std::vector<std::string>;

// Index 0 here is screen row 1, so the last entry, index 16, is the row 17 that the tests expect
// for the menu's question. Trailing blanks are left out, as they are in the recorded rows: the
// question ends in column 41, yet the cursor waits in column 43.
const Rows kMenuRows = {
    "",
    "                 ==  List the RBBS Callers File  ==               V1.4",
    "",
    "                   A - List all",
    "                   B - List all uploads",
    "                   C - List all downloads",
    "                   D - List a callers uploads",
    "                   E - List a callers downloads",
    "                   F - List a file uploaded",
    "                   G - List a file downloaded",
    "                   H - List callers date,time,length,baud",
    "                   I - List a callers logins",
    "                   J - List killed messages",
    "                   W - Open a different Caller file",
    "                   X - Exit this program",
    "",
    "                   Enter letter to do ==>",
};

// The start-up answers that open ./CALLERS.
void open_default(ScriptKeys& keys) {
  // The script is consumed in order: the first empty line answers the drive question, the second
  // the file name. Queue whatever a test types at the menu after this call.
  keys.line("");
  keys.line("");
}

// A recorded prompt holds the screen as it stood when the program asked, so earlier stages can
// still be checked once the run is over.
TEST(StartUp, AsksForDriveAndNameThenDrawsTheMenu) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(3));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 3u);
  const auto& drive = run.keys.prompt("CALLERS file is on drive:path [D:]?");
  EXPECT_EQ(drive.rows[0], "CALLERS file is on drive:path [D:]?");
  EXPECT_EQ(drive.row, 1);
  // The question is 35 characters long and is followed by a blank, which puts the cursor in column
  // 37. The name question works the same way: 25 characters, a blank, column 27.
  EXPECT_EQ(drive.col, 37);
  const auto& name = run.keys.prompt("Name of [CALLERS] file: ?");
  EXPECT_EQ(name.rows[0], "CALLERS file is on drive:path [D:]?");
  EXPECT_EQ(name.rows[1], "Name of [CALLERS] file: ?");
  EXPECT_EQ(name.col, 27);

  const auto& menu = run.keys.prompt("Enter letter to do ==>");
  Rows expected = kMenuRows;
  // Padding to 25 entries makes the comparison cover the whole screen, so stray text below the
  // menu fails the test too.
  expected.resize(25);
  // The credit line stands in row 24 after seven blanks. Its own trailing blanks must go before
  // comparing, because the recorded rows have none.
  expected[23] = "       " + std::string(kCreditLine);
  while (!expected[23].empty() && expected[23].back() == ' ') expected[23].pop_back();
  EXPECT_EQ(menu.rows, expected);
  EXPECT_EQ(menu.row, 17);
  EXPECT_EQ(menu.col, 43);
  EXPECT_EQ(kCreditLine.size(), 64u);
  EXPECT_NE(kCreditLine.find("callview"), std::string_view::npos);
  // X leaves a blank screen with the cursor at the top.
  EXPECT_EQ(rows_of(run.screen()), Rows(25));
  EXPECT_EQ(run.screen().row(), 1);
  EXPECT_EQ(run.screen().col(), 1);
}

TEST(Menu, LettersOutsideTheMenuRingTheBellAndAskAgainOnTheSameRow) {
  ScratchDir dir;
  dir.write("CALLERS", "");
  ProgramRun run;
  open_default(run.keys);
  // The empty answer, a letter between J and W, one after X, a digit, and the character that
  // follows Z in ASCII are all refused. The last answer is 17 characters long to show how much of
  // an answer is wiped.
  for (const char* answer : {"", "k", "Z", "0", "[", "0123456789abcdefg"}) run.keys.line(answer);
  // Only the first letter of an answer counts, so this works as X and ends the run.
  run.keys.line("Xylophone");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.screen().bells(), 6u);
  // Two start-up questions, six refused menu answers and the accepted one make nine.
  ASSERT_EQ(run.keys.prompts.size(), 9u);
  // The menu's question after each of the six refused answers.
  for (int asked = 2; asked <= 7; ++asked) {
    EXPECT_EQ(run.keys.prompt("Enter letter to do ==>", asked).row, 17) << asked;
    EXPECT_EQ(run.keys.prompt("Enter letter to do ==>", asked).col, 43) << asked;
  }
  // Columns 52 on keep what a long rejected answer left there.
  EXPECT_EQ(run.keys.after("0123456789abcdefg").rows[16],
            "                   Enter letter to do ==>          9abcdefg");
}

// An unquoted comma makes the answer malformed, which is handled apart from a wrong letter: a
// message appears below and the cursor goes to row 20, instead of the question being answered
// again in row 17.
TEST(Menu, AnAnswerWithACommaIsAskedAgainBelowInColumnOne) {
  ScratchDir dir;
  dir.write("CALLERS", "");
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("a,b");
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  const auto& redo = run.keys.after("a,b");
  EXPECT_EQ(redo.rows[16], "                   Enter letter to do ==> a,b");
  EXPECT_EQ(redo.rows[17], "");
  EXPECT_EQ(redo.rows[18], "Redo from start");
  EXPECT_EQ(redo.row, 20);
  EXPECT_EQ(redo.col, 1);
}

TEST(ListAll, EmptyLogGoesStraightToTheEndPause) {
  ScratchDir dir;
  dir.write("CALLERS", "");
  ProgramRun run;
  open_default(run.keys);
  // The empty line answers the end pause; without it the x would be taken there and not by the
  // menu.
  run.keys.lines({"a", "", "x"});
  EXPECT_EQ(run.run(), 0);
  const auto& end = run.keys.prompt("That's all.");
  EXPECT_EQ(end.rows[17], "");
  EXPECT_EQ(end.rows[18], "That's all. Enter to continue.");
  // The listing starts in row 18, just under the menu's question. With no records, only the blank
  // row stands before the end pause in row 19.
  EXPECT_EQ(end.row, 19);
  // This prompt has no question mark or blank after it, so the cursor follows its 30 characters
  // directly.
  EXPECT_EQ(end.col, 31);
  // The menu comes back afterwards.
  EXPECT_EQ(run.keys.prompt("Enter letter to do ==>", 2).rows[1], kMenuRows[1]);
}

// Exactly one page of records is the boundary case: the page pause still comes after the 23rd line
// although nothing is left to list.
TEST(ListAll, TwentyThreeRecordsFillOnePageThenTheEndPause) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(23));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("A");
  run.keys.line("n");  // at the pause after record 1: changes nothing visible
  run.keys.line("");
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 6u);
  const auto& pause = run.keys.prompt("--more--");
  // Records are listed from the end of the file backwards, so the highest number is on top.
  for (int i = 0; i < 23; ++i) EXPECT_EQ(pause.rows[i], "REC " + std::to_string(23 - i));
  EXPECT_EQ(pause.rows[23], "--more--[y]/n?");
  EXPECT_EQ(pause.col, 16);
  const auto& end = run.keys.prompt("That's all.");
  // REC 1 moved up two rows from index 22: Enter in row 24 scrolled the screen once, and the blank
  // row before the end pause scrolled it again.
  EXPECT_EQ(end.rows[20], "REC 1");
  EXPECT_EQ(end.rows[21], "--more--[y]/n? n");
  EXPECT_EQ(end.rows[22], "");
  EXPECT_EQ(end.rows[23], "That's all. Enter to continue.");
}

TEST(ListAll, AnsweringNAtTheFirstPauseEndsTheListing) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(24));
  ProgramRun run;
  open_default(run.keys);
  // The blanks before the word and its lower case do not matter: the answer still counts as N.
  run.keys.lines({"a", "  no", "", "x"});
  EXPECT_EQ(run.run(), 0);
  const auto& pause = run.keys.prompt("--more--");
  EXPECT_EQ(pause.rows[0], "REC 24");
  EXPECT_EQ(pause.rows[22], "REC 2");
  const auto& end = run.keys.prompt("That's all.");
  // REC 1 would follow here if the listing had gone on. Answering N skips it but still leads to
  // the end pause.
  EXPECT_EQ(end.rows[20], "REC 2");
  EXPECT_EQ(end.rows[21], "--more--[y]/n?   no");
  EXPECT_EQ(end.rows[22], "");
  EXPECT_EQ(end.rows[23], "That's all. Enter to continue.");
}

// Fifty records make pages of 23, 23 and 4: REC 50 to 28, REC 27 to 5, then REC 4 to 1. Both a
// word starting with y and an empty answer continue.
TEST(ListAll, PagesGoOnForAnyAnswerButN) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(50));
  ProgramRun run;
  open_default(run.keys);
  run.keys.lines({"a", "yes", "", "", "x"});
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 7u);
  // Second pause: 23 more lines under the first pause's answer line, which scrolled away.
  const auto& second = run.keys.prompt("--more--", 2);
  EXPECT_EQ(second.rows[0], "REC 27");
  EXPECT_EQ(second.rows[22], "REC 5");
  EXPECT_EQ(second.rows[23], "--more--[y]/n?");
  const auto& end = run.keys.prompt("That's all.");
  // The second pause moved up six rows from index 23: one for Enter, four for the remaining
  // records and one for the blank row.
  EXPECT_EQ(end.rows[17], "--more--[y]/n?");
  EXPECT_EQ(end.rows[18], "REC 4");
  EXPECT_EQ(end.rows[21], "REC 1");
  EXPECT_EQ(end.rows[22], "");
  EXPECT_EQ(end.rows[23], "That's all. Enter to continue.");
  EXPECT_EQ(run.screen().bells(), 0u);
}

TEST(ListAll, EscEndsTheScanAfterTheRecordJustRead) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(10));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("a");
  // Three keys typed ahead of ESC are taken one per record and dropped.
  run.keys.poll({'q', kScanKey + scan::kF1, code::kEnter, code::kEsc});
  run.keys.line("");
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  const auto& end = run.keys.prompt("That's all.");
  EXPECT_EQ(end.rows[17], "REC 10");
  // The fourth poll, made for REC 7, returns ESC. That record is still printed, and REC 6 is not.
  EXPECT_EQ(end.rows[20], "REC 7");
  EXPECT_EQ(end.rows[21], "");
  EXPECT_EQ(end.rows[22], "That's all. Enter to continue.");
  // Four polls for four records: the scan stops polling once it has seen ESC.
  EXPECT_EQ(run.keys.polls, 4);
}

TEST(ListAll, EscAtAPagePauseOnlyErasesTheAnswer) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(24));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("a");
  run.keys.type("n");
  run.keys.key(code::kEsc);
  // The first empty line answers the page pause, now that ESC has erased the n, so the listing
  // continues. The second answers the end pause.
  run.keys.lines({"", "", "x"});
  EXPECT_EQ(run.run(), 0);
  const auto& end = run.keys.prompt("That's all.");
  EXPECT_EQ(end.rows[20], "--more--[y]/n?");
  EXPECT_EQ(end.rows[21], "REC 1");
  EXPECT_EQ(end.rows[23], "That's all. Enter to continue.");
}

// 24 records are needed so that the page pause comes before the log is exhausted. Ten scripted
// lines give ten prompts, since a refused answer repeats its own question and does not restart the
// stage.
TEST(Prompts, RedoFromStartAtEachKindOfPrompt) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(24));
  ProgramRun run;
  run.keys.line("a,b");  // drive
  run.keys.line("");
  run.keys.line("\"x\"y");  // file name
  run.keys.line("");
  run.keys.line("a");
  run.keys.line("n,o");  // page pause
  run.keys.line("n");
  run.keys.line("1,2");  // end pause
  run.keys.line("");
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 10u);
  const auto& drive_again = run.keys.after("a,b");
  EXPECT_EQ(drive_again.rows[0], "CALLERS file is on drive:path [D:]? a,b");
  EXPECT_EQ(drive_again.rows[1], "");
  EXPECT_EQ(drive_again.rows[2], "Redo from start");
  EXPECT_EQ(drive_again.rows[3], "CALLERS file is on drive:path [D:]?");
  // The drive question and its repeat use indexes 0 to 3, the name question index 4. A blank row
  // and the message follow, so the repeated name question lands at index 7.
  EXPECT_EQ(run.keys.after("\"x\"y").rows[7], "Name of [CALLERS] file: ?");
  const auto& pause_again = run.keys.after("n,o");
  EXPECT_EQ(pause_again.rows[20], "--more--[y]/n? n,o");
  EXPECT_EQ(pause_again.rows[21], "");
  EXPECT_EQ(pause_again.rows[22], "Redo from start");
  EXPECT_EQ(pause_again.rows[23], "--more--[y]/n?");
  const auto& end_again = run.keys.after("1,2");
  EXPECT_EQ(end_again.rows[23], "That's all. Enter to continue.");
  EXPECT_EQ(end_again.rows[22], "Redo from start");
}

// The script runs out at the prompt after the listed lines. The number in the report identifies
// the stage that was asking: 1000 for start-up, 1200 for the menu, 8000 for the page pause, 8200
// for the end pause and 8400 for the caller search.
TEST(Prompts, EndOfRedirectedInputAtAPromptIsError62AtThatStage) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(30));
  struct Case {
    std::vector<std::string> lines;
    std::string report;
  } cases[] = {
      {{}, "CALLERS file is on drive:path [D:]? Error   62    at line   1000"},
      {{"", ""}, "                   Enter letter to do ==> Error   62    at line   1200"},
      {{"", "", "a"}, "--more--[y]/n? Error   62    at line   8000"},
      {{"", "", "a", ""}, "That's all. Enter to continue.Error   62    at line   8200"},
      {{"", "", "d"}, "         Name of caller to search for ? Error   62    at line   8400"},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    for (const auto& l : c.lines) run.keys.line(l);
    EXPECT_EQ(run.run(), 1) << c.report;
    // The report is printed where the cursor waited, behind the prompt, and then ends its row. It
    // is therefore in the row above the final cursor position.
    const int r = run.screen().row() - 1;
    EXPECT_EQ(run.row(r), c.report);
    EXPECT_EQ(run.screen().col(), 1);
  }
}

// Break does not wait for Enter: the half-typed answer stays on the screen with the mark behind
// it, and the log is closed before the run returns.
TEST(Prompts, BreakEndsTheProgramAtOnceWithStatusZero) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(30));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("a");
  run.keys.type("ye");
  run.keys.key(code::kBreak);
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.row(24), "--more--[y]/n? ye*Break*");
  EXPECT_FALSE(run.state.file.is_open());
}

TEST(Prompts, EndOfRedirectedInputWhilePollingEndsSilently) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(30));
  ProgramRun run;
  open_default(run.keys);
  run.keys.line("a");
  // Two polls find no key, and the third meets the end of the input. The poll comes before its
  // record is printed, so REC 30 and REC 29 appear and REC 28 does not.
  run.keys.idle_polls(2);
  run.keys.polls_end = true;
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.polls, 3);
  EXPECT_EQ(run.row(18), "REC 30");
  EXPECT_EQ(run.row(19), "REC 29");
  EXPECT_EQ(run.row(20), "");
}

TEST(OtherFile, WAsksAgainWithTheDefaultsAndOpensTheNewFile) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(2));
  std::filesystem::create_directory("LOGS");
  dir.write("LOGS/OLD", numbered_log(5));
  ProgramRun run;
  // The drive letter is dropped and backslashes act as path separators, so these answers open
  // LOGS/OLD below the scratch directory.
  run.keys.lines({"c:\\LOGS\\", "OLD", "w"});
  open_default(run.keys);
  run.keys.lines({"a", "", "x"});
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 8u);
  const auto& drive_again = run.keys.after("w");
  EXPECT_EQ(drive_again.rows[0], "CALLERS file is on drive:path [D:]?");
  EXPECT_EQ(drive_again.rows[1], "");
  const auto& end = run.keys.prompt("That's all.");
  // OLD holds five records and CALLERS two, so REC 2 on top shows that empty answers after W mean
  // the original defaults, not the names typed last.
  EXPECT_EQ(end.rows[17], "REC 2");
  EXPECT_EQ(end.rows[18], "REC 1");
}

TEST(ErrorTrap, MissingFileOffersARetryUntilYOrN) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(1));
  ProgramRun run;
  // The empty answer and "maybe" are neither Y nor N, so the retry question comes three times in
  // all. The blank before "yes" is ignored.
  run.keys.lines({"", "NEW", "", "maybe", " yes"});
  open_default(run.keys);
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.keys.prompts.size(), 8u);
  EXPECT_EQ(run.keys.prompt("Enter letter to do ==>").rows[1], kMenuRows[1]);
  const auto& retry = run.keys.after("NEW");
  EXPECT_EQ(retry.rows[2], "");
  EXPECT_EQ(retry.rows[3], "Callers file not found. Retry ? Y/N");
  EXPECT_EQ(retry.col, 37);
  // Each repeat takes two rows, a blank one and the question, so the three questions stand at
  // indexes 3, 5 and 7.
  EXPECT_EQ(run.keys.after("maybe").rows[7], "Callers file not found. Retry ? Y/N");
  // Y runs start-up again from a cleared screen.
  const auto& drive_again = run.keys.after(" yes");
  EXPECT_EQ(drive_again.rows[0], "CALLERS file is on drive:path [D:]?");
  EXPECT_EQ(drive_again.rows[1], "");
}

TEST(ErrorTrap, AnswerNAtTheRetryEndsWithStatusZero) {
  ScratchDir dir;
  ProgramRun run;
  run.keys.lines({"", "NOSUCH", "no"});
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(rows_of(run.screen()), Rows(25));
}

// A failure while the trap itself is asking cannot go back to the trap. It ends the run with
// status 255 and a differently worded message, unlike the status 1 of an ordinary reported error.
TEST(ErrorTrap, EndOfInputAtTheRetryPromptIsAFailureInsideTheTrap) {
  ScratchDir dir;
  ProgramRun run;
  open_default(run.keys);
  EXPECT_EQ(run.run(), 255);
  EXPECT_EQ(run.row(5), "Input past end in 9900");
}

// The one-row report for each failure the host can produce while opening.
TEST(ErrorTrap, OpeningFailuresAreReportedOnOneRow) {
  ScratchDir dir;
  std::filesystem::create_directory("RBBS");
  ::mkfifo("PIPE", 0600);
  dir.write("TEXT", "x");
  // Error 76 covers paths whose directory part is missing or is a plain file, 75 things that exist
  // but are not regular files, and 64 names that are malformed or, at 400 characters together, too
  // long. None of them offers the retry that a missing file gets.
  struct Case {
    std::string drive, name;
    int error;
  } cases[] = {
      {"C:\\NOWHERE\\", "", 76},
      {"", "NOWHERE/CALLERS", 76},
      {"", "TEXT/CALLERS", 76},
      {"C:\\", "RBBS", 75},
      {"C:", "PIPE", 75},
      {"/dev/", "null", 75},
      {"", "C:\\LOGS\\CALLERS", 64},
      {"", "CALL*", 64},
      {"", "A+B", 64},
      {"", "<X>", 64},
      {std::string(200, 'd'), std::string(200, 'n'), 64},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    run.keys.line(c.drive);
    run.keys.line(c.name);
    EXPECT_EQ(run.run(), 1) << c.drive << c.name;
    const std::string report = "Error   " + std::to_string(c.error) + "    at line   1000";
    // The 200-character answers wrap over several rows, so the report has no fixed row and is
    // found from the cursor.
    EXPECT_EQ(run.row(run.screen().row() - 1), report) << c.drive << c.name;
    EXPECT_FALSE(run.state.file.is_open());
  }
}

TEST(ErrorTrap, UnreadableFileIsAnAccessError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(1));
  ::chmod("CALLERS", 0);
  ProgramRun run;
  open_default(run.keys);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.row(3), "Error   75    at line   1000");
}

TEST(ErrorTrap, NoFreeFileDescriptorIsTooManyFiles) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(1));
  ProgramRun run;
  open_default(run.keys);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // dup returns the lowest unused descriptor number, and closing it frees that number again. The
  // limit is one above the highest number allowed, so setting it to this value leaves no
  // descriptor for the log: with 0 to 2 open, it becomes 3.
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit tight = saved;
  // Only the soft limit is lowered, because an unprivileged process can raise that back up to the
  // hard limit.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ::setrlimit(RLIMIT_NOFILE, &tight);
  // The status is kept and checked later so that the limit is restored first; the test framework
  // and the directory cleanup may need descriptors of their own.
  const int status = run.run();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run.row(3), "Error   67    at line   1000");
}

// Listing must need no more than read permission, so opening the log for writing as well would
// break this for an ordinary user.
TEST(ErrorTrap, AReadOnlyFileOpensAndLists) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(2));
  ::chmod("CALLERS", 0444);
  ProgramRun run;
  open_default(run.keys);
  run.keys.lines({"a", "", "x"});
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.prompt("That's all.").rows[17], "REC 2");
}

}  // namespace
}  // namespace callview::testing
