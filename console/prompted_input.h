#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callview {

class Screen;
class KeySource;
class Display;

// The longest line that can be typed at a prompt.
constexpr size_t kMaxLineLength = 255;

// Forms the one answer of a typed line; nullopt when the line is refused ("Redo from start"):
// a comma outside double quotes, or anything but blanks after a closing double quote.
std::optional<std::string> form_answer(std::string_view line);

// What reading a line ended with.
enum class LineEnd { kEnter, kBreak, kEndOfInput };

struct TypedLine {
  std::string text;
  LineEnd end = LineEnd::kEnter;
};

// Reads one line at the cursor with echo, until Enter. The cursor is left after the last typed
// character (Enter) or after "*Break*" (the break). Keys are taken from the source; the display
// is shown before each wait.
TypedLine read_line(Screen& screen, KeySource& keys, Display& display);

}  // namespace callview
