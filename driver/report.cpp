#include "driver/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/glyphs.h"
#include "console/keys.h"
#include "driver/follow.h"
#include "driver/given_log.h"
#include "driver/letters.h"
#include "driver/output_signals.h"
#include "driver/quoting.h"
#include "driver/stages.h"
#include "listings/frame.h"
#include "reports/calls.h"
#include "reports/data_report.h"
#include "reports/output_file.h"
#include "reports/progress_line.h"
#include "reports/report_buffer.h"
#include "reports/sqlite_report.h"
#include "reports/stats.h"
#include "reports/text_report.h"

namespace callview {

namespace {
// The figures count the records as list all lists them, each with its call.
constexpr char kStatsLetter = 'A';

// A report reads no keyboard: the scan's key polls find no key.
class NoKeyboard : public KeyPoll {
 public:
  KeyText poll_key() override { return {}; }
  int32_t poll_for_esc(int32_t count) override {
    (void)count;
    return 0;
  }
};

// The progress line of a report written to a file, on the terminal of standard error.
class Progress {
 public:
  explicit Progress(int fd) : fd_(fd) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void show(uint64_t done, uint64_t total, std::string_view things) {
    put(line_.update(ProgressLine::Clock::now(), done, total, things));
    // An ending signal clears what stands.
    OutputSignals::progress_on(fd_);
  }
  // The line goes, before a message or at the end.
  void clear() {
    OutputSignals::progress_on(-1);
    put(line_.clear());
  }

 private:
  // A progress line that cannot be written is no failure of the report.
  void put(const std::string& text) const {
    if (!text.empty()) [[maybe_unused]]
      const ssize_t n = ::write(fd_, text.data(), text.size());
  }

  int fd_;
  ProgressLine line_{ProgressLine::Clock::now()};
};

// The key polls of a report whose progress shows: each record the scan looks at is polled once,
// so the polls count the records; the clock is read every few thousand.
class ProgressPolls : public KeyPoll {
 public:
  explicit ProgressPolls(Progress& progress) : progress_(progress) {}
  void set_total(uint64_t records) { total_ = records; }
  KeyText poll_key() override {
    if (++polled_ % kPollsBetweenLooks == 0) progress_.show(polled_, total_, "records");
    return {};
  }
  int32_t poll_for_esc(int32_t count) override {
    polled_ += static_cast<uint64_t>(count);
    progress_.show(polled_, total_, "records");
    return 0;
  }

