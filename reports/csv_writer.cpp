#include "reports/csv_writer.h"

#include <algorithm>

namespace callview {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

CsvWriter::CsvWriter() : RowWriter(',', ",", ","), head_(header_row(',', kLineEnd)) {}

char* CsvWriter::put_field(char* out, std::string_view text, bool quotes) {
  bool quoted = false;
  if (!quotes) {
    quoted = text.find(',') != std::string_view::npos;
  } else {
    // One look at the whole text, in a loop that the compiler can make of vector instructions.
    unsigned quote = 0;
    unsigned comma = 0;
    for (char c : text) {
      quote |= static_cast<unsigned>(c == '"');
      comma |= static_cast<unsigned>(c == ',');
    }
    if (quote != 0) {
      // A quote is doubled.
      *out++ = '"';
      for (char c : text) {
        if (c == '"') *out++ = '"';
        *out++ = c;
      }
      *out++ = '"';
      return out;
    }
    quoted = comma != 0;
  }
  // A field with a comma is quoted.
  if (quoted) *out++ = '"';
  out = put(out, text);
  if (quoted) *out++ = '"';
  return out;
}

char* CsvWriter::put_glyph_field(char* out, std::string_view codes) const {
  // The glyphs are never control characters or line ends, and the bytes of a glyph above 127
  // are never a quote or a comma: the codes and their glyphs need the same.
  if (std::none_of(codes.begin(), codes.end(), [](char c) { return c == '"' || c == ','; })) {
    return put_glyphs(out, codes);
  }
  std::array<char, GlyphWriter::kMostBytes * kRecordLength> glyphs{};
  const char* end = put_glyphs(glyphs.data(), codes.substr(0, kRecordLength));
  return put_field(out, std::string_view(glyphs.data(), static_cast<size_t>(end - glyphs.data())), true);
}

char* CsvWriter::put_call_fields(char* out, const Call& call) const {
  // Each piece a copy of constant size; a text of a call can be read a piece past its start.
  const bool plain = !call.quotes_or_commas;
  // A date, a time and a length that the call read as such are digits, dashes and colons, as is
  // the date as YYYY-MM-DD: only the caller and the baud can hold a comma or a quote.
  static_assert(kCallColumns[1] == "date" && kCallColumns[2] == "time" && kCallColumns[3] == "length" &&
                kCallColumns[5] == "iso_date");
  const std::array<bool, 6> shaped = {
      false, !call.iso_date.empty(), !call.start.empty(), call.length_seconds.has_value(), false, true};
  each_call_text(
      call, [&](size_t column, std::string_view value) __attribute__((always_inline)) {
        *out++ = ',';
        out = plain || shaped[column] ? put_in_pieces(out, value.data(), value.size())
                                      : put_field(out, value, call.quotes_or_backslashes);
      });
  return put_separated_numbers(out, call, ',');
}
char* CsvWriter::put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                         std::string_view fields) {
  out = put_number_and_kind(out, record, look.kind);
  const bool has_file = look.kind == RecordKind::kUpload || look.kind == RecordKind::kDownload;
  const std::string_view file = has_file ? file_of(text, look) : std::string_view();
  // A record whose codes are their own glyphs needs them copied, quoted when one is a comma; so
  // does its file, whose codes are some of those before the end.
  if (look.plain) {
    out = put_plain(out, text.data(), look.end, look.special);
  } else {
    out = put_glyph_field(out, text);
  }
  *out++ = ',';
  if (!file.empty()) {
    out = look.plain && !look.special ? put_plain(out, file.data(), file.size(), false)
                                      : put_glyph_field(out, file);
  }
  out = put_in_pieces<kWidePiece>(out, fields.data(), fields.size());
  static_assert(kTimeColumns.back() == "at");
  *out++ = ',';
  out += put_at(text, look, out);
  return put(out, kLineEnd);
}

}  // namespace callview
