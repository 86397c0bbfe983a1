#include "reports/sqlite_report.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/failure.h"

namespace callview {

namespace {
// The tables and the view. A call's fields are those of the data rows; `seconds` is their
// length_seconds. The view gives the rows in the report's order, newest record first.
constexpr std::string_view kTables = R"sql(
CREATE TABLE inputs (
  position INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  first INTEGER,
  last INTEGER
);
CREATE TABLE calls (
  call INTEGER PRIMARY KEY,
  caller TEXT,
  date TEXT,
  time TEXT,
  length TEXT,
  baud TEXT,
  iso_date TEXT,
  bps INTEGER,
  start TEXT,
  "end" TEXT,
  seconds INTEGER
);
CREATE TABLE records (
  record INTEGER PRIMARY KEY,
  call INTEGER REFERENCES calls (call),
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  file TEXT,
  at TEXT
);
CREATE VIEW rows AS
  SELECT records.record, records.kind, records.text, records.file, calls.caller, calls.date,
         calls.time, calls.length, calls.baud, calls.iso_date, calls.seconds AS length_seconds,
         records.call, calls.start, calls."end", calls.bps, records.at
  FROM records LEFT JOIN calls ON calls.call = records.call
  ORDER BY records.record DESC;
)sql";

// The indexes of the usual questions, made once the rows are in: one sort each instead of an
// update of each index for every row.
constexpr std::string_view kIndexes = R"sql(
CREATE INDEX calls_by_caller ON calls (caller);
CREATE INDEX calls_by_start ON calls (start);
CREATE INDEX records_by_call ON records (call);
CREATE INDEX records_by_file ON records (file);
)sql";

// The file is new and takes its name only when complete: a rollback journal and syncs would
// guard a database that nobody sees before it is whole. The cache is bounded, and only this
// process opens the file.
constexpr std::string_view kSettings = R"sql(
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
PRAGMA locking_mode = EXCLUSIVE;
PRAGMA cache_size = -16384;
)sql";

[[noreturn]] void lost(sqlite3* db) {
  const int system_error = db == nullptr ? 0 : sqlite3_system_errno(db);
  throw OutputLost{system_error != 0 ? system_error : EIO,
                   db == nullptr ? std::string("cannot open the database") : std::string(sqlite3_errmsg(db))};
}
}  // namespace

SqliteReport::Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                         nullptr) != SQLITE_OK) {
    lost(db);
  }
}

SqliteReport::Statement::~Statement() { sqlite3_finalize(statement_); }

void SqliteReport::Statement::text(int column, std::string_view value) {
  // The text stays where it is until the statement has run.
  const int result = value.empty() ? sqlite3_bind_null(statement_, column)
                                   : sqlite3_bind_text(statement_, column, value.data(),
                                                       static_cast<int>(value.size()), SQLITE_STATIC);
  if (result != SQLITE_OK) lost(db_);
}

void SqliteReport::Statement::number(int column, std::optional<int64_t> value) {
  const int result =
      value ? sqlite3_bind_int64(statement_, column, *value) : sqlite3_bind_null(statement_, column);
  if (result != SQLITE_OK) lost(db_);
}

void SqliteReport::Statement::run() {
  if (sqlite3_step(statement_) != SQLITE_DONE) lost(db_);
  if (sqlite3_reset(statement_) != SQLITE_OK) lost(db_);
}

SqliteReport::SqliteReport(const std::string& path, std::string search_text, CallTracker& calls,
                           DateRange dates)
    : search_text_(std::move(search_text)), calls_(calls), dates_(std::move(dates)) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A handle comes back also when the open fails, with the words of the failure.
    lost(db_);
  }
  execute(kSettings);
  execute("BEGIN");
  execute(kTables);
  execute("PRAGMA user_version = " + std::to_string(kDatabaseVersion));
  insert_call_.emplace(db_, "INSERT OR IGNORE INTO calls VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert_record_.emplace(db_, "INSERT INTO records VALUES (?, ?, ?, ?, ?, ?)");
}

SqliteReport::~SqliteReport() {
  // The statements end before the database closes; a database left unfinished goes with the
  // new file.
  insert_call_.reset();
  insert_record_.reset();
  sqlite3_close(db_);
}

void SqliteReport::execute(std::string_view sql) {
  const std::string statements(sql);
  if (sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) lost(db_);
}

std::string SqliteReport::search_text(std::string_view prompt_text) {
  (void)prompt_text;
  return search_text_;
}

Paging SqliteReport::print(const ListingLine& line) {
  const std::optional<LineRow> row = follow_row(line, calls_, record_, '"');
  if (!row || !dates_.keeps(*row->call)) return Paging::kGoOn;
  const Call& call = *row->call;
  if (call.login != 0 && call.login != last_call_) write_call(call);
  Statement& insert = *insert_record_;
  insert.number(1, line.record);
  insert.number(2, call.login != 0 ? std::optional<int64_t>(call.login) : std::nullopt);
  insert.text(3, kind_name(row->look.kind));
  char* const start = glyphs_of_row_.data();
  char* const end = glyphs_.write(codes_of(row->text), start);
  insert.text(4, {start, static_cast<size_t>(end - start)});
  const bool has_file = row->look.kind == RecordKind::kUpload || row->look.kind == RecordKind::kDownload;
  const std::string_view file_codes = has_file ? file_of(row->text, row->look) : std::string_view();
  // The glyphs of the file follow those of the text.
  const char* const file_end = glyphs_.write(codes_of(file_codes), end);
  insert.text(5, {end, static_cast<size_t>(file_end - end)});
  insert.text(6, {at_of_row_.data(), put_at(row->text, row->look, at_of_row_.data())});
  insert.run();
  return ++rows_ == most_rows_ ? Paging::kStop : Paging::kGoOn;
}

void SqliteReport::write_call(const Call& call) {
  last_call_ = call.login;
  Statement& insert = *insert_call_;
  insert.number(1, call.login);
  insert.text(2, call.caller);
  insert.text(3, call.date);
  insert.text(4, call.time);
  insert.text(5, call.length);
  insert.text(6, call.baud);
  insert.text(7, call.iso_date);
  insert.number(8, call.bps);
  insert.text(9, call.start);
  insert.text(10, call.end);
  insert.number(11, call.length_seconds);
  insert.run();
}

void SqliteReport::finish(const std::vector<CallersFile::InputRecords>& inputs) {
  {
    Statement insert(db_, "INSERT INTO inputs VALUES (?, ?, ?, ?)");
    int64_t position = 0;
    for (const CallersFile::InputRecords& input : inputs) {
      insert.number(1, ++position);
      insert.text(2, input.name);
      const bool empty = input.count == 0;
      insert.number(3, empty ? std::nullopt : std::optional<int64_t>(input.first));
      insert.number(4, empty ? std::nullopt : std::optional<int64_t>(input.first + input.count - 1));
      insert.run();
    }
  }
  execute(kIndexes);
  execute("COMMIT");
  insert_call_.reset();
  insert_record_.reset();
  if (sqlite3_close(db_) != SQLITE_OK) lost(db_);
  db_ = nullptr;
}

}  // namespace callview
