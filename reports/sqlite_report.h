#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/glyphs.h"
#include "callers/callers_file.h"
#include "listings/listing_output.h"
#include "reports/calls.h"
#include "reports/row_spool.h"

struct sqlite3;
struct sqlite3_stmt;

namespace callview {

// The version of the database's tables, in PRAGMA user_version: a change of the tables that a
// query could tell counts it up.
constexpr int kDatabaseVersion = 1;

// A listing as a SQLite database, through the sqlite3 library: the rows of the data reports
// (data_report.h), each in the table `records`, the call of each in `calls` (its login record's
// number the key), the files of the log in `inputs`, and the view `rows` that gives back the
// fields of the CSV rows in their order; numbers as INTEGER, texts as TEXT in UTF-8, a field
// without a value NULL. The tables are documented in callview(1). The rows of calls outside
// `dates` are left out.
//
// The database is one file, written as one transaction with no journal and no syncs: it is a
// new file that takes its name only when complete (output_file.h), so a database cut short is
// never seen, and the one durable write is that file's, before its rename. Failures of the
// library are thrown as OutputLost with its words.
class SqliteReport : public ListingOutput {
 public:
  // Writes into the empty file at `path`.
  SqliteReport(const std::string& path, std::string search_text, CallTracker& calls, DateRange dates);
  ~SqliteReport() override;
  SqliteReport(const SqliteReport&) = delete;
  SqliteReport& operator=(const SqliteReport&) = delete;

  Paging print(const ListingLine& line) override;
  void end_pause() override {}
  std::string search_text(std::string_view prompt_text) override;
  // Every row has the fields of its call.
  bool wants_pairs() const override { return true; }

  // How many of the rows, calls and records, are in the tables so far, out of all of them.
  using Progress = std::function<void(uint64_t done, uint64_t rows)>;
  // Writes the rows, the inputs of the log and the indexes, ends the transaction and closes the
  // database: it is complete. `progress` is told now and then.
  void finish(const std::vector<CallersFile::InputRecords>& inputs, const Progress& progress);

  // The listing ends after `rows` rows.
  void stop_after(uint64_t rows) { most_rows_ = rows; }

  // How many rows were written.
  uint64_t rows() const { return rows_; }

 private:
  // Runs `sql`, statements without values.
  void execute(std::string_view sql);
  // The call of a row, kept once.
  void keep_call(const Call& call);

  sqlite3* db_ = nullptr;
  std::string search_text_;
  CallTracker& calls_;
  DateRange dates_;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  // The glyphs of a row's text, then those of its file.
  std::array<char, size_t{2} * GlyphWriter::kMostBytes * kRecordLength> glyphs_of_row_{};
  std::array<char, kIsoTimeLength> at_of_row_{};  // the time of the record of the row
  // The record of the row, with room to read a record past it.
  alignas(64) RowRecord record_{};
  int32_t last_call_ = 0;  // the login record of the call written last
  uint64_t rows_ = 0;
  uint64_t calls_kept_ = 0;
  uint64_t most_rows_ = UINT64_MAX;
  // The rows, kept until the listing ends (row_spool.h).
  std::unique_ptr<RowSpool> spool_;
};

}  // namespace callview
