#include "reports/tsv_writer.h"

namespace callview {

namespace {
constexpr char kSeparator = '\t';
constexpr std::string_view kLineEnd = "\n";
}  // namespace

// A tab is no glyph: no code is written differently, so the look notes where one stands.
TsvWriter::TsvWriter() : RowWriter(kSeparator, "\t", "\t"), head_(header_row(kSeparator, kLineEnd)) {}

char* TsvWriter::put_call_fields(char* out, const Call& call) const {
  // Each piece a copy of constant size; a text of a call can be read a piece past its start.
  each_call_text(
      call, [&](size_t /*column*/, std::string_view value) __attribute__((always_inline)) {
        *out++ = kSeparator;
        out = put_in_pieces(out, value.data(), value.size());
      });
  return put_separated_numbers(out, call, kSeparator);
}

char* TsvWriter::put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                         std::string_view fields) {
  out = put_number_and_kind(out, record, look.kind);
  const bool has_file = look.kind == RecordKind::kUpload || look.kind == RecordKind::kDownload;
  const std::string_view file = has_file ? file_of(text, look) : std::string_view();
  // A record whose codes are their own glyphs needs them copied; so does its file, whose codes
  // are some of those before the end.
  out = look.plain ? put_plain(out, text.data(), look.end, false) : put_glyphs(out, text);
  *out++ = kSeparator;
  if (!file.empty())
    out = look.plain ? put_plain(out, file.data(), file.size(), false) : put_glyphs(out, file);
  out = put_in_pieces<kWidePiece>(out, fields.data(), fields.size());
  *out++ = kSeparator;
  out += put_at(text, look, out);
  return put(out, kLineEnd);
}

}  // namespace callview
