#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_budget.h"
#include "reports/calls.h"
#include "reports/data_report.h"
#include "reports/stats.h"

namespace callview {

// One listing printed for scripts: the letter (A to J), the search text as given (for D, E, F, G
// and I), the paths of the files of the log on this host, oldest first ("-" for standard input),
// the form of the output, the dates of the calls it keeps and the file it is written to.
struct Report {
  char letter = 'A';
  std::string search_text;
  SearchMatch search_match = SearchMatch::kPart;
  std::vector<std::string> paths{"./CALLERS"};
  ReportFormat format = ReportFormat::kText;
  DateRange dates;     // the calls whose rows are printed
  std::string output;  // the file that the report replaces (reports/output_file.h); empty for `out`
  HeaderRow header_row = HeaderRow::kWritten;
  std::optional<uint64_t> max_count;  // the most rows printed, the newest (of the first listing)
  bool follow = false;                // then the calls that the board writes (driver/follow.h)
  // The figures of the log (reports/stats.h) instead of a listing, in that form.
  bool stats = false;
  StatsFormat stats_format = StatsFormat::kText;
};

// The exit statuses of the report, as grep has them.
namespace report_status {
constexpr int kPrinted = 0;    // the listing printed a record, or had no search to fail
constexpr int kNoneFound = 1;  // a listing with a search or a range of dates printed none
constexpr int kTrouble = 2;    // a file that cannot be read, a failure to write
}  // namespace report_status

// Writes the lines that the listing prints through its pager, each character as its glyph, one
// text line each, or its rows as data, to `out` or to the report's output file; failures as one
// line on `errors`. The exit status: one of report_status; a pipe closed early ends the report
// with kPrinted. The threads beside the listing's own are those of `budget`, by default the
// budget of the listing's kind of work. With an output file, an ending signal part way leaves
// the file as it was (driver/output_signals.h). A report that follows its log ends with kPrinted
// on an ending signal or when the reader of `out` goes.
int print_report(const Report& report, int out, std::FILE* errors, std::optional<ThreadBudget> budget = {});

}  // namespace callview
