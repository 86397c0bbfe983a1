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

namespace callview {

namespace {
// The pieces of a row, each a constant, so that its copy is a few instructions.
constexpr std::string_view kComma = ",";
constexpr std::string_view kLengthKey = ",\"length_seconds\":";
constexpr std::string_view kJsonEnd = "}\n";
constexpr std::string_view kCsvEnd = "\r\n";
constexpr std::string_view kRecordKey = "{\"record\":";
constexpr std::string_view kFileKey = ",\"file\":";
constexpr std::string_view kNoFile = ",\"file\":null";

constexpr std::string_view kCsvHeader =
    "record,kind,text,file,caller,date,time,length,baud,iso_date,length_seconds\r\n";

// A blank field of a call is a text of no bytes at no address, which memcpy may not be given.
char* put(char* out, std::string_view text) { return std::ranges::copy(text, out).out; }

// Writes `size` codes at `codes` that are their own glyphs and need no escape as one field at
// `out`, `quoted` or not; `codes` can be read a record past them, and `out` written.
__attribute__((always_inline)) inline char* put_plain(char* out, const char* codes, size_t size,
                                                      bool quoted) {
  *out = '"';
  out += static_cast<size_t>(quoted);
  // A copy of fixed size is a few instructions; the record can be read, and the row written, a
  // record past it.
  std::memcpy(out, codes, kRecordLength);
  out += size;
  *out = '"';
  return out + static_cast<size_t>(quoted);
}

// Copies `size` bytes in whole pieces, each a copy of fixed size that the compiler makes in a
// few instructions: `from` can be read, and `out` written, up to a piece past the size.
template <size_t kSize = RowWriter::kPiece>
__attribute__((always_inline)) inline char* put_in_pieces(char* out, const char* from, size_t size) {
  for (size_t done = 0; done < size; done += kSize) std::memcpy(out + done, from + done, kSize);
  return out + size;
}
}  // namespace

RowWriter::RowWriter(ReportFormat format) : format_(format) {
  // What follows the record number up to the text, for each kind.
  for (size_t k = 0; k < kind_pieces_.size(); ++k) {
    const std::string piece = (format_ == ReportFormat::kJson ? ",\"kind\":\"" : ",") +
                              std::string(kind_name(static_cast<RecordKind>(k))) +
                              (format_ == ReportFormat::kJson ? "\",\"text\":" : ",");
    std::memcpy(kind_pieces_[k].bytes.data(), piece.data(), piece.size());
    kind_pieces_[k].size = piece.size();
  }
}

bool RowWriter::needs_escape(std::string_view text) const {
  // The glyphs are never control characters or line ends, and the bytes of a glyph above 127
  // are never one of these characters: the codes and their glyphs need the same.
  const char separator = special();
  return std::any_of(text.begin(), text.end(), [&](char c) { return c == '"' || c == separator; });
}

char* RowWriter::put_field(char* out, std::string_view text, bool escapes) const {
  const bool json = format_ == ReportFormat::kJson;
  if (!escapes) {
    // A CSV field with a comma is quoted, a JSON string always.
    const bool quoted = json || text.find(',') != std::string_view::npos;
    if (quoted) *out++ = '"';
    out = put(out, text);
    if (quoted) *out++ = '"';
    return out;
  }
  // One look at the whole text, in a loop that the compiler can make of vector instructions.
  const char separator = special();
  unsigned quotes = 0;
  unsigned specials = 0;
  for (char c : text) {
    quotes |= static_cast<unsigned>(c == '"');
    specials |= static_cast<unsigned>(c == separator);
  }
  if (quotes == 0 && (!json || specials == 0)) {
    // A CSV field with a comma is quoted, a JSON string always.
    const bool quoted = json || specials != 0;
    if (quoted) *out++ = '"';
    out = put(out, text);
    if (quoted) *out++ = '"';
    return out;
  }
  *out++ = '"';
  for (char c : text) {
    // JSON escapes a quote or a backslash with a backslash, CSV doubles a quote.
    if (c == '"' || (json && c == '\\')) *out++ = json ? '\\' : '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

char* RowWriter::put_glyph_field(char* out, std::string_view codes) const {
  if (!needs_escape(codes)) {
    const bool json = format_ == ReportFormat::kJson;
    if (json) *out++ = '"';
    out = glyphs_.write(codes_of(codes), out);
    if (json) *out++ = '"';
    return out;
  }
  std::array<char, GlyphWriter::kMostBytes * kRecordLength> glyphs{};
  const char* end = glyphs_.write(codes_of(codes.substr(0, kRecordLength)), glyphs.data());
  return put_field(out, std::string_view(glyphs.data(), static_cast<size_t>(end - glyphs.data())), true);
}

std::string_view RowWriter::call_fields(const Call& call) {
  if (call.login != call_of_fields_) write_call_fields(call);
  return {call_fields_.data(), call_fields_size_};
}

void RowWriter::write_call_fields(const Call& call) {
  call_of_fields_ = call.login;
  char* out = call_fields_.data();
  out = format_ == ReportFormat::kJson ? put_call_fields<true>(out, call) : put_call_fields<false>(out, call);
  call_fields_size_ = static_cast<size_t>(out - call_fields_.data());
}

namespace {
// What stands before a text field of a call in JSON, in a piece of 16 bytes: its key with the
// opening quote of its value, or its key with null.
struct KeyPiece {
  std::array<char, 16> bytes{};
  size_t size = 0;
};
constexpr std::array<std::string_view, 6> kCallKeys = {"caller", "date", "time",
                                                       "length", "baud", "iso_date"};
constexpr KeyPiece key_piece(std::string_view key, std::string_view after) {
  KeyPiece piece;
  const std::array<std::string_view, 4> parts = {",\"", key, "\":", after};
  for (const std::string_view part : parts) {
    for (const char c : part) piece.bytes.at(piece.size++) = c;
  }
  return piece;
}
constexpr auto key_pieces(std::string_view after) {
  std::array<KeyPiece, kCallKeys.size()> pieces{};
  for (size_t k = 0; k < kCallKeys.size(); ++k) pieces.at(k) = key_piece(kCallKeys.at(k), after);
  return pieces;
}
constexpr auto kOpenKeys = key_pieces("\"");
constexpr auto kNullKeys = key_pieces("null");

__attribute__((always_inline)) inline char* put_piece(char* out, const KeyPiece& piece) {
  std::memcpy(out, piece.bytes.data(), piece.bytes.size());
  return out + piece.size;
}
}  // namespace

template <bool kJson>
char* RowWriter::put_call_fields(char* out, const Call& call) const {
  // Each piece a copy of constant size; a text of a call can be read a piece past its start.
  const bool plain = !(kJson ? call.quotes_or_backslashes : call.quotes_or_commas);
  const auto field = [&](size_t k, std::string_view value) __attribute__((always_inline)) {
    if (kJson) {
      if (value.empty()) {
        out = put_piece(out, kNullKeys[k]);
        return;
      }
      out = put_piece(out, kOpenKeys[k]);
      if (plain) {
        out = put_in_pieces(out, value.data(), value.size());
        *out++ = '"';
      } else {
        // The field brings its own quotes.
        out = put_field(out - 1, value, true);
      }
    } else {
      *out++ = ',';
      out = plain ? put_in_pieces(out, value.data(), value.size())
                  : put_field(out, value, call.quotes_or_backslashes);
    }
  };
  field(0, call.caller);
  field(1, call.date);
  field(2, call.time);
  field(3, call.length);
  field(4, call.baud);
  field(5, call.iso_date);
  out = put(out, kJson ? kLengthKey : kComma);
  if (call.length_seconds) {
    out = std::to_chars(out, out + 24, *call.length_seconds).ptr;
  } else if (kJson) {
    out = put(out, "null");
  }
  return put(out, kJson ? kJsonEnd : kCsvEnd);
}

__attribute__((always_inline)) inline char* RowWriter::put_record_number(char* out, int32_t record) {
  // The rows mostly come one record apart, newest first: the number before, one less in its
  // last digit. The digits are kept in whole words, stored and read back as whole words.
  const size_t last = number_size_ - 1;
  const size_t byte = std::endian::native == std::endian::little ? last % 8 : 7 - (last % 8);
  const auto shift = static_cast<unsigned>(8 * byte);
  uint64_t& word = number_[last / 8];
  if (record == number_of_ - 1 && ((word >> shift) & 0xFF) != '0') {
    word -= uint64_t{1} << shift;
  } else {
    std::array<char, sizeof number_> digits{};
    number_size_ = static_cast<size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), record).ptr - digits.data());
    std::memcpy(number_.data(), digits.data(), digits.size());
  }
  number_of_ = record;
  std::memcpy(out, number_.data(), sizeof number_);
  return out + number_size_;
}

