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

// The columns of the tables that the rows fill.
constexpr int kCallColumns = 11;
constexpr int kRecordColumns = 6;

// The indexes of the usual questions. The rows come to the tables in the order of their keys,
// and with them the calls of the records and the starts of the calls: those indexes grow at
// their ends as the rows come. The others are made once the rows are in, one sort each instead
// of a search of the index for every row; most records have no file, and none of them is in the
// index of the files (a query for a file uses it all the same).
constexpr std::string_view kIndexesInOrder = R"sql(
CREATE INDEX records_by_call ON records (call);
CREATE INDEX calls_by_start ON calls (start);
)sql";
constexpr std::string_view kIndexesAfter = R"sql(
CREATE INDEX calls_by_caller ON calls (caller);
CREATE INDEX records_by_file ON records (file) WHERE file IS NOT NULL;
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

// A statement prepared once, run for each row or group of rows.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Binds the value of parameter `column` (from 1): a text; a number, or NULL.
  void text(int column, std::string_view value);
  void number(int column, std::optional<int64_t> value);
  // Binds the values of a row kept in the spool from parameter `column` on.
  void values(int column, RowSpool::Values values);
  // Runs it with the values bound, and makes it ready for the next.
  void run();

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement_,
                         nullptr) != SQLITE_OK) {
    lost(db);
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::text(int column, std::string_view value) {
  // The text stays where it is until the statement has run; a text of no characters may stand
  // at no address, which the library would take for NULL.
  const int result = value.empty() ? sqlite3_bind_text(statement_, column, "", 0, SQLITE_STATIC)
                                   : sqlite3_bind_text(statement_, column, value.data(),
                                                       static_cast<int>(value.size()), SQLITE_STATIC);
  if (result != SQLITE_OK) lost(db_);
}

void Statement::number(int column, std::optional<int64_t> value) {
  const int result =
      value ? sqlite3_bind_int64(statement_, column, *value) : sqlite3_bind_null(statement_, column);
  if (result != SQLITE_OK) lost(db_);
}

void Statement::run() {
  if (sqlite3_step(statement_) != SQLITE_DONE) lost(db_);
  if (sqlite3_reset(statement_) != SQLITE_OK) lost(db_);
}

void Statement::values(int column, RowSpool::Values values) {
  for (; !values.empty(); ++column) {
    if (values.next_kind() == RowSpool::Kind::kText) {
      text(column, values.text());
    } else {
      number(column, values.number());
    }
  }
}

// The rows of one table, many added by one statement: its work apart from the rows, and the
// search of the table for the place of each row (SQLite finds the end of the table once for all
// of them), is done once for all of them.
class GroupInsert {
 public:
  // `insert` is the start of the statement that adds a row of `columns` values.
  GroupInsert(sqlite3* db, std::string_view insert, int columns)
      : columns_(columns), one_(db, statement(insert, 1)), group_(db, statement(insert, kGroupRows)) {}

  // Adds a row whose values stay where they are until finish().
  void add(RowSpool::Values values) {
    waiting_[waiting_count_++] = values;
    if (waiting_count_ < kGroupRows) return;
    for (int row = 0; row < kGroupRows; ++row) group_.values(1 + (row * columns_), waiting_[row]);
    group_.run();
    waiting_count_ = 0;
  }
  // Adds the rows still waiting.
  void finish() {
    for (int row = 0; row < waiting_count_; ++row) {
      one_.values(1, waiting_[row]);
      one_.run();
    }
    waiting_count_ = 0;
  }

 private:
  static constexpr int kGroupRows = 32;
  // `insert` followed by the parameters of `rows` rows.
  std::string statement(std::string_view insert, int rows) const {
    std::string row = "(?";
    for (int column = 1; column < columns_; ++column) row += ", ?";
    row += ")";
    std::string sql(insert);
    sql += " VALUES ";
    for (int i = 0; i < rows; ++i) sql.append(i == 0 ? "" : ", ").append(row);
    return sql;
  }

  int columns_;
  Statement one_;
  Statement group_;
  std::array<RowSpool::Values, kGroupRows> waiting_{};
  int waiting_count_ = 0;
};
}  // namespace

SqliteReport::SqliteReport(const std::string& path, std::string search_text, CallTracker& calls,
                           DateRange dates)
    : search_text_(std::move(search_text)),
      calls_(calls),
      dates_(std::move(dates)),
      spool_(std::make_unique<RowSpool>()) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A handle comes back also when the open fails, with the words of the failure.
    lost(db_);
  }
  execute(kSettings);
  execute("BEGIN");
  execute(kTables);
  execute("PRAGMA user_version = " + std::to_string(kDatabaseVersion));
}

// A database left unfinished goes with the new file.
SqliteReport::~SqliteReport() { sqlite3_close(db_); }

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
  if (call.login != 0 && call.login != last_call_) keep_call(call);
  RowSpool::Entry entry = spool_->entry(RowSpool::Table::kRecords);
  entry.number(line.record);
  entry.number(call.login != 0 ? std::optional<int64_t>(call.login) : std::nullopt);
  entry.text(kind_name(row->look.kind));
  char* const start = glyphs_of_row_.data();
  char* const end = glyphs_.write(codes_of(row->text), start);
  // A blank record has a text all the same, of no characters.
  entry.text({start, static_cast<size_t>(end - start)}, RowSpool::Empty::kText);
  const bool has_file = row->look.kind == RecordKind::kUpload || row->look.kind == RecordKind::kDownload;
  const std::string_view file_codes = has_file ? file_of(row->text, row->look) : std::string_view();
  // The glyphs of the file follow those of the text.
  const char* const file_end = glyphs_.write(codes_of(file_codes), end);
  entry.text({end, static_cast<size_t>(file_end - end)});
  entry.text({at_of_row_.data(), put_at(row->text, row->look, at_of_row_.data())});
  spool_->add(entry);
  return ++rows_ == most_rows_ ? Paging::kStop : Paging::kGoOn;
}

void SqliteReport::keep_call(const Call& call) {
  last_call_ = call.login;
  ++calls_kept_;
  RowSpool::Entry entry = spool_->entry(RowSpool::Table::kCalls);
  entry.number(call.login);
  entry.text(call.caller);
  entry.text(call.date);
  entry.text(call.time);
  entry.text(call.length);
  entry.text(call.baud);
  entry.text(call.iso_date);
  entry.number(call.bps);
  entry.text(call.start);
  entry.text(call.end);
  entry.number(call.length_seconds);
  spool_->add(entry);
}

void SqliteReport::finish(const std::vector<CallersFile::InputRecords>& inputs, const Progress& progress) {
  execute(kIndexesInOrder);
  {
    uint64_t done = 0;
    GroupInsert calls(db_, "INSERT OR IGNORE INTO calls", kCallColumns);
    GroupInsert records(db_, "INSERT INTO records", kRecordColumns);
    spool_->take_back(
        [&](RowSpool::Table table, RowSpool::Values values) {
          (table == RowSpool::Table::kCalls ? calls : records).add(values);
          ++done;
        },
        [&] {
          calls.finish();
          records.finish();
          progress(done, rows_ + calls_kept_);
        });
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
  execute(kIndexesAfter);
  execute("COMMIT");
  if (sqlite3_close(db_) != SQLITE_OK) lost(db_);
  db_ = nullptr;
}

}  // namespace callview
