// The report mode: one listing as text lines, the same lines as the pager prints on the screen;
// each character as its glyph; the failures it names.
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/failure.h"
#include "base/glyphs.h"
#include "driver/command_line.h"
#include "driver/report.h"
#include "tests/failing_reads.h"
#include "tests/harness.h"
#include "tools/callers_generator.h"

namespace callview::testing {
namespace {

using Lines = std::vector<std::string>;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Lines split_lines(const std::string& text) {
  Lines lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  EXPECT_TRUE(line.empty()) << "the output ends without a line end";
  return lines;
}

struct ReportOutput {
  int status = -1;
  std::string out;
  std::string errors;
};

Report report_for(char letter, const std::string& search, const std::string& path) {
  Report report;
  report.letter = letter;
  report.search_text = search;
  report.paths = {path};
  return report;
}

// The report of `letter` over ./CALLERS (or `path`), in the locale `locale`.
ReportOutput report_of(char letter, const std::string& search = {}, const std::string& path = "CALLERS",
                       const char* locale = "C.UTF-8") {
  ::setenv("LC_ALL", locale, 1);
  const int out = ::open("report.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::FILE* errors = std::fopen("report.err", "w");
  ReportOutput result;
  result.status = print_report(report_for(upper_cased(std::string(1, letter))[0], search, path), out, errors);
  ::close(out);
  std::fclose(errors);
  result.out = read_all("report.out");
  result.errors = read_all("report.err");
  return result;
}

// A row of the screen as the report writes it: each code as its glyph, trailing blanks cut.
std::string as_glyphs(const std::string& row) {
  std::string text;
  for (char c : row) text += glyph_utf8(static_cast<uint8_t>(c));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The lines that one listing, run first after start-up on ./CALLERS with every page pause
// answered Y, printed on the screen: the rows between the menu answer (or the search prompt)
// and the end pause, without the page pauses.
Lines interactive_lines(const std::string& letter, const std::string& typed_search) {
  ProgramRun run;
  run.keys.lines({"", "", letter});
  if (!typed_search.empty()) run.keys.line(typed_search);
  // Far more answers than pauses: what is left goes to the end pause and the menu.
  for (int i = 0; i < 400; ++i) run.keys.line("y");
  run.keys.line("x");
  EXPECT_EQ(run.run(), 0);
  size_t end_pause = run.keys.prompts.size();
  for (size_t k = 0; k < run.keys.prompts.size(); ++k) {
    const auto& snap = run.keys.prompts[k];
    if (snap.rows[static_cast<size_t>(snap.row - 1)].starts_with("That's all. Enter to continue.")) {
      end_pause = k;
      break;
    }
  }
  EXPECT_LT(end_pause, run.keys.prompts.size()) << "no end pause for " << letter;
  Lines rows = run.transcript(end_pause);
  size_t first = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    if (row.find("Enter letter to do ==>") != std::string::npos) first = i + 1;
    // The search prompt writes over the menu prompt row; its answer row and an empty line follow.
    if (row.find("to search for ? ") != std::string::npos) first = i + 2;
  }
  Lines lines;
  // The end pause's empty line and its prompt row close the transcript.
  for (size_t i = first; i + 2 < rows.size(); ++i) {
    if (rows[i] == "--more--[y]/n? y") continue;
    lines.push_back(as_glyphs(rows[i]));
  }
  return lines;
}

std::string generated_log(uint64_t seed, uint64_t records) {
  tools::CallersGenerator generator(seed, records);
  std::string log;
  std::string call(tools::CallersGenerator::kMaxCallRecords * tools::kRecordLength, ' ');
  while (const size_t n = generator.next_call(call.data())) log.append(call.data(), n * tools::kRecordLength);
  return log;
}

// A log of odd cases: records above the newest login, a login without a brace record, a
// record that is login, brace and upload at once, codes above 127, a lower-case marker.
std::string odd_log() {
  return log_of({
      "  OLD.ZIP >> uploaded  before any login",
      "  Downloaded OLD.ZIP",
      "MARY \x8E\x99 KING on at 06-22-86, 07:11:19, 1200 BAUD,N,8,1",
      "  } Msgs read 0 left 1  Files up 1 dn 0       On for    0:06:39",
      "  R\xC9SUM\xC9.TXT >> uploaded  06-22-86 07:17",
      "X on at 06-23-86, 08:00:00, 300 BAUD } >> uploaded Downloaded",
      "  downloaded lower.zip",
      "  Killed Msg # 12",
      "PAUL PARKER on at 06-24-86, 09:10:11, 9600 BAUD,N,8,1",
      "  Downloaded R\xC9SUM\xC9.TXT      06-24-86 09:12",
      "\xB0\xB1\xB2\xDB\xFF",
  });
}

struct Letter {
  const char* letter;
  const char* typed;  // the codes typed at the search prompt
};

// The glyphs of typed codes in UTF-8: what a command line holds for them.
std::string utf8_of(std::string_view codes) {
  std::string text;
  for (char c : codes) text += glyph_utf8(static_cast<uint8_t>(c));
  return text;
}

// The report of `callview --list LETTER [--search TEXT]` over ./CALLERS, in a UTF-8 locale.
ReportOutput command_line_report(const std::string& letter, const std::string& search) {
  std::vector<std::string> args = {"callview", "--list", letter};
  if (!search.empty()) args.insert(args.end(), {"--search", search});
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const CommandLine command = parse_command_line(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(command.mistake, "");
  return report_of(command.report.letter, command.report.search_text);
}

void expect_same_lines(const std::string& log, std::initializer_list<Letter> letters) {
  ScratchDir dir;
  dir.write("CALLERS", log);
  for (const Letter& l : letters) {
    const Lines screen = interactive_lines(l.letter, l.typed);
    const ReportOutput report = command_line_report(l.letter, utf8_of(l.typed));
    // A search that finds nothing ends with status 1, as grep does.
    EXPECT_EQ(report.status, screen.empty() && *l.typed != '\0' ? 1 : 0) << l.letter;
    EXPECT_EQ(report.errors, "") << l.letter;
    EXPECT_EQ(split_lines(report.out), screen) << "letter " << l.letter << " search " << l.typed;
  }
}

TEST(Report, TheSampleLogGivesTheLinesOfTheScreenForEveryLetter) {
  std::ifstream in(CALLVIEW_SAMPLE_LOG, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(log.size(), 400u * 64);
  expect_same_lines(log, {
                             {"A", ""},
                             {"b", ""},
                             {"C", ""},
                             {"D", "susan king"},
                             {"d", "  SUSAN KING  "},
                             {"I", "\"susan king"},
                             {"E", "KING"},
                             {"f", "PKZ110.EXE"},
                             {"G", "zmodem"},
                             {"H", ""},
                             {"I", "06-24-86"},
                             {"J", ""},
                         });
}

TEST(Report, AGeneratedLogGivesTheLinesOfTheScreen) {
  expect_same_lines(generated_log(7, 1500), {
                                                {"A", ""},
                                                {"B", ""},
                                                {"E", "JOHNSON"},
                                                {"G", ".ZIP"},
                                                {"H", ""},
                                                {"I", "SMITH"},
                                                {"J", ""},
                                            });
}

TEST(Report, OddRecordsGiveTheLinesOfTheScreen) {
  expect_same_lines(odd_log(), {
                                   {"A", ""},
                                   {"B", ""},
                                   {"C", ""},
                                   {"D", "x on"},
                                   {"F", "r\xC9sum"},
                                   {"G", "\", 0\""},
                                   {"H", ""},
                                   {"I", "\" KING \""},
                                   {"I", "mary \x8E\x99"},
                                   {"F", "\"r\xC9sum\xC9.txt\"  "},
                                   {"J", ""},
                               });
}

TEST(Report, AnEmptyLogPrintsNothing) {
  ScratchDir dir;
  dir.write("CALLERS", "");
  for (char letter : std::string("ABCHJ")) {
    const ReportOutput report = report_of(letter);
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.out, "");
  }
}

// Every code shows as its glyph: nothing acts as a control, and without a UTF-8 locale the
// terminal's ASCII stand-ins are used.
TEST(Report, EveryCodeIsItsGlyph) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  const std::string record_text = std::string("\x01\x07\x0D\x1B[2J\x7F", 8) + std::string(1, '\0') +
                                  "\xB3\xE1\xFF" + std::string("A\0 \0", 4);
  ScratchDir dir;
  dir.write("CALLERS", record(record_text));
  const char* glyphs = "\u263A\u2022\u266A\u2190[2J\u2302 \u2502\u00DF\u00A0A";
  const char* ascii = "????[2J? ?? A";
  // A UTF-8 locale counts as one by its name also where it is not installed.
  for (const Case& c :
       {Case{"C.UTF-8", glyphs}, Case{"en_US.UTF-8", glyphs}, Case{"xx_YY.utf8@euro", glyphs},
        Case{"C", ascii}, Case{"POSIX", ascii}, Case{"de_DE.ISO-8859-1", ascii}, Case{"xx_YY", ascii}}) {
    const ReportOutput report = report_of('A', {}, "CALLERS", c.locale);
    EXPECT_EQ(report.out, std::string(c.expected) + "\n") << c.locale;
  }
}

TEST(Report, TheFileIsAHostPathTakenAsItStands) {
  ScratchDir dir;
  dir.write("C:\\LOG;1", record("PLAIN"));
  const ReportOutput report = report_of('A', {}, "C:\\LOG;1");
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, "PLAIN\n");
}

TEST(Report, FailuresNameTheFileTheReasonAndTheErrorNumber) {
  ScratchDir dir;
  ::mkdir("adir", 0755);
  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {
           Case{"missing", "callview: missing: No such file or directory (error 53, File not found)\n"},
           Case{"nodir/CALLERS",
                "callview: nodir/CALLERS: No such file or directory (error 76, Path not found)\n"},
           Case{"adir", "callview: adir: Is a directory (error 75, Path/File access error)\n"},
           Case{"/dev/null", "callview: /dev/null: not a regular file (error 75, Path/File access error)\n"},
       }) {
    const ReportOutput report = report_of('A', {}, c.path);
    EXPECT_EQ(report.status, 2) << c.path;
    EXPECT_EQ(report.out, "") << c.path;
    EXPECT_EQ(report.errors, c.message);
  }
}

TEST(Report, AReadThatFailsKeepsWhatWasPrintedBefore) {
  ScratchDir dir;
  const int count = 40000;
  // One call, whose login record is the newest: a row needs no other record than its own.
  dir.write("CALLERS", numbered_log(count - 1) + record("A CALLER on at 01-01-86"));
  // The line of record n in each form, or (JSON) how it starts.
  struct Form {
    ReportFormat format;
    std::string (*line_of)(int);
  };
  const Form forms[] = {
      {ReportFormat::kText, [](int n) { return "REC " + std::to_string(n); }},
      {ReportFormat::kJson,
       [](int n) {
         const std::string number = std::to_string(n);
         return R"({"record":)" + number + R"(,"kind":"other","text":"REC )" + number +
                R"(","file":null,"caller":"A CALLER",)";
       }},
  };
  size_t text_lines = 0;
  for (const Form& form : forms) {
    Report report = report_for('A', "", "CALLERS");
    report.format = form.format;
    int status = -1;
    {
      // The oldest records cannot be read.
      const FailingReads failing([](off_t offset) { return offset < off_t{100} * 64 ? EIO : 0; });
      const int out = ::open("report.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      std::FILE* errors = std::fopen("report.err", "w");
      status = print_report(report, out, errors);
      ::close(out);
      std::fclose(errors);
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_all("report.err"), "callview: CALLERS: Input/output error (error 57, Device I/O error)\n");
    // However much was read before the failure, what was printed is the newest records in order,
    // in every form the same records.
    const Lines lines = split_lines(read_all("report.out"));
    EXPECT_LT(lines.size(), static_cast<size_t>(count));
    ASSERT_FALSE(lines.empty());
    if (form.format == ReportFormat::kText) text_lines = lines.size();
    EXPECT_EQ(lines.size(), text_lines);
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string line = form.line_of(count - static_cast<int>(i));
      ASSERT_TRUE(form.format == ReportFormat::kText ? lines[i] == line : lines[i].starts_with(line))
          << lines[i];
    }
  }
}

