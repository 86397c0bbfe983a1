#include "console/screen.h"

#include <cstdlib>

namespace callview {

namespace {
constexpr uint8_t kBlank = 32;

bool at_tab_stop(int col) { return col % 8 == 1 && col > 1 && col <= 73; }
}  // namespace

Screen::Screen() {
  for (auto& row : cells_) row.fill(kBlank);
}

void Screen::clear() {
  if (observer_ != nullptr) observer_->before_clear(*this);
  for (auto& row : cells_) row.fill(kBlank);
  row_ = 1;
  col_ = 1;
  touch();
}

bool Screen::place_cursor(int row, int col) {
  // Row 25 is the key-label row; with the key-label line off, which it always is, a text may
  // stand there too.
  if (row < 1 || row > kRows || col < 1 || col > kCols) return false;
  row_ = row;
  col_ = col;
  touch();
  return true;
}

void Screen::scroll_text_window() {
  if (observer_ != nullptr) observer_->row_scrolled_off(cells_[0]);
  for (int r = 0; r + 1 < kTextRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kTextRows - 1].fill(kBlank);
  touch();
}

void Screen::line_end() {
  col_ = 1;
  if (row_ >= kTextRows) {
    scroll_text_window();
    row_ = kTextRows;
  } else {
    ++row_;
  }
  touch();
}

void Screen::put_printable(uint8_t code) {
  if (col_ == kWrapPending) line_end();
  cells_[row_ - 1][col_ - 1] = code;
  ++col_;
}

void Screen::put_char(uint8_t code) {
  // The visible cursor of the wrap-pending state stands on column 80; explicit moves start there.
  const int col = col_ > kCols ? kCols : col_;
  switch (code) {
    case 7:  // BEL
      bell();
      break;
    case 9:  // HT: blanks up to the next tab stop
      do {
        put_printable(kBlank);
      } while (!at_tab_stop(col_) && col_ != kWrapPending);
      break;
    case 10:  // LF
    case 13:  // CR
      line_end();
      break;
    case 11:  // VT: home
      row_ = 1;
      col_ = 1;
      break;
    case 12:  // FF: the whole clear-screen
      clear();
      break;
    case 28:  // cursor right
      if (col < kCols) {
        col_ = col + 1;
      } else if (row_ >= kTextRows) {
        col_ = kCols;
      } else {
        ++row_;
        col_ = 1;
      }
      break;
    case 29:  // cursor left
      if (col > 1) {
        col_ = col - 1;
      } else if (row_ != 1 && row_ != kRows) {
        --row_;
        col_ = kCols;
      } else {
        col_ = 1;
      }
      break;
    case 30:  // cursor up
      col_ = col;
      if (row_ != 1 && row_ != kRows) --row_;
      break;
    case 31:  // cursor down
      col_ = col;
      if (row_ < kTextRows) ++row_;
      break;
    default:
      put_printable(code);
      break;
  }
}

void Screen::write(std::string_view text, FitRule fit) {
  if (text.empty()) return;
  const auto room = static_cast<size_t>(kCols - (col_ - 1));
  if (fit == FitRule::kApply && text.size() > room && col_ != 1) line_end();
  for (char c : text) put_char(static_cast<uint8_t>(c));
  touch();
}

void Screen::advance_to(int column) {
  int n = column < 0 ? 0 : column;
  if (n > kCols) n %= kCols;
  const int target = n == 0 ? 1 : n;
  if (col_ > target) line_end();
  for (; col_ < target; ++col_) cells_[row_ - 1][col_ - 1] = kBlank;
  touch();
}

std::string Screen::row_text(int row) const {
  const auto& cells = cells_[row - 1];
  return std::string(cells.begin(), cells.end());
}

std::string number_text(int64_t value) {
  std::string digits =
      std::to_string(value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  return (value < 0 ? "-" : " ") + digits + " ";
}

}  // namespace callview
