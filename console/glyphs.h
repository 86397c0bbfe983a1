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
// The character code whose glyph is this code point (typed characters), or -1 when none.
int code_of_code_point(uint32_t code_point);

}  // namespace callview
