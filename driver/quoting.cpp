#include "driver/quoting.h"

#include <cstdint>

#include "base/glyphs.h"

namespace callview {

namespace {
// The length of the printable character that starts at `at`, 0 for a byte to escape. UTF-8 is
// checked strictly, and its C1 controls (U+0080 to U+009F) are escaped too; in Latin-1 the
// bytes 0x80 to 0x9F are those controls; in any other locale only ASCII is printable.
size_t printable_at(std::string_view text, size_t at, const Locale& locale) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte < 0x80) return byte >= 0x20 && byte != 0x7F ? 1 : 0;
  if (locale.latin1) return byte >= 0xA0 ? 1 : 0;
  if (!locale.utf8) return 0;
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    if (byte == 0xC2) low = 0xA0;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    if (byte == 0xE0) low = 0xA0;
    if (byte == 0xED) high = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// The escape of one byte inside $'...'.
void append_escape(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}
}  // namespace

std::string quoted(std::string_view text, Quotes quotes) {
  const Locale locale = user_locale();
  bool needed = false;
  for (size_t at = 0; at < text.size() && !needed;) {
    const size_t length = printable_at(text, at, locale);
    needed = length == 0;
    at += length;
  }
  if (!needed && quotes == Quotes::kWhenNeeded) return std::string(text);
  if (text.empty()) return "''";
  // Runs of printable characters in '...', runs of escaped bytes in $'...', one after the other.
  std::string out;
  enum class Run { kNone, kPlain, kEscaped } run = Run::kNone;
  const auto enter = [&](Run next) {
    if (run == next) return;
    if (run != Run::kNone) out += '\'';
    out += next == Run::kPlain ? "'" : "$'";
    run = next;
  };
  for (size_t at = 0; at < text.size();) {
    const size_t length = printable_at(text, at, locale);
    if (length == 0) {
      enter(Run::kEscaped);
      append_escape(out, static_cast<uint8_t>(text[at]));
      ++at;
      continue;
    }
    enter(Run::kPlain);
    if (text[at] == '\'') {
      out += "'\\''";
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  out += '\'';
  return out;
}

}  // namespace callview