 private:
  static constexpr uint64_t kPollsBetweenLooks = 4096;
  Progress& progress_;
  uint64_t total_ = 0;
  uint64_t polled_ = 0;
};

// Where a listing goes, and what goes with it.
struct Destination {
  int out = -1;
  std::string database;  // for ReportFormat::kSqlite, where the database is written
  KeyPoll* keys = nullptr;
  ProgressPolls* progress = nullptr;             // the same polls when the progress shows, else none
  std::function<void()> complete = [] {};        // runs once all of it is written
  std::function<void()> before_message = [] {};  // the progress line goes
  SqliteReport::Progress progress_of_rows = [](uint64_t, uint64_t) {};
};

// Whether the file `output` is one of the files of the log, which the report would replace.
bool is_a_file_of(const std::string& output, const std::vector<std::string>& paths) {
  struct stat written {};
  if (::stat(output.c_str(), &written) != 0) return false;
  return std::ranges::any_of(paths, [&](const std::string& path) {
    struct stat read {};
    return path != kStandardInput && ::stat(path.c_str(), &read) == 0 && read.st_dev == written.st_dev &&
           read.st_ino == written.st_ino;
  });
}

// The listing printed to `to`.
int print_listing(const Report& report, const Destination& to, std::FILE* errors, ThreadBudget budget) {
  ReportBuffer buffer(to.out);
  CallTracker calls;
  // The text in the glyphs of the locale, as on the terminal; the data always in UTF-8.
  TextReport text(buffer, glyph_set_of(user_locale()), report.search_text, calls, report.dates);
  std::optional<DataReport> data;
  std::optional<SqliteReport> tables;
  if (report.format == ReportFormat::kSqlite) {
    tables.emplace(to.database, report.search_text, calls, report.dates);
  } else if (report.format != ReportFormat::kText) {
    // With a most, each row is counted as it is written, on this thread.
    data.emplace(buffer, row_writer(report.format), report.search_text, calls, report.dates,
                 report.max_count ? 0 : budget.row_workers, report.header_row);
  }
  if (report.max_count) {
    text.stop_after(*report.max_count);
    if (data) data->stop_after(*report.max_count);
    if (tables) tables->stop_after(*report.max_count);
  }
  ListingOutput& output = tables ? static_cast<ListingOutput&>(*tables)
                          : data ? static_cast<ListingOutput&>(*data)
                                 : text;
  // Writes every row made so far: what was printed before a failure is kept.
  const auto finish = [&] {
    if (data) data->finish();
    buffer.flush();
  };
  State state(output, *to.keys);
  state.search_match = report.search_match;
  state.file.set_readers(budget);
  if (!open_given_log(state.file, report.paths, errors)) return report_status::kTrouble;
  try {
    std::optional<LogFollower> follower;
    if (report.follow) follower.emplace(state);
    say_what_is_not_listed(state.file, errors);
    if (to.progress != nullptr) to.progress->set_total(static_cast<uint64_t>(state.file.record_count()));
    // --max-count 0 lists nothing: not even the scan runs.
    if (report.max_count != uint64_t{0}) listing_letter(report.letter)->listing(state);
    if (follower) follower->hold_signals();
    finish();
    if (tables) tables->finish(state.file.inputs(), to.progress_of_rows);
    if (follower && follower->follows()) {
      // The most rows are those of the first listing: every call that follows is printed whole.
      text.stop_after(UINT64_MAX);
      if (data) data->stop_after(UINT64_MAX);
      follower->follow(listing_letter(report.letter)->listing, to.out, finish, errors);
      return report_status::kPrinted;
    }
    to.complete();
    const uint64_t rows = tables ? tables->rows() : data ? data->rows() : text.rows();
    const bool chosen = !report.search_text.empty() || report.dates.limits();
    return chosen && rows == 0 ? report_status::kNoneFound : report_status::kPrinted;
  } catch (const Failure& failure) {
    finish();
    to.before_message();
    std::fputs(failure_message(state.file, failure).c_str(), errors);
    return report_status::kTrouble;
  }
}

// The figures of every record of the log, printed to `to` once they are all counted.
int print_stats(const Report& report, const Destination& to, std::FILE* errors, ThreadBudget budget) {
  CallTracker calls;
  StatsTally tally(calls, report.dates, budget.row_workers);
  State state(tally, *to.keys);
  state.file.set_readers(budget);
  if (!open_given_log(state.file, report.paths, errors)) return report_status::kTrouble;
  say_what_is_not_listed(state.file, errors);
  if (to.progress != nullptr) to.progress->set_total(static_cast<uint64_t>(state.file.record_count()));
  try {
    listing_letter(kStatsLetter)->listing(state);
    tally.finish();
  } catch (const Failure& failure) {
    to.before_message();
    std::fputs(failure_message(state.file, failure).c_str(), errors);
    return report_status::kTrouble;
  }
  const Stats stats = tally.figures();
  const std::string text =
      stats_writer(report.stats_format, glyph_set_of(user_locale()))->write(stats, report.dates);
  ReportBuffer buffer(to.out);
  buffer.write(text.data(), text.size());
  to.complete();
  return report.dates.limits() && stats.calls == 0 ? report_status::kNoneFound : report_status::kPrinted;
}

// The report asked for, printed to `to`.
int print_chosen(const Report& report, const Destination& to, std::FILE* errors, ThreadBudget budget) {
  return report.stats ? print_stats(report, to, errors, budget) : print_listing(report, to, errors, budget);
}

}  // namespace

int print_report(const Report& report, int out, std::FILE* errors, std::optional<ThreadBudget> given_budget) {
  const char letter = report.stats ? kStatsLetter : report.letter;
  const ThreadBudget budget = given_budget.value_or(thread_budget(listing_letter(letter)->work));
  if (report.output.empty()) {
    try {
      NoKeyboard keys;
      Destination to;
      to.out = out;
      to.keys = &keys;
      return print_chosen(report, to, errors, budget);
    } catch (const OutputLost& lost) {
      // A reader that stops early (| head) is the end of the report, not trouble.
      if (lost.error == EPIPE) return report_status::kPrinted;
      std::fprintf(errors, "callview: %s\n", output_lost_message(lost).c_str());
      return report_status::kTrouble;
    }
  }
  const std::string name = quoted(report.output, Quotes::kWhenNeeded);
  if (is_a_file_of(report.output, report.paths)) {
    std::fprintf(errors, "callview: --output %s is a file of the log, which is only read\n", name.c_str());
    return report_status::kTrouble;
  }
  // Declared first, so that the new file is gone before the handlers are.
  OutputSignals signals;
  // Only where someone watches: standard error a terminal.
  std::optional<Progress> progress;
  if (::isatty(::fileno(errors)) == 1) progress.emplace(::fileno(errors));
  try {
    std::optional<OutputFile> file;
    {
      const OutputSignals::Held held;
      file.emplace(report.output);
      signals.watch(file->writing_path());
    }
    if (report.format == ReportFormat::kSqlite && !file->replaces()) {
      std::fprintf(errors, "callview: %s: a database is written only to a regular file\n", name.c_str());
      return report_status::kTrouble;
    }
    NoKeyboard no_progress;
    std::optional<ProgressPolls> polls;
    if (progress) polls.emplace(*progress);
    Destination to;
    to.out = file->fd();
    to.database = file->writing_path();
    to.keys = polls ? static_cast<KeyPoll*>(&*polls) : &no_progress;
    to.progress = polls ? &*polls : nullptr;
    to.complete = [&] {
      const OutputSignals::Held held;
      file->complete();
      signals.watch({});
    };
    if (progress) {
      to.before_message = [&] { progress->clear(); };
      to.progress_of_rows = [&](uint64_t done, uint64_t total) { progress->show(done, total, "rows"); };
    }
    const int status = print_chosen(report, to, errors, budget);
    if (progress) progress->clear();
    return status;
  } catch (const OutputLost& lost) {
    if (progress) progress->clear();
    std::fprintf(errors, "callview: %s: %s\n", name.c_str(), cause_of(lost).c_str());
    return report_status::kTrouble;
  }
}

}  // namespace callview