char* RowWriter::put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                         std::string_view fields) {
  const bool json = format_ == ReportFormat::kJson;
  if (json) out = put(out, kRecordKey);
  out = put_record_number(out, record);
  const KindPiece& piece = kind_pieces_[static_cast<size_t>(look.kind)];
  std::memcpy(out, piece.bytes.data(), kPiece);
  out += piece.size;
  const bool has_file = look.kind == RecordKind::kUpload || look.kind == RecordKind::kDownload;
  const std::string_view file = has_file ? file_of(text, look) : std::string_view();
  // A record whose codes are their own glyphs needs them copied, and in JSON or with a comma in
  // CSV, quoted; so does its file, whose codes are some of those before the end.
  const bool copied = look.plain && !(json && look.special);
  if (copied) {
    out = put_plain(out, text.data(), look.end, json || look.special);
  } else {
    out = put_glyph_field(out, text);
  }
  if (file.empty()) {
    out = json ? put(out, kNoFile) : put(out, kComma);
  } else {
    out = json ? put(out, kFileKey) : put(out, kComma);
    if (copied && (json || !look.special)) {
      out = put_plain(out, file.data(), file.size(), json);
    } else {
      out = put_glyph_field(out, file);
    }
  }
  return put_in_pieces<kWidePiece>(out, fields.data(), fields.size());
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
    RowWriter writer;
    CallTracker calls;
  };

  Batches(ReportFormat format, size_t threads, WorkerRing::Work work)
      : batches(2 * (threads + 1)),
        workers(threads, Worker{RowWriter(format), CallTracker()}),
        memory_size(batches.size() * kBatchBytes),
        threads(batches.size(), std::move(work)) {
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

DataReport::DataReport(ReportBuffer& out, ReportFormat format, std::string search_text, CallTracker& calls,
                       DateRange dates, size_t threads)
    : out_(out),
      format_(format),
      search_text_(std::move(search_text)),
      calls_(calls),
      dates_(std::move(dates)),
      writer_(format) {
  if (format_ == ReportFormat::kCsv) out_.took(put(out_.room(kCsvHeader.size()), kCsvHeader));
  if (threads == 0) return;
  try {
    batches_ = std::make_unique<Batches>(
        format, threads, [this](size_t worker, size_t slot, const std::atomic<bool>& /*stopping*/) {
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
  } else {
    print_here(line);
  }
  return Paging::kGoOn;
}

void DataReport::print_here(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    calls_.follow(line, RecordKind::kOther, 0);
    return;
  }
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const RecordLook look = text.size() == kRecordLength ? look_(text.data(), writer_.special())
                                                       : look_at_record(text, writer_.special());
  if (text.size() == kRecordLength) {
    std::memcpy(record_.data(), text.data(), kRecordLength);
  } else {
    record_ = {};
    std::memcpy(record_.data(), text.data(), text.size());
  }
  const Call& call = calls_.follow(line, look.kind, look.marker);
  if (!dates_.keeps(call)) return;
  const std::string_view fields = writer_.call_fields(call);
  char* out = out_.room(RowWriter::room(fields));
  out_.took(writer_.put_row(out, line.record, {record_.data(), text.size()}, look, fields));
  ++rows_;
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
  const char special = own.writer.special();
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
    const std::string_view fields = own.writer.call_fields(*call);
    out = own.writer.put_row(out, batch.records[i], {codes, batch.sizes[i]}, look, fields);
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
