/*
 * Compares a wanted grid of cells with a shown one and appends escape sequences to a string.
 * take_screen() and set_size() only record state; render() does the comparing and updates the
 * shown grid and cursor as it appends. The records therefore assume the caller delivers every byte
 * in order, and after a loss redraw_fully() is needed to match the terminal again.
 */
#include "console/terminal_renderer.h"

#include <algorithm>

#include "base/glyphs.h"

namespace callview {

namespace {

// Digits come out lowest first and are then copied backwards: 25 is stored as 5, 2. The do loop
// makes 0 print as one digit; value must not be negative.
void append_number(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

void append_position(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
}

}  // namespace

TerminalRenderer::TerminalRenderer(GlyphSet glyph_set) : glyphs_(glyph_set) {
  for (auto& row : wanted_) row.fill(' ');
}

void TerminalRenderer::take_screen(const Screen& screen, Cursor cursor) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    const auto cells = screen.row_cells(row);
    std::copy(cells.begin(), cells.end(), wanted_[row - 1].begin());
  }
  wanted_row_ = screen.row();
  wanted_col_ = screen.col();
  wanted_cursor_ = cursor;
  taken_version_ = screen.version();
  // The screen's count is a running total, so only its growth is owed: 3 heard and 5 now adds 2.
  // Debts add up over several screens taken between frames.
  if (screen.bells() > bells_heard_) bells_owed_ += screen.bells() - bells_heard_;
  bells_heard_ = screen.bells();
}

void TerminalRenderer::set_size(int width, int height) {
  const bool small = (width != 0 && width < Screen::kCols) || (height != 0 && height < Screen::kRows);
  if (small != too_small_ || width != width_ || height != height_) redraw_fully();
  too_small_ = small;
  width_ = width;
  height_ = height;
}

void TerminalRenderer::redraw_fully() {
  shown_valid_ = false;
  notice_shown_ = false;
}

void TerminalRenderer::cursor_shown_elsewhere() {
  cursor_visible_ = true;
  cursor_row_ = 0;
}

void TerminalRenderer::render(std::string& out) {
  if (too_small_) {
    render_notice(out);
  } else {
    render_rows(out);
  }
  // One bell character for each bell the program sounded.
  out.append(bells_owed_, '\a');
  bells_owed_ = 0;
}

void TerminalRenderer::render_final(std::string& out) const {
  if (too_small_) {
    out += "\x1b[H\x1b[2J";
  } else {
    append_position(out, wanted_row_, std::min(wanted_col_, Screen::kCols));
  }
  out += "\x1b[?25h";
  // A shell prompt after the program starts on a row of its own.
  if (!too_small_ && wanted_col_ != 1) out += "\r\n";
}

void TerminalRenderer::render_notice(std::string& out) {
  // The notice replaces the screen, so the first frame after the terminal grows must start from a
  // clear.
  shown_valid_ = false;
  if (notice_shown_) return;
  out += "\x1b[?25l\x1b[H\x1b[2J";
  out += "callview needs an 80x25 terminal; this one is ";
  append_number(out, width_);
  out += 'x';
  append_number(out, height_);
  notice_shown_ = true;
  cursor_visible_ = false;
  cursor_row_ = 0;
}

void TerminalRenderer::hide_cursor(std::string& out) {
  if (!cursor_visible_) return;
  out += "\x1b[?25l";
  cursor_visible_ = false;
}

void TerminalRenderer::render_rows(std::string& out) {
  if (!shown_valid_) {
    hide_cursor(out);
    out += "\x1b[H\x1b[2J";
    // Blanks match the terminal just cleared, so blank wanted rows compare equal below and cost no
    // bytes.
    for (auto& row : shown_) row.fill(' ');
    shown_valid_ = true;
    cursor_row_ = 0;
  }
  for (int r = 0; r < Screen::kRows; ++r) {
    const auto& row = wanted_[r];
    if (row == shown_[r]) continue;
    hide_cursor(out);
    append_position(out, r + 1, 1);
    const auto shown = GlyphWriter::trimmed(row);
    glyphs_.append(shown, out);
    // A row of 5 cells after trimming erases columns 6 to 80 of the old text. A full row skips
    // this, since the cursor may still stand on column 80 and the erase would take its last glyph.
    if (shown.size() < row.size()) out += "\x1b[K";
    shown_[r] = row;
    cursor_row_ = 0;
  }
  if (wanted_cursor_ == Cursor::kShown) {
    // Column 81 (wrap pending) shows on column 80.
    const int col = std::min(wanted_col_, Screen::kCols);
    if (cursor_row_ != wanted_row_ || cursor_col_ != col) {
      hide_cursor(out);
      append_position(out, wanted_row_, col);
      cursor_row_ = wanted_row_;
      cursor_col_ = col;
    }
    if (!cursor_visible_) {
      out += "\x1b[?25h";
      cursor_visible_ = true;
    }
  } else {
    hide_cursor(out);
  }
}

}  // namespace callview
