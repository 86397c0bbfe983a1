#pragma once

#include <cstdio>
#include <string>

#include "console/display.h"

namespace callview {

// The front end for an output that is not a terminal: plain UTF-8 text, no escape sequences.
// Each row that scrolls off the top of the text window is written as a line, and the whole
// screen just before each clear and at the end, with trailing blanks and blank rows dropped.
// A failed write throws OutputLost, once; nothing is written after it.
class TextDisplay : public Display {
 public:
  explicit TextDisplay(std::FILE* out) : out_(out) {}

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
  std::string line_;
  bool lost_ = false;
};

}  // namespace callview
