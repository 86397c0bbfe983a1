#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace callview {

class Screen;

// Told about output that leaves the screen, so that a front end writing plain text can keep it.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Row 1 of the text window, just before a scroll loses it.
  virtual void row_scrolled_off(std::span<const uint8_t, 80> row) = 0;
  // The whole screen, just before it is cleared.
  virtual void before_clear(const Screen& screen) = 0;
};

// Whether a text written at the cursor follows the fit rule: a text longer than the room left in
// the row starts on the next row unless the cursor is in column 1.
enum class FitRule { kApply, kIgnore };

// The 80x25 text screen: cells of 8-bit character codes and a cursor. Rows 1 to 24 are the text
// window, the only part that scrolls; row 25 is the key-label row. Column 81 is the wrap-pending
// state: column 80 was written and the move to the next row waits for the next character.
// Pure model: no I/O, everything it does can be read back.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kTextRows = 24;
  static constexpr int kWrapPending = 81;

  Screen();

  void set_observer(ScreenObserver* observer) { observer_ = observer; }

  // The seven output operations.
  void clear();
  // False (and nothing moves) when the position is outside the screen.
  bool place_cursor(int row, int col);
  void print_line(std::string_view text) {
    write(text);
    line_end();
  }
  void print_stay(std::string_view text) { write(text); }
  void advance_to(int column);
  void bell() { ++bells_; }
  // The key-label line starts off and nothing switches it on: switching it off changes nothing.
  void key_label_off() {}

  // Writes a text at the cursor, following the fit rule or not.
  void write(std::string_view text, FitRule fit = FitRule::kApply);
  void line_end();

  // Primitives for the line editor of prompted input.
  void put_cell(int row, int col, uint8_t code) {
    cells_[row - 1][col - 1] = code;
    touch();
  }
  void set_cursor(int row, int col) {
    row_ = row;
    col_ = col;
    touch();
  }
  void scroll_text_window();

  int row() const { return row_; }
  int col() const { return col_; }
  uint8_t cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  std::span<const uint8_t, 80> row_cells(int row) const { return cells_[row - 1]; }
  // The row's codes as a text of 80 characters.
  std::string row_text(int row) const;
  // How many times the bell has sounded since the start.
  uint64_t bells() const { return bells_; }
  // Goes up at every change of cells or cursor, so a front end can tell that nothing changed.
  uint64_t version() const { return version_; }

 private:
  void touch() { ++version_; }
  void put_printable(uint8_t code);
  void put_char(uint8_t code);

  std::array<std::array<uint8_t, kCols>, kRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  uint64_t bells_ = 0;
  uint64_t version_ = 0;
  ScreenObserver* observer_ = nullptr;
};

// The characters printed for a signed integer: a sign (blank or "-"), the digits, one blank.
std::string number_text(int64_t value);

}  // namespace callview
