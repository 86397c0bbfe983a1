#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/glyphs.h"
#include "listings/listing_output.h"
#include "reports/calls.h"
#include "reports/data_report.h"
#include "reports/report_buffer.h"

namespace callview {

// The forms the figures of a log can take: a report for the terminal, one JSON object, or one
// page for a browser.
enum class StatsFormat { kText, kJson, kHtml };

using StatsFormatName = FormatName<StatsFormat>;
constexpr std::array<StatsFormatName, 3> kStatsFormats = {{
    {StatsFormat::kText, "text"},
    {StatsFormat::kJson, "json"},
    {StatsFormat::kHtml, "html"},
}};

// What a name (a caller, a file) adds up to.
struct NameFigure {
  std::string name;  // UTF-8, each character as its glyph
  uint64_t calls = 0;
  int64_t seconds = 0;
};
// A bin of a chart and how many fall into it.
struct Bin {
  std::string label;
  uint64_t count = 0;
};
// The calls of one month, YYYY-MM.
struct MonthFigure {
  std::string month;
  uint64_t calls = 0;
  int64_t seconds = 0;
};

// The shape of a log, or of the calls of a range of dates in it. A call is a login record; its
// fields are those of the rows of its records. Texts are UTF-8, each character as its glyph.
struct Stats {
  uint64_t calls = 0;
  uint64_t callers = 0;        // distinct names of callers
  int64_t seconds_online = 0;  // the lengths of the calls added up
  std::string first_call;      // the earliest start, YYYY-MM-DDTHH:MM:SS; empty for none
  std::string last_call;       // the latest
  uint64_t uploads = 0;
  uint64_t downloads = 0;
  uint64_t killed_messages = 0;
  // From the first month with a dated call to the last, every month between them too.
  std::vector<MonthFigure> months;
  std::array<uint64_t, 24> hours{};    // calls by the hour of their start
  std::array<uint64_t, 7> weekdays{};  // calls by the day of their date, Monday first
  std::vector<NameFigure> most_calls;  // the callers with most calls, at most kTopSize
  std::vector<NameFigure> most_time;   // the callers with most time online
  std::vector<Bin> most_uploaded;      // the files uploaded most often
  std::vector<Bin> most_downloaded;
  std::vector<Bin> speeds;  // calls by the bps their baud begins with, slowest first

  static constexpr size_t kTopSize = 10;
};

// The names of the days of the week, Monday first.
constexpr std::array<std::string_view, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// Gathers the figures from the lines of a listing of every record (list all): each record with
// the call it belongs to, as the rows have it. Records of calls outside `dates` do not count.
// Only the tables of callers, files, months and speeds grow, with the names and values found.
//
// With `threads` above 0, that many threads of their own (or as many as can be made) count the
// records in batches while the listing goes on, each into figures of its own, which are added
// up at the end; without, the records are counted as each line comes.
class StatsTally : public ListingOutput {
 public:
  StatsTally(CallTracker& calls, DateRange dates, size_t threads = 0);
  ~StatsTally() override;
  StatsTally(const StatsTally&) = delete;
  StatsTally& operator=(const StatsTally&) = delete;

  Paging print(const ListingLine& line) override;
  void end_pause() override {}
  std::string search_text(std::string_view prompt_text) override {
    (void)prompt_text;
    return {};
  }
  // The figures of a record come with its call.
  bool wants_pairs() const override { return true; }
  // Counts the records given to the threads and ends them.
  void finish();

  // The figures of the records counted so far.
  Stats figures() const;

 private:
  class Counts;
  struct Batches;
  // Counts the record of a line now, on the listing's thread. Apart from print(), which only
  // hands the records on while the threads count.
  __attribute__((noinline)) void count_here(const ListingLine& line);
  // Counts the records of the batch in `slot`, on worker `worker`.
  void count_batch(size_t worker, size_t slot) noexcept;

  CallTracker& calls_;
  DateRange dates_;
  RecordLookFunction look_ = record_look();
  std::unique_ptr<Counts> counts_;    // counted on the listing's thread
  std::unique_ptr<Batches> batches_;  // none when the records are counted as each line comes
};

// One chart of the figures: a bar for each bin.
struct Chart {
  std::string_view id;     // a name of letters and dashes
  std::string_view title;  // what it counts
  std::vector<Bin> bins;
  // Whether it ranks names (callers, files), rather than counting over a scale.
  bool ranking = false;
};
// The charts of the figures, in the order the reports show them: calls and minutes online per
// month, calls by hour and by day of the week, the callers with most calls and with most minutes
// online, the files most uploaded and most downloaded, calls by speed.
std::vector<Chart> charts_of(const Stats& stats);

// The totals of the figures by their names, as the reports for people show them: the hours
// online with one decimal, a start with a blank between its date and its time, or "-" when
// none is known.
struct Total {
  std::string_view name;
  std::string value;
};
std::vector<Total> totals_of(const Stats& stats);

// The writer of the figures in one format.
class StatsWriter {
 public:
  virtual ~StatsWriter() = default;
  StatsWriter() = default;
  StatsWriter(const StatsWriter&) = delete;
  StatsWriter& operator=(const StatsWriter&) = delete;
  // The figures, whole; `range` is the range of dates they cover.
  virtual std::string write(const Stats& stats, const DateRange& range) const = 0;
};

// The writer of `format`; the text shows its characters in `glyphs`.
std::unique_ptr<StatsWriter> stats_writer(StatsFormat format, GlyphSet glyphs);

// The minutes of `seconds`, whole minutes counted.
constexpr int64_t whole_minutes(int64_t seconds) { return seconds / 60; }

}  // namespace callview
