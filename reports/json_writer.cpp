#include "reports/json_writer.h"

#include <algorithm>
#include <array>

namespace callview {

namespace {
// The pieces of a row, each a constant, so that its copy is a few instructions.
constexpr std::string_view kRecordKey = "{\"record\":";
constexpr std::string_view kFileKey = ",\"file\":";
constexpr std::string_view kNoFile = ",\"file\":null";
constexpr std::string_view kLengthKey = ",\"length_seconds\":";
constexpr std::string_view kCallKey = ",\"call\":";
constexpr std::string_view kStartKey = ",\"start\":";
constexpr std::string_view kEndKey = ",\"end\":";
constexpr std::string_view kBpsKey = ",\"bps\":";
constexpr std::string_view kAtKey = ",\"at\":\"";
constexpr std::string_view kNoAtAndRowEnd = ",\"at\":null}\n";
constexpr std::string_view kNull = "null";
constexpr std::string_view kRowEnd = "}\n";
static_assert(kCallColumns[6] == "length_seconds" && kCallColumns.back() == "bps" &&
              kTimeColumns.back() == "at");

// What stands before a text field of a call, in a piece of 16 bytes: its key with the opening
// quote of its value, or its key with null.
struct KeyPiece {
  std::array<char, 16> bytes{};
  size_t size = 0;
};
// The text fields of a call: the columns before the seconds.
constexpr size_t kCallTexts = 6;
constexpr KeyPiece key_piece(std::string_view key, std::string_view after) {
  KeyPiece piece;
  const std::array<std::string_view, 4> parts = {",\"", key, "\":", after};
  for (const std::string_view part : parts) {
    for (const char c : part) piece.bytes.at(piece.size++) = c;
  }
  return piece;
}
constexpr auto key_pieces(std::string_view after) {
  std::array<KeyPiece, kCallTexts> pieces{};
  for (size_t k = 0; k < kCallTexts; ++k) pieces.at(k) = key_piece(kCallColumns[k], after);
  return pieces;
}
constexpr auto kOpenKeys = key_pieces("\"");
constexpr auto kNullKeys = key_pieces("null");

__attribute__((always_inline)) inline char* put_piece(char* out, const KeyPiece& piece) {
  std::memcpy(out, piece.bytes.data(), piece.bytes.size());
  return out + piece.size;
}

bool needs_escape(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '"' || c == '\\'; });
}
}  // namespace

char* JsonWriter::put_field(char* out, std::string_view text, bool escapes) {
  if (escapes) {
    // One look at the whole text, in a loop that the compiler can make of vector instructions.
    unsigned escaped = 0;
    for (char c : text) escaped |= static_cast<unsigned>(c == '"' || c == '\\');
    escapes = escaped != 0;
  }
  *out++ = '"';
  if (!escapes) {
    out = put(out, text);
  } else {
    for (char c : text) {
      if (c == '"' || c == '\\') *out++ = '\\';
      *out++ = c;
    }
  }
  *out++ = '"';
  return out;
}

char* JsonWriter::put_glyph_field(char* out, std::string_view codes) const {
  // The glyphs are never control characters or line ends, and the bytes of a glyph above 127
  // are never a quote or a backslash: the codes and their glyphs need the same.
  if (!needs_escape(codes)) {
    *out++ = '"';
    out = put_glyphs(out, codes);
    *out++ = '"';
    return out;
  }
  std::array<char, GlyphWriter::kMostBytes * kRecordLength> glyphs{};
  const char* end = put_glyphs(glyphs.data(), codes.substr(0, kRecordLength));
  return put_field(out, std::string_view(glyphs.data(), static_cast<size_t>(end - glyphs.data())), true);
}

char* JsonWriter::put_call_fields(char* out, const Call& call) const {
  // Each piece a copy of constant size; a text of a call can be read a piece past its start.
  const bool plain = !call.quotes_or_backslashes;
  each_call_text(
      call, [&](size_t k, std::string_view value) __attribute__((always_inline)) {
        if (value.empty()) {
          out = put_piece(out, kNullKeys[k]);
        } else if (plain) {
          out = put_in_pieces(put_piece(out, kOpenKeys[k]), value.data(), value.size());
          *out++ = '"';
        } else {
          // The field brings its own quotes.
          out = put_field(put_piece(out, kOpenKeys[k]) - 1, value, true);
        }
      });
  static_assert(kCallTexts == 6);
  out = put(out, kLengthKey);
  out = call.length_seconds ? put_number(out, *call.length_seconds) : put(out, kNull);
  return put_times(out, call);
}

char* JsonWriter::put_times(char* out, const Call& call) {
  // The times are ASCII, with no quote or backslash.
  const auto time = [&out](std::string_view key, std::string_view value) {
    out = put(out, key);
    if (value.empty()) {
      out = put(out, kNull);
    } else {
      *out++ = '"';
      out = put(out, value);
      *out++ = '"';
    }
  };
  out = put(out, kCallKey);
  out = call.login != 0 ? put_number(out, call.login) : put(out, kNull);
  time(kStartKey, call.start);
  time(kEndKey, call.end);
  out = put(out, kBpsKey);
  return call.bps ? put_number(out, *call.bps) : put(out, kNull);
}

char* JsonWriter::put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                          std::string_view fields) {
  out = put_number_and_kind(put(out, kRecordKey), record, look.kind);
  const bool has_file = look.kind == RecordKind::kUpload || look.kind == RecordKind::kDownload;
  const std::string_view file = has_file ? file_of(text, look) : std::string_view();
  // A record whose codes are their own glyphs and need no escape needs them copied, quoted; so
  // does its file, whose codes are some of those before the end.
  const bool copied = look.plain && !look.special;
  out = copied ? put_plain(out, text.data(), look.end, true) : put_glyph_field(out, text);
  if (file.empty()) {
    out = put(out, kNoFile);
  } else {
    out = put(out, kFileKey);
    out = copied ? put_plain(out, file.data(), file.size(), true) : put_glyph_field(out, file);
  }
  out = put_in_pieces<kWidePiece>(out, fields.data(), fields.size());
  // The time of the record, when it has one, ends the row.
  const size_t at = put_at(text, look, out + kAtKey.size());
  if (at == 0) return put(out, kNoAtAndRowEnd);
  out = put(out, kAtKey) + at;
  *out++ = '"';
  return put(out, kRowEnd);
}

}  // namespace callview
