#include "base/glyphs.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/code_masks.h"

namespace callview {

namespace {
// The code page 437 glyph of each character code, as a Unicode code point; 0 shows as a blank.
// clang-format off
constexpr std::array<uint32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

std::string encode_utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

struct Tables {
  std::array<std::string, 256> utf8;
  std::array<char, 256> ascii;
  // (code point, character code) sorted by code point, for typed characters.
  std::array<std::pair<uint32_t, uint8_t>, 256> reverse;
  Tables() {
    for (int c = 0; c < 256; ++c) {
      utf8[c] = encode_utf8(kGlyphs[c]);
      ascii[c] = glyph_ascii(static_cast<uint8_t>(c));
      reverse[c] = {kGlyphs[c], static_cast<uint8_t>(c)};
    }
    // Code 0 shares the blank's code point; a typed blank is code 32.
    reverse[0] = {0, 0};
    std::sort(reverse.begin(), reverse.end());
  }
};

const Tables& tables() {
  static const Tables kTables;
  return kTables;
}
}  // namespace

std::string_view glyph_utf8(uint8_t code) { return tables().utf8[code]; }

std::string_view glyph_text(uint8_t code, GlyphSet set) {
  if (set == GlyphSet::kUtf8) return glyph_utf8(code);
  return {&tables().ascii[code], 1};
}

char glyph_ascii(uint8_t code) {
  const uint32_t cp = kGlyphs[code];
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  if (cp == 0xA0) return ' ';
  return '?';
}

GlyphWriter::GlyphWriter(GlyphSet set) {
  for (int code = 0; code < 256; ++code) {
    const std::string_view text = glyph_text(static_cast<uint8_t>(code), set);
    Glyph& glyph = glyphs_[code];
    std::memcpy(glyph.bytes.data(), text.data(), text.size());
    glyph.size = static_cast<uint8_t>(text.size());
  }
}

char* GlyphWriter::write_row(std::span<const uint8_t> codes, char* out) const {
  const char* from = reinterpret_cast<const char*>(codes.data());
  const size_t size = codes.size();
  const RowLook look = masks_->row(from, size);
  if (!look.plain) return write_glyphs(codes.first(look.end), out);
  // Plain codes are their own glyphs: a line made of parts of two records in two copies of fixed
  // size, which the room has space for.
  if (size > kRecordSize && size <= 2 * kRecordSize) {
    std::memcpy(out, from, kRecordSize);
    std::memcpy(out + size - kRecordSize, from + size - kRecordSize, kRecordSize);
  } else if (look.end != 0) {
    // An empty row may come without codes to point at.
    std::memcpy(out, from, look.end);
  }
  return out + look.end;
}

char* GlyphWriter::write_glyphs(std::span<const uint8_t> codes, char* out) const {
  for (const uint8_t code : codes) {
    const Glyph& glyph = glyphs_[code];
    std::memcpy(out, glyph.bytes.data(), kMostBytes);
    out += glyph.size;
  }
  return out;
}

void GlyphWriter::append(std::span<const uint8_t> codes, std::string& out) const {
  const size_t before = out.size();
  out.resize(before + (kMostBytes * codes.size()));
  char* end = write(codes, out.data() + before);
  out.resize(static_cast<size_t>(end - out.data()));
}

std::span<const uint8_t> GlyphWriter::trimmed(std::span<const uint8_t> codes) {
  size_t end = codes.size();
  while (end > 0 && is_blank(codes[end - 1])) --end;
  return codes.first(end);
}

int code_of_code_point(uint32_t code_point) {
  if (code_point == 0) return -1;
  const auto& rev = tables().reverse;
  const auto* it = std::lower_bound(rev.begin(), rev.end(), std::pair<uint32_t, uint8_t>{code_point, 0});
  if (it == rev.end() || it->first != code_point) return -1;
  return it->second;
}

namespace {
// The locale the C library would take: the first of LC_ALL, LC_CTYPE and LANG that is set.
std::string locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The character set that a locale's name gives after its dot (en_US.UTF-8@euro), in lower case
// with no dashes or underscores: "utf8", "iso88591", ...
std::string codeset_in_name(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return "";
  std::string codeset;
  for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
    if (c == '-' || c == '_') continue;
    codeset.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return codeset;
}
}  // namespace

Locale user_locale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string restore = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = codeset_in_name(std::string(".") + nl_langinfo(CODESET));
  } else {
    // A locale that is not installed here still tells its character set by its name, as the
    // terminal it runs in was set up for it.
    codeset = codeset_in_name(locale_name());
  }
  std::setlocale(LC_CTYPE, restore.c_str());
  Locale result;
  result.utf8 = codeset == "utf8";
  result.latin1 = codeset == "iso88591" || codeset == "iso885915";
  return result;
}

}  // namespace callview
