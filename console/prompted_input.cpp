/*
 * Reads a line typed at the screen's cursor and turns a finished line into one answer. read_line()
 * shows the screen, waits for a key and passes it to a LineEditor, which changes its text and then
 * rewrites the affected cells of the Screen. The text is the master copy and is never read back
 * from the cells. form_answer() is separate and works on the finished text alone.
 */
#include "console/prompted_input.h"

#include "console/display.h"
#include "console/keys.h"
#include "console/screen.h"

namespace callview {

// A quote counts only as the first character after the leading blanks: "a,b" in quotes gives a,b,
// while a,b without them is refused. Inside the quotes blanks are kept, outside them trailing ones
// are cut.
std::optional<std::string> form_answer(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    // With no closing quote the rest of the line is the answer, commas and trailing blanks
    // included.
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    for (size_t j = close + 1; j < line.size(); ++j) {
      if (line[j] != ' ') return std::nullopt;
    }
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const size_t comma = line.find(',', i);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view answer = line.substr(i);
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  return std::string(answer);
}

namespace {

constexpr int kCols = Screen::kCols;
constexpr int kTextRows = Screen::kTextRows;

// The line being typed and where it stands on the screen. Positions are counted in cells from the
// top-left corner (0 is row 1, column 1); the line's start moves up as the text window scrolls.
class LineEditor {
 public:
  LineEditor(Screen& screen) : screen_(screen) {
    // Column 81 is no cell, so the pending wrap is carried out first; row 5, column 10 then gives
    // 4 * 80 + 9 = 329.
    if (screen_.col() == Screen::kWrapPending) screen_.line_end();
    start_ = (screen_.row() - 1) * kCols + (screen_.col() - 1);
    if (screen_.row() > kTextRows) {
      // Typing never happens on the key-label row: the line starts at the bottom of the window.
      screen_.line_end();
      start_ = (kTextRows - 1) * kCols;
    }
  }

  const std::string& text() const { return text_; }

  void insert(uint8_t code) {
    if (text_.size() >= kMaxLineLength) {
      screen_.bell();
      return;
    }
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(point_), static_cast<char>(code));
    ++point_;
    // The tail has moved one cell right, so everything from the new character on is rewritten.
    redraw_from(point_ - 1, text_.size() - 1);
  }

  void backspace() {
    if (point_ == 0) return;
    --point_;
    erase_at_point();
  }

  void delete_at_point() {
    if (point_ < text_.size()) erase_at_point();
  }

  void erase_all() {
    const size_t old_size = text_.size();
    text_.clear();
    point_ = 0;
    redraw_from(0, old_size);
  }

  void move_to(size_t point) {
    point_ = point > text_.size() ? text_.size() : point;
    place_cursor();
  }
  // The test for 0 keeps the unsigned index from wrapping round, which move_to() would clamp to
  // the end of the line.
  void left() { move_to(point_ == 0 ? 0 : point_ - 1); }
  void right() { move_to(point_ + 1); }
  size_t end() const { return text_.size(); }

 private:
  void erase_at_point() {
    // Taken before the erase, so that the cell the line gives up is blanked: "abc" without its "b"
    // rewrites two cells, "c" and a blank.
    const size_t old_size = text_.size();
    text_.erase(point_, 1);
    redraw_from(point_, old_size);
  }

  // Rewrites the cells of the line from index `from` on, blanking up to the old end, keeping the
  // position after the last character on the screen (scrolling when it would pass row 24).
  void redraw_from(size_t from, size_t old_size) {
    // Keeps a cell in the window for the cursor after the last character. From row 24, column 1
    // (1840), the 80th character reaches 1920: one scroll makes the start 1760 and the cursor
    // lands on row 24, column 1.
    while (start_ + static_cast<int>(text_.size()) >= kTextRows * kCols) {
      screen_.scroll_text_window();
      start_ -= kCols;
    }
    const size_t through = old_size > text_.size() ? old_size : text_.size();
    for (size_t i = from; i < through; ++i) {
      const int pos = start_ + static_cast<int>(i);
      if (pos < 0) continue;
      const uint8_t code = i < text_.size() ? static_cast<uint8_t>(text_[i]) : 32;
      screen_.put_cell(pos / kCols + 1, pos % kCols + 1, code);
    }
    place_cursor();
  }

  void place_cursor() {
    const int pos = start_ + static_cast<int>(point_);
    screen_.set_cursor(pos / kCols + 1, pos % kCols + 1);
  }

  Screen& screen_;
  std::string text_;
  size_t point_ = 0;
  int start_ = 0;
};

}  // namespace

TypedLine read_line(Screen& screen, KeySource& keys, Display& display) {
  LineEditor editor(screen);
  for (;;) {
    display.present(screen, Cursor::kShown);
    const int key = keys.wait_key();
    switch (key) {
      case kEndOfInput:
        // Whatever is written next must follow the whole line, not overwrite it from the middle.
        editor.move_to(editor.end());
        return {editor.text(), LineEnd::kEndOfInput};
      case code::kEnter:
        editor.move_to(editor.end());
        return {editor.text(), LineEnd::kEnter};
      case code::kBreak:
        editor.move_to(editor.end());
        // Ignoring the fit rule keeps the word directly behind the text even when the row is too
        // short for it. It is not part of the returned text.
        screen.write("*Break*", FitRule::kIgnore);
        return {editor.text(), LineEnd::kBreak};
      case code::kBackspace:
        editor.backspace();
        break;
      case code::kEsc:
        editor.erase_all();
        break;
      case kRefusedKey:
        screen.bell();
        break;
      case kScanKey + scan::kLeft:
        editor.left();
        break;
      case kScanKey + scan::kRight:
        editor.right();
        break;
      case kScanKey + scan::kHome:
        editor.move_to(0);
        break;
      case kScanKey + scan::kEnd:
        editor.move_to(editor.end());
        break;
      case kScanKey + scan::kDel:
        editor.delete_at_point();
        break;
      default:
        // Other control codes and scan keys (256 and up) are dropped without a bell.
        if (key >= 32 && key <= 255) editor.insert(static_cast<uint8_t>(key));
        break;
    }
  }
}

}  // namespace callview
