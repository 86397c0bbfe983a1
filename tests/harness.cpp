/*
 * Turns what a scripted run leaves behind into texts and numbers that a test can compare. Each
 * time a new input line begins, a snapshot of the screen goes into the list of prompts; the
 * lookups search that list by question or by answer, and the transcript joins a snapshot to the
 * rows that had scrolled off by then. Other helpers build logs from fixed-size records inside a
 * scratch directory. The thread helpers read /proc/self/task, and two of them look again until the
 * state settles or five seconds pass.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "driver/stages.h"

namespace callview::testing {

std::string row_of(const Screen& screen, int row) {
  std::string text = screen.row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> rows_of(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(row_of(screen, r));
  return rows;
}

ScriptKeys::Snapshot ScriptKeys::Snapshot::of(const Screen& screen,
                                              const std::vector<std::string>* scrolled) {
  // Only the number of scrolled rows is kept, since the list itself goes on growing. The answer
  // starts empty and is filled as the keys of that line are taken.
  return {rows_of(screen), screen.row(), screen.col(), scrolled == nullptr ? 0 : scrolled->size(), {}};
}

std::string ScriptKeys::Snapshot::question() const {
  if (row < 1 || static_cast<size_t>(row) > rows.size()) return {};
  const std::string& text = rows[static_cast<size_t>(row) - 1];
  // Columns count from 1, so col - 1 characters stand before the cursor. The row has lost its
  // trailing blanks and can be shorter: with "NAME?" and the cursor in column 7, min(5, 6) keeps
  // all 5.
  return text.substr(0, std::min(text.size(), static_cast<size_t>(std::max(col - 1, 0))));
}

namespace {
const ScriptKeys::Snapshot& missing(const std::string& what) {
  ADD_FAILURE() << "no line was read " << what;
  // Static, because callers get a reference. The failure does not stop the test, so the 25 empty
  // rows let it go on indexing rows.
  static const ScriptKeys::Snapshot none{std::vector<std::string>(25), 1, 1, 0, {}};
  return none;
}
}  // namespace

const ScriptKeys::Snapshot& ScriptKeys::prompt(std::string_view text, int nth) const {
  for (const Snapshot& snap : prompts)
    if (snap.question().find(text) != std::string::npos && --nth == 0) return snap;
  return missing("at a question holding \"" + std::string(text) + "\"");
}

const ScriptKeys::Snapshot& ScriptKeys::after(std::string_view answer, int nth) const {
  // The last prompt is not tried, as no snapshot follows it to return.
  for (size_t i = 0; i + 1 < prompts.size(); ++i)
    if (prompts[i].answer == answer && --nth == 0) return prompts[i + 1];
  return missing("after the answer \"" + std::string(answer) + "\"");
}

ScratchDir::ScratchDir() : old_cwd_(std::filesystem::current_path()) {
  std::string templ = (std::filesystem::temp_directory_path() / "callview-test-XXXXXX").string();
  path_ = ::mkdtemp(templ.data());
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Leave the directory before it is removed. Owner permissions come back first, since a test may
  // have taken them away and removal needs them.
  std::filesystem::current_path(old_cwd_);
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fsync comes first because dirty pages are not dropped by the advice. ASSERT_GE returns from
// the function on failure, which requires it to return void.
void drop_from_page_cache(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// "REC 1" becomes 5 characters and 59 blanks. No line end is added, so in a joined log record n
// starts at byte 64 * (n - 1).
std::string record(std::string_view text) {
  std::string r(text.substr(0, 64));
  r.resize(64, ' ');
  return r;
}

std::string log_of(std::initializer_list<std::string_view> records) {
  std::string log;
  for (std::string_view r : records) log += record(r);
  return log;
}

std::string numbered_log(int n, std::string_view tail) {
  std::string log;
  for (int i = 1; i <= n; ++i) log += record("REC " + std::to_string(i) + std::string(tail));
  return log;
}

size_t thread_count() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

size_t threads_once(size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t now = thread_count();
  while (now != count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = thread_count();
  }
  // After a timeout this is the last count seen, so the caller's comparison shows the real number.
  return now;
}

std::vector<long> thread_ids() {
  std::vector<long> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.push_back(std::stol(task.path().filename().string()));
  }
  return ids;
}

std::vector<std::pair<long, std::vector<int>>> open_signals_of_threads(const std::vector<long>& except,
                                                                       const std::vector<int>& open) {
  const auto look = [&] {
    std::vector<std::pair<long, std::vector<int>>> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const long tid = std::stol(task.path().filename().string());
      if (std::find(except.begin(), except.end(), tid) != except.end()) continue;
      // A thread may end after it was listed; its status then yields no line and it is left out.
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigBlk:")) continue;
        // Signal n is bit n - 1 of the hexadecimal mask: a mask of 4000 blocks only SIGTERM, 15,
        // at bit 14.
        const uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
        std::vector<int> open_now;
        for (int signo = 1; signo <= 31; ++signo) {
          if (signo != SIGKILL && signo != SIGSTOP && (blocked & (uint64_t{1} << (signo - 1))) == 0) {
            open_now.push_back(signo);
          }
        }
        threads.emplace_back(tid, open_now);
      }
    }
    return threads;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto threads = look();
    // With no other threads this is true at once, and the result is empty.
    const bool settled = std::all_of(threads.begin(), threads.end(),
                                     [&](const auto& thread) { return thread.second == open; });
    if (settled || std::chrono::steady_clock::now() >= until) return threads;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> ProgramRun::transcript(size_t k) const {
  const auto& snap = keys.prompts.at(k);
  std::vector<std::string> rows;
  for (size_t i = 0; i < snap.scrolled; ++i) {
    std::string r = display.scrolled[i];
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(r);
  }
  // The cursor row counts from 1, so begin() + row takes that row in too: 3 scrolled rows and the
  // cursor on row 5 give 8 rows.
  rows.insert(rows.end(), snap.rows.begin(), snap.rows.begin() + snap.row);
  return rows;
}

int ProgramRun::run() {
  status = run_program(program);
  return status;
}

}  // namespace callview::testing
