#pragma once

#include "console/screen.h"

namespace callview {

// Whether the cursor shows: only while a line is read.
enum class Cursor { kHidden, kShown };

// A front end that shows the screen model: the real terminal, plain text, or memory in tests.
class Display : public ScreenObserver {
 public:
  // Shows the screen as it stands, the cursor shown at the screen's cursor or hidden. Bells
  // sounded since the last call are sounded.
  virtual void present(const Screen& screen, Cursor cursor) = 0;
  // Called after every output operation while the program prints; may present at a bounded rate.
  virtual void printed(const Screen& screen) { (void)screen; }
  // Called after every key poll of a listing, which may print nothing for a long while: the
  // display may bring what it shows up to date, at a bounded rate.
  virtual void polled(const Screen& screen) { (void)screen; }
  // The program ends: show the final screen and give the output device back as it was found.
  virtual void finish(const Screen& screen) = 0;

  void row_scrolled_off(std::span<const uint8_t, 80> row) override { (void)row; }
  void before_clear(const Screen& screen) override { (void)screen; }
};

}  // namespace callview
