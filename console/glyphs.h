#pragma once

#include <cstdint>
#include <string_view>

namespace callview {

// The glyph shown for a character code (code page 437; codes 0 and 32 are blanks).
uint32_t glyph_code_point(uint8_t code);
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

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG): UTF-8 shows the glyphs,
// anything else the ASCII stand-ins; Latin-1 also decides how typed bytes are read.
struct Locale {
  bool utf8 = false;
  bool latin1 = false;
};
// Reads it without changing the program's own locale, which stays "C".
Locale user_locale();

}  // namespace callview
