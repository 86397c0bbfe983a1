#pragma once

#include <cstdio>
#include <string>

#include "base/glyphs.h"
#include "console/display.h"
#include "console/watched_write.h"

namespace callview {

// The front end for an output that is not a terminal: plain text, each code as its glyph in the
// user's locale as on the terminal, no escape sequences.
// Each row that scrolls off the top of the text window is written as a line, and the whole
// screen just before each clear and at the end, with trailing blanks and blank rows dropped.
// A failed write throws OutputLost, once; nothing is written after it. With a keyboard watch, a
// write that waits for the output still reads the keyboard (Ctrl+C throws Interrupted).
class TextDisplay : public Display {
 public:
  TextDisplay(std::FILE* out, GlyphSet glyph_set, KeyboardWatch* watch = nullptr)
      : out_(out), glyphs_(glyph_set), watch_(watch) {}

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
  KeyboardWatch* watch_;
  std::string line_;
  // What waits to be written, with a watch.
  std::string pending_;
  bool lost_ = false;
};

}  // namespace callview
