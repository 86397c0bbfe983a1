#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/glyphs.h"
#include "console/display.h"
#include "console/screen.h"

namespace callview {

// The drawing of the terminal front end, with no I/O: keeps what the program wants shown and
// what the terminal shows, and turns the difference into the bytes of one frame (ANSI cursor
// addressing, top-left 80x25). Only changed rows are sent, and the cursor is hidden while they
// are. A terminal smaller than 80x25 gets a notice instead of the screen until it grows.
class TerminalRenderer {
 public:
  explicit TerminalRenderer(GlyphSet glyph_set);

  // What the program wants shown: the screen's cells and cursor; bells sounded since the last
  // screen taken are owed to the next frame.
  void take_screen(const Screen& screen, Cursor cursor);
  // The terminal's size in cells; 0 when it reports none (taken to be big enough). A change
  // draws everything again.
  void set_size(int width, int height);
  // The terminal's contents are unknown (after a stop): the next frame draws everything.
  void redraw_fully();
  // Someone else showed the cursor and moved it (the way out of a suspend or a signal).
  void cursor_shown_elsewhere();

  // Appends the bytes that bring the terminal from what it shows to what is wanted.
  void render(std::string& out);
  // Appends the bytes that hand the terminal back at the end: the cursor shown after the last
  // output, on a row of its own for the shell's prompt.
  void render_final(std::string& out) const;

  bool too_small() const { return too_small_; }
  // The version of the screen taken last.
  uint64_t taken_version() const { return taken_version_; }
  Cursor wanted_cursor() const { return wanted_cursor_; }

 private:
  using Cells = std::array<std::array<uint8_t, Screen::kCols>, Screen::kRows>;

  void render_notice(std::string& out);
  void render_rows(std::string& out);
  void hide_cursor(std::string& out);

  GlyphWriter glyphs_;
  Cells wanted_{};
  int wanted_row_ = 1;
  int wanted_col_ = 1;
  Cursor wanted_cursor_ = Cursor::kHidden;
  uint64_t taken_version_ = 0;
  uint64_t bells_heard_ = 0;
  uint64_t bells_owed_ = 0;
  Cells shown_{};
  bool shown_valid_ = false;
  bool cursor_visible_ = true;
  int cursor_row_ = 0;  // where the visible cursor stands; 0 when unknown
  int cursor_col_ = 0;
  bool too_small_ = false;
  int width_ = 0;
  int height_ = 0;
  bool notice_shown_ = false;
};

}  // namespace callview
