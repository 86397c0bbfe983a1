#pragma once

#include <cstdio>
#include <string>

#include "console/display.h"
#include "console/glyphs.h"

namespace callview {

// The front end for an output that is not a terminal: plain text, each code as its glyph in the
// user's locale as on the terminal, no escape sequences.
// Each row that scrolls off the top of the text window is written as a line, and the whole
// screen just before each clear and at the end, with trailing blanks and blank rows dropped.
// A failed write throws OutputLost, once; nothing is written after it.
class TextDisplay : public Display {
 public:
  TextDisplay(std::FILE* out, GlyphSet glyph_set) : out_(out), glyphs_(glyph_set) {}

  void present(const Screen& screen, Cursor cursor) override;
  void finish(const Screen& screen) override;
  void row_scrolled_off(std::span<const uint8_t, 80> row) override;
  void before_clear(const Screen& screen) override;

 private:
  void write_screen(const Screen& screen);
  void write_row(std::span<const uint8_t, 80> row);
  void flush();
  void check(bool written);

  std::FILE* out_;
  GlyphWriter glyphs_;
  std::string line_;
  bool lost_ = false;
};

}  // namespace callview
