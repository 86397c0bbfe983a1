#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/thread_budget.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "driver/stages.h"
#include "listings/state.h"

namespace callview::testing {

// A display that keeps nothing but what tests ask about.
class MemoryDisplay : public Display {
 public:
  void present(const Screen& screen, Cursor cursor) override {
    (void)screen;
    ++presents;
    cursor_shown = cursor == Cursor::kShown;
  }
  void finish(const Screen& screen) override {
    (void)screen;
    ++finishes;
  }
  void row_scrolled_off(std::span<const uint8_t, 80> row) override {
    scrolled.emplace_back(row.begin(), row.end());
  }

  int presents = 0;
  int finishes = 0;
  bool cursor_shown = false;
  std::vector<std::string> scrolled;
};

// Keeps every row that leaves the screen, by a scroll or a clear, in the order they leave.
class KeepingDisplay : public MemoryDisplay {
 public:
  void row_scrolled_off(std::span<const uint8_t, 80> row) override {
    MemoryDisplay::row_scrolled_off(row);
    gone.emplace_back(row.begin(), row.end());
  }
  void before_clear(const Screen& screen) override {
    for (int r = 1; r <= Screen::kRows; ++r) gone.push_back(screen.row_text(r));
  }
  std::vector<std::string> gone;
};

// Keys from a script, in two queues: what the prompts read, and what the polls of a scan take
// (there a "no key" item makes one poll find nothing). The end of the prompt queue is the end
// of the input; the end of the poll queue is no key waiting, or the end when `polls_end` is set.
class ScriptKeys : public KeySource {
 public:
  void type(std::string_view text) {
    for (char c : text) typed_.push_back(static_cast<unsigned char>(c));
  }
  // A line and Enter.
  void line(std::string_view text) {
    type(text);
    typed_.push_back(code::kEnter);
  }
  // Lines, each with its Enter, one per question.
  void lines(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) line(text);
  }
  void key(int k) { typed_.push_back(k); }
  // Keys for the polls, in order; kNoKey lets one poll find nothing.
  void poll(std::initializer_list<int> keys) { polled_.insert(polled_.end(), keys); }
  void idle_polls(int n) { polled_.insert(polled_.end(), static_cast<size_t>(n), kNoKey); }

  int wait_key() override {
    if (at_line_start_ && screen != nullptr) prompts.push_back(Snapshot::of(*screen, scrolled));
    const int k = take(typed_, kEndOfInput);
    at_line_start_ = k == code::kEnter || k == code::kBreak;
    if (!at_line_start_ && !prompts.empty() && k >= 0 && k < 256)
      prompts.back().answer += static_cast<char>(k);
    return k;
  }
  int poll_key() override {
    ++polls;
    return take(polled_, polls_end ? kEndOfInput : kNoKey);
  }
  // One poll after the other, as a scan that polled for each record would.
  Polls poll_many(int32_t count) override {
    for (int32_t made = 1; made <= count; ++made) {
      const int k = poll_key();
      if (k == code::kEsc || k == kEndOfInput) return {made, k};
    }
    return {count, kNoKey};
  }

  // The screen as each line read found it, when its first key was waited for.
  struct Snapshot {
    std::vector<std::string> rows;  // rows 1 to 25, trailing blanks cut
    int row = 0;
    int col = 0;
    size_t scrolled = 0;  // rows that had scrolled off the top by then
    std::string answer;   // the characters then typed on that line, up to its Enter
    // The text on the cursor's row in front of the cursor: the question being asked.
    std::string question() const;
    static Snapshot of(const Screen& screen, const std::vector<std::string>* scrolled);
  };
  // The screen at the nth line read (1 = the first) whose question holds `text`, such as
  // prompt("That's all.") for the first end pause. A test fails when there is none.
  const Snapshot& prompt(std::string_view text, int nth = 1) const;
  // The screen at the line read right after the nth line answered with exactly `answer`.
  const Snapshot& after(std::string_view answer, int nth = 1) const;
  const Screen* screen = nullptr;
  const std::vector<std::string>* scrolled = nullptr;
  std::vector<Snapshot> prompts;
  int polls = 0;
  bool polls_end = false;

 private:
  static int take(std::deque<int>& keys, int when_empty) {
    if (keys.empty()) return when_empty;
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  std::deque<int> typed_;
  std::deque<int> polled_;
  bool at_line_start_ = true;
};

// The rows of a screen as texts with trailing blanks cut, for comparing with expected rows.
std::vector<std::string> rows_of(const Screen& screen);
// One row, trailing blanks cut.
std::string row_of(const Screen& screen, int row);

// A temporary directory that is the current directory while it lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file of the given bytes.
  void write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path old_cwd_;
};

// Drops `file` from the page cache, where the system lets a program do that, so that the next
// read of it goes to the disk.
void drop_from_page_cache(const std::filesystem::path& file);

// A record of 64 characters: the text padded with blanks (or cut).
std::string record(std::string_view text);
// A callers file from records given as texts.
std::string log_of(std::initializer_list<std::string_view> records);
// A log of `n` records "REC 1" (the oldest) to "REC n", each number followed by `tail`.
std::string numbered_log(int n, std::string_view tail = "");

// The number of threads of this process.
size_t thread_count();
// The number of threads of this process, once it is `count` or a few seconds have passed: the
// kernel lists a thread a moment longer than the join that waited for its end.
size_t threads_once(size_t count);

// The ids of the threads of this process.
std::vector<long> thread_ids();
// The threads of this process but those of `except`, each with the signals from SIGHUP (1) to
// SIGSYS (31) that it leaves open (SIGKILL and SIGSTOP aside: none can block them), in the order
// of their numbers. Once each leaves `open` open or a few seconds have passed: a thread just
// made blocks every signal until it first runs.
std::vector<std::pair<long, std::vector<int>>> open_signals_of_threads(const std::vector<long>& except,
                                                                       const std::vector<int>& open);
// ThreadSanitizer keeps a thread of its own in the process, started with the first other one,
// which blocks every signal: a test that looks at every thread of the process skips under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
// What a thread beside the program's own leaves open: the faults that the kernel, abort() or
// a bad system call send to the thread that caused them, in the order of their numbers.
inline const std::vector<int> kFaultSignals = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// The threads beside the program's own that the tests give a scan and a data report, as on a
// machine of many processors, whatever this one has.
constexpr ThreadBudget kTestThreads{4, 3};

// A whole run of the program with a scripted keyboard and an in-memory screen.
// The members stand in the order they are built in (console uses display and keys).
struct ProgramRun {  // NOLINT(clang-analyzer-optin.performance.Padding): see above
  MemoryDisplay display;
  ScriptKeys keys;
  Console console{display, keys};
  Program program{console};
  State& state = program.state;
  int status = -1;

  ProgramRun() {
    keys.screen = &console.screen();
    keys.scrolled = &display.scrolled;
    state.file.set_readers(kTestThreads.scan_readers);
  }
  // Every row the program wrote up to the k-th line read, scrolled-off rows first, down to the
  // cursor row.
  std::vector<std::string> transcript(size_t k) const;

  // Runs the program until it ends (the script must end it).
  int run();
  const Screen& screen() const { return console.screen(); }
  std::string row(int r) const { return row_of(screen(), r); }
};

}  // namespace callview::testing
