#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/glyphs.h"
#include "listings/listing_output.h"
#include "reports/calls.h"
#include "reports/report_buffer.h"

namespace callview {

// The forms a report can take: the lines of the listing as text, or one row per listed record
// as CSV or JSON Lines.
enum class ReportFormat { kText, kCsv, kJson };

// The rows of a data report written as bytes: each row the record (its number, kind, text as
// list all prints it, and file) with the fields of its call. CSV follows RFC 4180; JSON is one
// object per line. Every text is UTF-8, each character as its glyph.
class RowWriter {
 public:
  explicit RowWriter(ReportFormat format);

  // The character beside the quote that a field writes differently: the backslash of JSON, the
  // comma of CSV.
  char special() const { return format_ == ReportFormat::kJson ? '\\' : ','; }
  // The fields of the call, each after a separator, ending the row.
  std::string_view call_fields(const Call& call);
  // The room a row needs with these call fields.
  static size_t room(std::string_view fields) { return kMostRowBytes + fields.size() + kWidePiece; }
  // Writes the row of record `record` with the codes `text` (up to 64, which can be read a record
  // past their start), whose look is `look`, and the fields of its call at `out`, with room():
  // the end of what was written.
  char* put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                std::string_view fields);

  // The size of the pieces in which the parts of a row are copied.
  static constexpr size_t kPiece = 32;
  // The same for the fields of a call, copied into each of its rows.
  static constexpr size_t kWidePiece = 64;

 private:
  // Whether a field of these bytes needs quotes or escapes.
  bool needs_escape(std::string_view text) const;
  // Writes `text` (UTF-8) as one field at `out`, with room for twice its size and two: a JSON
  // string, or a CSV field, quoted where it must be; the end of what was written. Without
  // `escapes`, the text holds no quote and no backslash.
  char* put_field(char* out, std::string_view text, bool escapes) const;
  // The same for the glyphs of up to 64 character codes.
  char* put_glyph_field(char* out, std::string_view codes) const;
  // Writes the number of a record at `out`, with room for 16 bytes.
  char* put_record_number(char* out, int32_t record);
  // Writes the fields of a call that is not the one of the last row.
  void write_call_fields(const Call& call);
  // Writes them at `out`, as JSON or as CSV; the end of what was written.
  template <bool kJson>
  char* put_call_fields(char* out, const Call& call) const;

  // The most bytes of a row apart from its call: the keys, a record number, a kind, and the text
  // and the file each as glyphs of up to 3 bytes, every one of them escaped, and quoted; and of
  // the fields of a call, at most 128 characters of the summary line.
  static constexpr size_t kMostRowBytes = 96 + (2 * (2 + (2 * GlyphWriter::kMostBytes * kRecordLength)));
  static constexpr size_t kMostCallBytes = 160 + (2 * GlyphWriter::kMostBytes * 128);
  // The array of a call's fields can be read a piece past them.
  static constexpr size_t kCallFieldsRoom = kMostCallBytes + kWidePiece;
  static_assert(kMostCallBytes % kPiece == 0);

 public:
  // The most room a row can need.
  static constexpr size_t kMostRoom = kMostRowBytes + kMostCallBytes + kWidePiece;

 private:
  ReportFormat format_;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  int32_t call_of_fields_ = -1;  // the login record whose call call_fields_ holds
  std::array<char, kCallFieldsRoom> call_fields_{};
  // The part of a row between the record number and the text, for each kind.
  struct KindPiece {
    std::array<char, kPiece> bytes{};
    size_t size = 0;
  };
  std::array<KindPiece, kRecordKinds> kind_pieces_{};
  size_t call_fields_size_ = 0;
  // The last record number written, as its digits.
  int32_t number_of_ = -1;
  std::array<uint64_t, 2> number_{};  // its digits, the first at the lowest byte
  size_t number_size_ = 1;
};

// A listing as data: one row for each of its own lines, in its order; the lines of a group
// header are no rows (their call is in every row). The rows of calls outside `dates` are left
// out.
//
// With `threads` above 0, that many threads of their own (or as many as can be made) turn the
// records into rows, in batches, while the listing goes on; the rows are written in their order
// on the listing's thread. Without, the rows are written as each line comes.
class DataReport : public ListingOutput {
 public:
  DataReport(ReportBuffer& out, ReportFormat format, std::string search_text, CallTracker& calls,
             DateRange dates, size_t threads = 0);
  ~DataReport() override;
  DataReport(const DataReport&) = delete;
  DataReport& operator=(const DataReport&) = delete;

  Paging print(const ListingLine& line) override;
  void end_pause() override {}
  std::string search_text(std::string_view prompt_text) override;
  // A scan that finds nothing for a while: the rows found before it reach the reader now.
  void write_waiting() override;
  // Writes every row not written yet and ends the threads.
  void finish();

  // How many rows were written.
  uint64_t rows() const { return rows_; }

 private:
  struct Batch;
  struct Batches;
  // The row of a line, written now.
  void print_here(const ListingLine& line);
  // The record of a line added to the batch being filled.
  void add_to_batch(const ListingLine& line);
  // The call that the rows added next belong to, noted in the batch being filled.
  void note_call();
  // Gives the batch being filled to the workers (when it holds rows) and starts the next one;
  // with `all`, writes every row given so far, else those whose batches are done.
  void give_batch(bool all);
  // Writes the rows of the oldest batch given, when done (with `wait`, once done); whether
  // they were.
  bool write_oldest(bool wait);
  // Turns the batch in `slot` into rows, on worker `worker`.
  void make_rows(size_t worker, size_t slot) noexcept;

  ReportBuffer& out_;
  ReportFormat format_;
  std::string search_text_;
  CallTracker& calls_;
  DateRange dates_;
  RowWriter writer_;
  RecordLookFunction look_ = record_look();
  // The record of the row, with room to read a record past it.
  alignas(64) std::array<char, size_t{2} * kRecordLength> record_{};
  uint64_t rows_ = 0;
  std::unique_ptr<Batches> batches_;  // none when the rows are written as each line comes
  Batch* filling_ = nullptr;          // the batch being filled
};

}  // namespace callview
