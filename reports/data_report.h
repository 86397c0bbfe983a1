#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "listings/listing_output.h"
#include "reports/calls.h"
#include "reports/report_buffer.h"
#include "reports/row_writer.h"

namespace callview {

// The forms a report can take: the lines of the listing as text, or one row per listed record
// as CSV, JSON Lines or tab-separated values, or a database of its rows and calls
// (sqlite_report.h).
enum class ReportFormat { kText, kCsv, kJson, kTsv, kSqlite };

// A form of a report by the name that --format takes.
template <class Format>
struct FormatName {
  Format format;
  std::string_view name;
};
// Each form by its name, in the order the usage text names them.
using ReportFormatName = FormatName<ReportFormat>;
constexpr std::array<ReportFormatName, 5> kReportFormats = {{
    {ReportFormat::kText, "text"},
    {ReportFormat::kCsv, "csv"},
    {ReportFormat::kJson, "json"},
    {ReportFormat::kTsv, "tsv"},
    {ReportFormat::kSqlite, "sqlite"},
}};

// Whether the rows of `format` start with a row of the column names (the header row of csv and
// tsv), which a
// report can leave out.
bool has_header_row(ReportFormat format);
enum class HeaderRow { kWritten, kLeftOut };

// The writer of the rows of a data format written as bytes (kCsv, kJson, kTsv).
std::unique_ptr<RowWriter> row_writer(ReportFormat format);

// A listing as data: one row for each of its own lines, in its order, as `writer` writes them;
// the lines of a group header are no rows (their call is in every row). The rows of calls
// outside `dates` are left out; so is the header row of the format, with HeaderRow::kLeftOut.
//
// With `threads` above 0, that many threads of their own (or as many as can be made) turn the
// records into rows, in batches, while the listing goes on; the rows are written in their order
// on the listing's thread. Without, the rows are written as each line comes.
class DataReport : public ListingOutput {
 public:
  DataReport(ReportBuffer& out, std::unique_ptr<RowWriter> writer, std::string search_text,
             CallTracker& calls, DateRange dates, size_t threads = 0,
             HeaderRow header_row = HeaderRow::kWritten);
  ~DataReport() override;
  DataReport(const DataReport&) = delete;
  DataReport& operator=(const DataReport&) = delete;

  Paging print(const ListingLine& line) override;
  void end_pause() override {}
  std::string search_text(std::string_view prompt_text) override;
  // Every row has the fields of its call.
  bool wants_pairs() const override { return true; }
  // A scan that finds nothing for a while: the rows found before it reach the reader now.
  void write_waiting() override;
  // Writes every row not written yet and ends the threads.
  void finish();

  // How many rows were written.
  uint64_t rows() const { return rows_; }
  // The listing ends once `rows` rows were written; only for rows written as each line comes
  // (no threads), which know at once whether a line gave a row.
  void stop_after(uint64_t rows) { most_rows_ = rows; }

 private:
  struct Batches;
  // The row of a line, written now.
  // Whether it was a row.
  bool print_here(const ListingLine& line);
  // Turns the records of the batch in `slot` into rows, on worker `worker`.
  void make_rows(size_t worker, size_t slot) noexcept;
  // Writes the rows made of the batch in `slot`.
  void write_rows(size_t slot);

  ReportBuffer& out_;
  std::string search_text_;
  CallTracker& calls_;
  DateRange dates_;
  std::unique_ptr<RowWriter> writer_;
  // The record of the row, with room to read a record past it.
  alignas(64) RowRecord record_{};
  uint64_t rows_ = 0;
  uint64_t most_rows_ = UINT64_MAX;
  int32_t call_of_kept_ = -1;  // the login record of the call whose rows kept_ tells of
  bool kept_ = true;
  std::unique_ptr<Batches> batches_;  // none when the rows are written as each line comes
};

}  // namespace callview
