#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/glyphs.h"
#include "callers/record.h"
#include "reports/calls.h"

namespace callview {

// The columns of a row, in their order: those of the record (its number, kind, text and file),
// those of its call, the same in each of the call's rows, and the time the record itself gives.
// Scripts find the fields by place too, so a new column only ever comes at the end.
constexpr std::array<std::string_view, 16> kColumns = {
    "record", "kind",     "text",           "file", "caller", "date", "time", "length",
    "baud",   "iso_date", "length_seconds", "call", "start",  "end",  "bps",  "at"};
constexpr std::span<const std::string_view, 4> kRecordColumns = std::span(kColumns).first<4>();
constexpr std::span<const std::string_view, 11> kCallColumns = std::span(kColumns).subspan<4, 11>();
constexpr std::span<const std::string_view, 1> kTimeColumns = std::span(kColumns).last<1>();

// The header row of a format whose fields stand between `separator`s: the column names, in
// their order, then `line_end`.
std::string header_row(char separator, std::string_view line_end);

// The rows of a data report written as bytes, by one writer for each format (csv_writer.h,
// json_writer.h, tsv_writer.h): each row the record (its number, kind, text as list all prints it, and file)
// with the fields of its call. Every text is UTF-8, each character as its glyph.
//
// A row is written whole into room that the caller gives; the fields of a call, the same in
// each of its rows, are written once and copied into every row. A writer keeps what it wrote
// last (the record number, the fields of the call), so every thread that writes rows has a
// writer of its own.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  // A writer of the same format that has written nothing, for another thread.
  virtual std::unique_ptr<RowWriter> fresh() const = 0;
  // What the report starts with, before its first row; empty for nothing.
  virtual std::string_view head() const = 0;
  // The character beside the quote that a field writes differently: the look at a record
  // notes where it stands.
  char special() const { return special_; }
  // The fields of the call, each after a separator, ending the row.
  std::string_view call_fields(const Call& call) {
    if (call.login != call_of_fields_) write_call_fields(call);
    return {call_fields_.data(), call_fields_size_};
  }
  // The room a row needs with these call fields.
  static size_t room(std::string_view fields) { return kMostRowBytes + fields.size() + kWidePiece; }
  // Writes the row of record `record` with the codes `text` (up to 64, which can be read a record
  // past their start), whose look is `look`, and the fields of its call at `out`, with room():
  // the end of what was written.
  virtual char* put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                        std::string_view fields) = 0;

  // The size of the pieces in which the parts of a row are copied.
  static constexpr size_t kPiece = 32;
  // The same for the fields of a call, copied into each of its rows.
  static constexpr size_t kWidePiece = 64;

 protected:
  // A writer whose fields write `special` differently; the name of a kind stands between
  // `before_kind` and `after_kind`, which come after the record number, up to the text.
  RowWriter(char special, std::string_view before_kind, std::string_view after_kind);

  // Writes the fields of a call at `out`, with room for kMostCallBytes; the end of what was
  // written.
  virtual char* put_call_fields(char* out, const Call& call) const = 0;

  // Writes the number of a record and what follows it up to the text, for a record of `kind`,
  // at `out`; the end of what was written.
  __attribute__((always_inline)) char* put_number_and_kind(char* out, int32_t record, RecordKind kind) {
    out = put_record_number(out, record);
    const KindPiece& piece = kind_pieces_[static_cast<size_t>(kind)];
    std::memcpy(out, piece.bytes.data(), kPiece);
    return out + piece.size;
  }
  // Writes the glyphs of up to 64 character codes at `out`, with room for kMostBytes each; the
  // end of what was written.
  char* put_glyphs(char* out, std::string_view codes) const { return glyphs_.write(codes_of(codes), out); }

  // A blank field of a call is a text of no bytes at no address, which memcpy may not be given;
  // a key or a constant of a row, of fixed size, is copied in a few instructions.
  __attribute__((always_inline)) static char* put(char* out, std::string_view text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  // Writes `size` codes at `codes` that are their own glyphs and need no escape as one field at
  // `out`, `quoted` or not; `codes` can be read a record past them, and `out` written.
  __attribute__((always_inline)) static char* put_plain(char* out, const char* codes, size_t size,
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
  template <size_t kSize = kPiece>
  __attribute__((always_inline)) static char* put_in_pieces(char* out, const char* from, size_t size) {
    for (size_t done = 0; done < size; done += kSize) std::memcpy(out + done, from + done, kSize);
    return out + size;
  }
  // Gives `field` the texts of a call that stand before its length in seconds, in the order of
  // their columns, each with its place among them.
  template <class Field>
  __attribute__((always_inline)) static void each_call_text(const Call& call, Field&& field) {
    static_assert(kCallColumns[6] == "length_seconds");
    field(0, call.caller);
    field(1, call.date);
    field(2, call.time);
    field(3, call.length);
    field(4, call.baud);
    field(5, call.iso_date);
  }
  // Writes the fields of a call from `length_seconds` on, each after a `separator`, a field
  // without a value empty, at `out`; the end of what was written.
  static char* put_separated_numbers(char* out, const Call& call, char separator) {
    static_assert(kCallColumns.back() == "bps");
    *out++ = separator;
    if (call.length_seconds) out = put_number(out, *call.length_seconds);
    *out++ = separator;
    if (call.login != 0) out = put_number(out, call.login);
    *out++ = separator;
    out = put(out, call.start);
    *out++ = separator;
    out = put(out, call.end);
    *out++ = separator;
    if (call.bps) out = put_number(out, *call.bps);
    return out;
  }
  // Writes a number (seconds, a record number, a speed) at `out`; the end of what was written.
  static char* put_number(char* out, int64_t number) { return std::to_chars(out, out + 24, number).ptr; }

  // The most bytes of a row apart from its call: the keys, a record number, a kind, a time, and
  // the text and the file each as glyphs of up to 3 bytes, every one of them escaped, and
  // quoted; and of the fields of a call, at most 128 characters of the summary line, with the
  // keys, the numbers and the times.
  static constexpr size_t kMostRowBytes = 128 + (2 * (2 + (2 * GlyphWriter::kMostBytes * kRecordLength)));
  static constexpr size_t kMostCallBytes = 288 + (2 * GlyphWriter::kMostBytes * 128);

 public:
  // The most room a row can need.
  static constexpr size_t kMostRoom = kMostRowBytes + kMostCallBytes + kWidePiece;

 private:
  // Writes the fields of a call that is not the one of the last row.
  void write_call_fields(const Call& call) {
    call_of_fields_ = call.login;
    call_fields_size_ = static_cast<size_t>(put_call_fields(call_fields_.data(), call) - call_fields_.data());
  }
  // Writes the number of a record at `out`, with room for 16 bytes; the end of what was written.
  __attribute__((always_inline)) char* put_record_number(char* out, int32_t record) {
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

  // The array of a call's fields can be read a piece past them.
  static constexpr size_t kCallFieldsRoom = kMostCallBytes + kWidePiece;
  static_assert(kMostCallBytes % kPiece == 0);

  char special_;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  int32_t call_of_fields_ = -1;  // the login record whose call call_fields_ holds
  std::array<char, kCallFieldsRoom> call_fields_{};
  size_t call_fields_size_ = 0;
  // The part of a row between the record number and the text, for each kind.
  struct KindPiece {
    std::array<char, kPiece> bytes{};
    size_t size = 0;
  };
  std::array<KindPiece, kRecordKinds> kind_pieces_{};
  // The last record number written, as its digits.
  int32_t number_of_ = -1;
  std::array<uint64_t, 2> number_{};  // its digits, the first at the lowest byte
  size_t number_size_ = 1;
};

}  // namespace callview
