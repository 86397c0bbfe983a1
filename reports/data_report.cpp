/*
 * Turns the lines of a listing into rows of a data format, either at once or in batches on worker
 * threads. The pointer batches_ decides which: when it is null, print() writes the row itself
 * through print_here(), otherwise it adds the line to the batches. A worker then fills the memory
 * of a slot in make_rows(), and write_rows() appends those bytes to out_ and counts them. Rows
 * still held in batches reach out_ through write_waiting() or finish().
 */
#include "reports/data_report.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "reports/csv_writer.h"
#include "reports/json_writer.h"
#include "reports/record_batches.h"
#include "reports/tsv_writer.h"

namespace callview {

std::unique_ptr<RowWriter> row_writer(ReportFormat format) {
  switch (format) {
    case ReportFormat::kCsv:
      return std::make_unique<CsvWriter>();
    case ReportFormat::kJson:
      return std::make_unique<JsonWriter>();
    case ReportFormat::kTsv:
      return std::make_unique<TsvWriter>();
    // Neither form is written as rows of bytes, so the caller gets null; has_header_row() takes
    // that as no header.
    case ReportFormat::kText:
    case ReportFormat::kSqlite:
      break;
  }
  return nullptr;
}

bool has_header_row(ReportFormat format) {
  const std::unique_ptr<RowWriter> writer = row_writer(format);
  return writer && !writer->head().empty();
}

// The batches of records that the workers turn into rows, and the rows made of each.
struct DataReport::Batches {
  // The rows of the batch in one slot, made by a worker; each on lines of its own.
  struct alignas(64) Rows {
    // Points into Memory, which owns the bytes; the constructor of Batches sets it once, and each
    // batch in the slot is written from here again.
    char* bytes = nullptr;
    size_t used = 0;
    uint64_t rows = 0;
  };
  // The rows of a batch at most, for each slot: memory that takes pages only as the rows are
  // written.
  struct Memory {
    explicit Memory(size_t size)
        : size(size),
          start(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
      // The constructor of DataReport catches this and goes on without threads.
      if (start == MAP_FAILED) throw std::bad_alloc();
    }
    ~Memory() { ::munmap(start, size); }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    size_t size;
    void* start;
  };

  Batches(const RowWriter& writer, CallTracker& calls, size_t threads, RecordBatches::Work work,
          RecordBatches::Taken taken)
      : writers(threads),
        rows(RecordBatches::slots_for(threads)),
        memory(rows.size() * kBatchBytes),
        records(calls, threads, std::move(work), std::move(taken)) {
    // put_row() is not const, so the workers do not share a writer.
    for (std::unique_ptr<RowWriter>& own : writers) own = writer.fresh();
    for (size_t i = 0; i < rows.size(); ++i)
      rows[i].bytes = static_cast<char*>(memory.start) + (i * kBatchBytes);
  }

  // make_rows() does not check for room as it writes, so a slot must hold a full batch of the
  // longest rows.
  static constexpr size_t kBatchBytes = RecordBatches::kBatchRecords * RowWriter::kMostRoom;
  std::vector<std::unique_ptr<RowWriter>> writers;  // each worker's own
  std::vector<Rows> rows;                           // the rows of each slot
  Memory memory;
  RecordBatches records;  // last: its workers end before the rows go
};

DataReport::DataReport(ReportBuffer& out, std::unique_ptr<RowWriter> writer, std::string search_text,
                       CallTracker& calls, DateRange dates, size_t threads, HeaderRow header_row)
    : out_(out),
      search_text_(std::move(search_text)),
      calls_(calls),
      dates_(std::move(dates)),
      writer_(std::move(writer)) {
  const std::string_view head = header_row == HeaderRow::kWritten ? writer_->head() : std::string_view();
  out_.took(std::copy(head.begin(), head.end(), out_.room(head.size())));
  if (threads == 0) return;
  try {
    batches_ = std::make_unique<Batches>(
        *writer_, calls_, threads, [this](size_t worker, size_t slot) { make_rows(worker, slot); },
        [this](size_t slot) { write_rows(slot); });
  } catch (const std::bad_alloc&) {
    // Without room for the batches, the rows are written as the lines come.
    return;
  }
  // Workers start only once batches_ is set, because make_rows() reaches its slot through it. If
  // none could be started, the batches go and print() writes each row itself.
  if (batches_->records.start(threads) == 0) batches_.reset();
}

// Defined here, where Batches is a complete type, as the unique_ptr needs to delete it.
DataReport::~DataReport() = default;

std::string DataReport::search_text(std::string_view prompt_text) {
  (void)prompt_text;
  return search_text_;
}

Paging DataReport::print(const ListingLine& line) {
  if (batches_) {
    batches_->records.add(line);
  } else if (print_here(line) && rows_ == most_rows_) {
    // Asked only after a line gave a row: with stop_after(3), the third row is written and then
    // the listing ends.
    return Paging::kStop;
  }
  return Paging::kGoOn;
}

bool DataReport::print_here(const ListingLine& line) {
  const std::optional<LineRow> row = follow_row(line, calls_, record_, writer_->special());
  if (!row) return false;
  // Whether the dates keep a call is asked once, at its first row.
  if (row->call->login != call_of_kept_) {
    // The -1 it starts with differs from login 0, which stands for no known login, so the first
    // row asks the dates in that case too. Rows with logins 120, 120 and 345 ask twice.
    call_of_kept_ = row->call->login;
    kept_ = dates_.keeps(*row->call);
  }
  if (!kept_) return false;
  // The fields come first, since the room for the row depends on them.
  const std::string_view fields = writer_->call_fields(*row->call);
  char* out = out_.room(RowWriter::room(fields));
  out_.took(writer_->put_row(out, line.record, row->text, row->look, fields));
  ++rows_;
  return true;
}

void DataReport::write_rows(size_t slot) {
  const Batches::Rows& made = batches_->rows[slot];
  rows_ += made.rows;
  out_.write(made.bytes, made.used);
}

void DataReport::make_rows(size_t worker, size_t slot) noexcept {
  Batches::Rows& made = batches_->rows[slot];
  RowWriter& writer = *batches_->writers[worker];
  const char special = writer.special();
  const Call no_call;
  // Only the address of a started call is kept, so that call must stay in place until the next one
  // starts or the batch ends.
  const Call* call = &no_call;
  bool kept = dates_.keeps(*call);
  char* out = made.bytes;
  uint64_t rows = 0;
  batches_->records.for_each_record(
      worker, slot,
      [&](const Call& started) {
        call = &started;
        kept = dates_.keeps(started);
      },
      [&](int32_t record, std::string_view codes) {
        if (!kept) return;
        const RecordLook look = look_at_codes(codes.data(), special);
        const std::string_view fields = writer.call_fields(*call);
        out = writer.put_row(out, record, codes, look, fields);
        ++rows;
      });
  // Set, not added to, so nothing of the slot's previous batch is counted; a batch with no kept
  // rows leaves 0 bytes.
  made.used = static_cast<size_t>(out - made.bytes);
  made.rows = rows;
}

void DataReport::write_waiting() {
  // The batches go first, so that their rows are in out_ when it writes what is waiting.
  if (batches_) batches_->records.give(true);
  out_.write_waiting();
}

void DataReport::finish() {
  if (!batches_) return;
  batches_->records.give(true);
  // Dropped only after the rows were given, as their memory goes too. A second call then does
  // nothing.
  batches_.reset();
}

}  // namespace callview
