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

#include "base/worker_ring.h"
#include "reports/csv_writer.h"
#include "reports/json_writer.h"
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

namespace {
// The records that one batch holds.
constexpr size_t kBatchRecords = 1024;

// The call of the rows of a batch from `row` on; its pair stands among the batch's pairs.
struct CallStart {
  size_t row = 0;
  int32_t login = 0;
  int login_position = 0;
};
}  // namespace

// A batch of records to be turned into rows, with the rows made of it. Each on lines of its
// own: a worker's batch shares none with the one being filled.
struct alignas(64) DataReport::Batch {
  // The codes of each record, 64 each, with room to read a record past the last.
  std::vector<char> codes = std::vector<char>((kBatchRecords + 1) * kRecordLength);
  std::vector<int32_t> records = std::vector<int32_t>(kBatchRecords);
  std::vector<uint8_t> sizes = std::vector<uint8_t>(kBatchRecords);
  // In the order of their rows, the first at row 0, and the pair of each: memory given its
  // pages as the pairs are written.
  std::vector<CallStart> calls = std::vector<CallStart>(kBatchRecords + 1);
  std::unique_ptr<char[]> pairs =
      std::make_unique_for_overwrite<char[]>((kBatchRecords + 1) * CallTracker::kPairLength);
  size_t call_count = 0;
  size_t size = 0;  // the records it holds
  // Its rows, made by a worker.
  char* bytes = nullptr;
  size_t used = 0;
  uint64_t rows = 0;
};

// The batches that the workers turn into rows.
struct DataReport::Batches {
  // What each worker keeps for itself.
  struct Worker {
    std::unique_ptr<RowWriter> writer;
    CallTracker calls;
  };

  Batches(const RowWriter& writer, size_t threads, WorkerRing::Work work)
      : batches(2 * (threads + 1)),
        workers(threads),
        memory_size(batches.size() * kBatchBytes),
        threads(batches.size(), std::move(work)) {
    for (Worker& worker : workers) worker.writer = writer.fresh();
    // The rows of a batch at most: memory that takes pages only as the rows are written.
    memory = ::mmap(nullptr, memory_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    for (size_t i = 0; i < batches.size(); ++i) {
      batches[i].bytes = static_cast<char*>(memory) + (i * kBatchBytes);
    }
  }
  ~Batches() {
    threads.stop();
    ::munmap(memory, memory_size);
  }
  Batches(const Batches&) = delete;
  Batches& operator=(const Batches&) = delete;

  Batch& filling() { return batches[threads.next_slot()]; }

  static constexpr size_t kBatchBytes = kBatchRecords * RowWriter::kMostRoom;
  std::vector<Batch> batches;
  std::vector<Worker> workers;
  void* memory = nullptr;
  size_t memory_size = 0;
  WorkerRing threads;  // last: they end before the batches go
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
        *writer_, threads, [this](size_t worker, size_t slot, const std::atomic<bool>& /*stopping*/) {
          make_rows(worker, slot);
        });
  } catch (const std::bad_alloc&) {
    // Without room for the batches, the rows are written as the lines come.
    return;
  }
  if (batches_->threads.start(threads) == 0) {
    batches_.reset();
    return;
  }
  filling_ = &batches_->filling();
  note_call();
}

DataReport::~DataReport() = default;

std::string DataReport::search_text(std::string_view prompt_text) {
  (void)prompt_text;
  return search_text_;
}

Paging DataReport::print(const ListingLine& line) {
  if (batches_) {
    add_to_batch(line);
  } else if (print_here(line) && rows_ == most_rows_) {
    return Paging::kStop;
  }
  return Paging::kGoOn;
}

bool DataReport::print_here(const ListingLine& line) {
  const std::optional<LineRow> row = follow_row(line, calls_, record_, writer_->special(), look_);
  if (!row || !dates_.keeps(*row->call)) return false;
  const std::string_view fields = writer_->call_fields(*row->call);
  char* out = out_.room(RowWriter::room(fields));
  out_.took(writer_->put_row(out, line.record, row->text, row->look, fields));
  ++rows_;
  return true;
}

void DataReport::add_to_batch(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    if (calls_.follow_login(line, RecordKind::kOther, 0)) note_call();
    return;
  }
  // The look at the record waits for the worker; only whether it is a login record counts here.
  Batch& batch = *filling_;
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const size_t login = copy_finding_login(text, batch.codes.data() + (batch.size * kRecordLength));
  if (calls_.follow_login(line, login < kRecordLength ? RecordKind::kLogin : RecordKind::kOther, login)) {
    note_call();
  }
  batch.records[batch.size] = line.record;
  batch.sizes[batch.size] = static_cast<uint8_t>(text.size());
  if (++batch.size == kBatchRecords) give_batch(false);
}

void DataReport::note_call() {
  Batch& batch = *filling_;
  // A call with no row before the next one has no row at all.
  if (batch.call_count != 0 && batch.calls[batch.call_count - 1].row == batch.size) --batch.call_count;
  CallStart& start = batch.calls[batch.call_count];
  start.row = batch.size;
  start.login = calls_.login();
  start.login_position = calls_.login_position();
  if (start.login != 0) {
    std::memcpy(batch.pairs.get() + (batch.call_count * CallTracker::kPairLength), calls_.pair(),
                CallTracker::kPairLength);
  }
  ++batch.call_count;
}

void DataReport::give_batch(bool all) {
  WorkerRing& threads = batches_->threads;
  if (filling_->size != 0) {
    threads.give();
    while (!threads.has_room()) write_oldest(true);
    // The next batch starts with the call of the last row.
    filling_ = &batches_->filling();
    filling_->size = 0;
    filling_->call_count = 0;
    note_call();
  }
  while (threads.waiting() && write_oldest(all)) {
  }
}

bool DataReport::write_oldest(bool wait) {
  WorkerRing& threads = batches_->threads;
  if (!threads.oldest_done(wait)) return false;
  const Batch& batch = batches_->batches[threads.oldest_slot()];
  threads.take();
  rows_ += batch.rows;
  out_.write(batch.bytes, batch.used);
  return true;
}

void DataReport::make_rows(size_t worker, size_t slot) noexcept {
  Batch& batch = batches_->batches[slot];
  Batches::Worker& own = batches_->workers[worker];
  RowWriter& writer = *own.writer;
  const char special = writer.special();
  const Call no_call;
  const Call* call = &no_call;
  bool kept = dates_.keeps(*call);
  char* out = batch.bytes;
  uint64_t rows = 0;
  size_t next_call = 0;
  const size_t size = batch.size;
  const size_t call_count = batch.call_count;
  for (size_t i = 0; i < size; ++i) {
    for (; next_call < call_count && batch.calls[next_call].row == i; ++next_call) {
      const CallStart& start = batch.calls[next_call];
      call = &own.calls.take_pair(start.login, batch.pairs.get() + (next_call * CallTracker::kPairLength),
                                  start.login_position);
      kept = dates_.keeps(*call);
    }
    if (!kept) continue;
    const char* codes = batch.codes.data() + (i * kRecordLength);
    const RecordLook look = look_(codes, special);
    const std::string_view fields = writer.call_fields(*call);
    out = writer.put_row(out, batch.records[i], {codes, batch.sizes[i]}, look, fields);
    ++rows;
  }
  batch.used = static_cast<size_t>(out - batch.bytes);
  batch.rows = rows;
}

void DataReport::write_waiting() {
  if (batches_) give_batch(true);
  out_.write_waiting();
}

void DataReport::finish() {
  if (!batches_) return;
  give_batch(true);
  batches_.reset();
}

}  // namespace callview
