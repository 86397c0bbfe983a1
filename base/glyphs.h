#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/code_masks.h"

namespace callview {

// The glyph as UTF-8: never a control character.
std::string_view glyph_utf8(uint8_t code);
// A plain ASCII stand-in for terminals that cannot show UTF-8.
char glyph_ascii(uint8_t code);
// The glyphs an output shows: code page 437's in UTF-8, or the plain ASCII stand-ins.
enum class GlyphSet { kUtf8, kAscii };
// The bytes that show a character code in that set: never a control character.
std::string_view glyph_text(uint8_t code, GlyphSet set);
// The character code whose glyph is this code point (typed characters), or -1 when none.
int code_of_code_point(uint32_t code_point);

// A blank: code 32 or code 0, both shown as nothing at the end of a row.
constexpr bool is_blank(uint8_t code) { return code == ' ' || code == 0; }

// The character codes of a text.
inline std::span<const uint8_t> codes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Writes rows of character codes as their glyphs in one set, without the blanks at the end of
// the row: what the terminal, the text display and the report all show of a row or a line.
class GlyphWriter {
 public:
  explicit GlyphWriter(GlyphSet set);

  // The most bytes that one code takes.
  static constexpr size_t kMostBytes = 3;
  // The row that most writes are: the codes of a record.
  static constexpr size_t kRecordSize = 64;
  // Writes the glyphs of `codes` to `out`, which has room for kMostBytes per code; the end of
  // what was written.
  char* write(std::span<const uint8_t> codes, char* out) const {
    const char* from = reinterpret_cast<const char*>(codes.data());
    const size_t size = codes.size();
    // Most rows written are records: their plain codes are copied here, in one copy of fixed size.
    if (size == kRecordSize) {
      const RowLook look = masks_->row(from, kRecordSize);
      if (!look.plain) return write_glyphs(codes.first(look.end), out);
      __builtin_memcpy(out, from, kRecordSize);
      return out + look.end;
    }
    return write_row(codes, out);
  }
  // The same, appended to a string.
  void append(std::span<const uint8_t> codes, std::string& out) const;
  // The codes of a row without its trailing blanks.
  static std::span<const uint8_t> trimmed(std::span<const uint8_t> codes);

 private:
  struct Glyph {
    std::array<char, kMostBytes> bytes{};
    uint8_t size = 0;
  };
  // write() for a row of any other size.
  char* write_row(std::span<const uint8_t> codes, char* out) const;
  // Writes the glyphs of `codes`, code by code.
  char* write_glyphs(std::span<const uint8_t> codes, char* out) const;

  std::array<Glyph, 256> glyphs_{};
  const CodeMaskBuild* masks_ = &code_masks();
};

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG): UTF-8 shows the glyphs,
// anything else the ASCII stand-ins; Latin-1 also decides how typed bytes are read.
struct Locale {
  bool utf8 = false;
  bool latin1 = false;
};
// Reads it without changing the program's own locale, which stays "C".
Locale user_locale();
// The glyphs an output in that locale shows.
inline GlyphSet glyph_set_of(Locale locale) { return locale.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii; }

}  // namespace callview