// A follow that meets a read that fails ends with the failure's message and status 2, after the
// rows printed before it.
TEST(Report, AReadThatFailsWhileFollowingEndsTheReportWithItsMessage) {
  ScratchDir dir;
  const std::string first = record("  Read msgs 1-2") + record("A CALLER on at 01-01-86");
  dir.write("CALLERS", first);
  Report report = report_for('A', "", "CALLERS");
  report.follow = true;
  int status = -1;
  {
    // Once the board has written more, the log cannot be read.
    const FailingReads failing(
        [&](off_t /*offset*/) { return std::filesystem::file_size("CALLERS") > first.size() ? EIO : 0; });
    const int out = ::open("report.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::FILE* errors = std::fopen("report.err", "w");
    std::thread board([] {
      // Once the first listing is out, the board writes a call.
      while (read_all("report.out").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ofstream("CALLERS", std::ios::binary | std::ios::app)
          << record("  Read msgs 3-4") + record("ANOTHER CALLER on at 01-02-86");
    });
    status = print_report(report, out, errors);
    board.join();
    ::close(out);
    std::fclose(errors);
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(read_all("report.err"), "callview: CALLERS: Input/output error (error 57, Device I/O error)\n");
  EXPECT_EQ(read_all("report.out"), "A CALLER on at 01-01-86\n  Read msgs 1-2\n");
}

// A line found goes out while the scan reads on through records that give none.
TEST(Report, ALineFoundIsWrittenBeforeTheScanGoesFarOn) {
  ScratchDir dir;
  const int count = 200000;
  std::string log;
  for (int i = 1; i <= count - 2; ++i) log += record("  Read msgs 1-2");
  log += record("  NEW.ZIP >> uploaded") + record("A CALLER on at 01-01-86");
  dir.write("CALLERS", log);
  // The size of the output when a read first reached below the middle of the log.
  off_t out_size_then = -1;
  ReportOutput report;
  {
    const FailingReads watching([&](off_t offset) {
      struct stat st {};
      if (offset < off_t{count / 2} * 64 && out_size_then < 0) {
        out_size_then = ::stat("report.out", &st) == 0 ? st.st_size : 0;
      }
      return 0;
    });
    report = report_of('B');
  }
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, "A CALLER on at 01-01-86\n\n  NEW.ZIP >> uploaded\n");  // header: login, no brace
  EXPECT_EQ(out_size_then, static_cast<off_t>(report.out.size()));
}

// A failure to write is said as the interactive program says it; a reader gone away is no failure.
// Either way no thread of the report outlives it.
TEST(Report, FailuresToWriteAreTheOutputsAndAClosedPipeIsNone) {
  ScratchDir dir;
  dir.write("CALLERS", numbered_log(20000, " on at"));
  struct Case {
    int out;
    int status;
    const char* message;
  };
  // As the program's entry does: a write to a pipe without reader fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Counted after a first report: a thread that a sanitizer starts with the first thread made
  // is there from then on.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Report first = report_for('A', "", "CALLERS");
  first.format = ReportFormat::kJson;
  EXPECT_EQ(print_report(first, null, stderr, kTestThreads), 0);
  ::close(null);
  const size_t threads = thread_count();
  for (const ReportFormat format :
       {ReportFormat::kText, ReportFormat::kCsv, ReportFormat::kJson, ReportFormat::kTsv}) {
    for (const Case& c : {
             Case{full, 2, "callview: error writing to standard output: No space left on device\n"},
             Case{pipe_ends[1], 0, ""},
         }) {
      std::FILE* errors = std::fopen("report.err", "w");
      Report report = report_for('A', "", "CALLERS");
      report.format = format;
      EXPECT_EQ(print_report(report, c.out, errors, kTestThreads), c.status);
      std::fclose(errors);
      EXPECT_EQ(read_all("report.err"), c.message);
      EXPECT_EQ(threads_once(threads), threads);
    }
  }
  ::close(full);
  ::close(pipe_ends[1]);
}

// The processors this thread may run on, and on one of them alone while it lives.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof allowed_, &allowed_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof allowed_, &allowed_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t allowed_{};
};

// A long log of odd and ordinary calls: escapes, glyphs above 127, records above every login.
std::string long_odd_log() {
  std::string log = odd_log();
  for (uint64_t seed = 1; seed <= 4; ++seed) log += generated_log(seed, 9000) + odd_log();
  return log;
}

// The report over ./CALLERS into report.out, with the threads of `budget`.
ReportOutput report_with(const Report& report, ThreadBudget budget) {
  const int out = ::open("report.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ReportOutput result;
  result.status = print_report(report, out, stderr, budget);
  ::close(out);
  result.out = read_all("report.out");
  return result;
}

// The same report with threads beside the listing, and on its thread alone, as on a single
// processor.
std::pair<ReportOutput, ReportOutput> report_on_many_and_one(const Report& report) {
  const ReportOutput many = report_with(report, kTestThreads);
  const OneProcessor alone;
  return {many, report_with(report, thread_budget())};
}

// The rows of data come out the same, byte for byte, whether they are made beside the listing
// or on its thread alone (as on a single processor), for every listing, with and without dates.
TEST(Report, RowsAreTheSameOnOneProcessorAndOnMany) {
  ScratchDir dir;
  dir.write("CALLERS", long_odd_log());
  struct Case {
    char letter;
    const char* search;
    const char* since;
  };
  const Case cases[] = {{'A', "", ""},      {'A', "", "1987-01-01"}, {'B', "", ""},     {'C', "", ""},
                        {'D', "SMITH", ""}, {'E', "ZIP", ""},        {'F', ".ZIP", ""}, {'G', "EXE", ""},
                        {'H', "", ""},      {'H', "", "2100-01-01"}, {'I', "KING", ""}, {'J', "", ""}};
  for (const ReportFormat format : {ReportFormat::kCsv, ReportFormat::kJson, ReportFormat::kTsv}) {
    for (const Case& c : cases) {
      Report report = report_for(c.letter, c.search, "CALLERS");
      report.format = format;
      report.dates.since = c.since;
      const auto [many, one] = report_on_many_and_one(report);
      EXPECT_EQ(many.status, one.status) << c.letter;
      EXPECT_TRUE(many.out == one.out) << c.letter << " " << c.since << ": the rows differ";
    }
  }
  // Enough rows for many batches of whatever size.
  Report all = report_for('A', "", "CALLERS");
  all.format = ReportFormat::kCsv;
  const int out = ::open("report.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_EQ(print_report(all, out, stderr), 0);
  ::close(out);
  EXPECT_GT(split_lines(read_all("report.out")).size(), size_t{36000});
}

// The figures come out the same whether the records are counted beside the listing, each
// thread adding up its own, or on its thread alone: the totals, the months, the top tens with
// their ties broken by name, with and without dates, and none in a range of no calls.
TEST(Report, FiguresAreTheSameOnOneProcessorAndOnMany) {
  ScratchDir dir;
  dir.write("CALLERS", long_odd_log());
  struct Case {
    const char* since;
    const char* until;
    int status;
  };
  const Case cases[] = {{"", "", 0}, {"1987-01-01", "", 0}, {"", "1986-12-31", 0}, {"2100-01-01", "", 1}};
  for (const StatsFormat format : {StatsFormat::kJson, StatsFormat::kText}) {
    for (const Case& c : cases) {
      Report report = report_for('A', "", "CALLERS");
      report.stats = true;
      report.stats_format = format;
      report.dates = {c.since, c.until};
      const auto [many, one] = report_on_many_and_one(report);
      EXPECT_EQ(many.status, c.status) << c.since << " " << c.until;
      EXPECT_EQ(one.status, c.status) << c.since << " " << c.until;
      EXPECT_EQ(many.out, one.out) << c.since << " " << c.until;
      EXPECT_FALSE(many.out.empty());
    }
  }
}

// While a report's rows are made beside the listing, the signals of the program reach its own
// thread alone, but for the faults, which stay open on every thread; a reader that goes away in the middle of
// the rows ends the report with status 0, the rows it read being the first of the whole report; no thread
// outlives the report.
TEST(Report, ThreadsBesideAReportBlockEverySignalButTheFaultsAndEndWithIt) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer keeps a thread of its own";
  ScratchDir dir;
  dir.write("CALLERS", long_odd_log());
  Report report = report_for('A', "", "CALLERS");
  report.format = ReportFormat::kJson;
  {
    const int out = ::open("whole.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(print_report(report, out, stderr), 0);
    ::close(out);
  }
  const std::string whole = read_all("whole.out");
  std::signal(SIGPIPE, SIG_IGN);
  const size_t threads = thread_count();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // The threads there before, this one and a sanitizer's among them, and the report's own.
  std::vector<long> there = thread_ids();
  std::atomic<long> report_thread{0};
  int status = -1;
  std::thread reporting([&] {
    report_thread = ::syscall(SYS_gettid);
    status = print_report(report, pipe_ends[1], stderr, kTestThreads);
  });
  // Part of the rows, read while the report waits to write the rest.
  std::string first(whole.size() / 3, '\0');
  size_t got = 0;
  while (got < first.size()) {
    const ssize_t n = ::read(pipe_ends[0], first.data() + got, first.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  there.push_back(report_thread);
  for (const auto& [tid, open] : open_signals_of_threads(there, kFaultSignals)) {
    EXPECT_EQ(open, kFaultSignals) << "thread " << tid;
  }
  ::close(pipe_ends[0]);
  reporting.join();
  ::close(pipe_ends[1]);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(whole.starts_with(first));
  EXPECT_EQ(threads_once(threads), threads);
}

}  // namespace
}  // namespace callview::testing
