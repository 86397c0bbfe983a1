#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/screen.h"

namespace callview {

// Whether "? " follows the prompt text of a prompted input.
enum class Form { kWithQuestionMark, kWithoutQuestionMark };

// The console operations of the program: the screen model, the display that shows it and the
// keyboard it reads, used together the way every stage uses them.
class Console : public KeyPoll {
 public:
  Console(Display& display, KeySource& keys);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Display& display() { return display_; }

  void clear();
  // Raises error 5 at `line` when the position is outside the screen.
  void place_cursor(int row, int col, int32_t line);
  void print_line(std::string_view text);
  void print_stay(std::string_view text);
  void print_line(int64_t value) { print_line(number_text(value)); }
  void print_stay(int64_t value) { print_stay(number_text(value)); }
  void advance_to(int column);
  void bell();
  void key_label_off();

  // Shows the prompt, reads one line and returns the answer; a refused line is asked again after
  // "Redo from start". The end of redirected input raises error 62 at `line`; the break ends the
  // program.
  std::string prompted_input(std::string_view prompt, Form form, int32_t line);
  // The end of redirected input ends the program.
  // The display is told of each poll: a listing that prints nothing for a while still shows
  // what it printed last.
  KeyText poll_key() override {
    const int key = keys_.poll_key();
    display_.polled(screen_);
    if (key == kNoKey) return {};
    return key_text(key);
  }

  int32_t poll_for_esc(int32_t count) override {
    const KeySource::Polls polls = keys_.poll_many(count);
    display_.polled(screen_);
    if (polls.last == kEndOfInput) throw ProgramEnd{0};
    return polls.last == code::kEsc ? polls.made : 0;
  }
  bool keys_waiting() const noexcept override { return keys_.keys_waiting(); }

  // The program ends: the display shows the last screen and gives the terminal back.
  void finish();

 private:
  static KeyText key_text(int key);

  Screen screen_;
  Display& display_;
  KeySource& keys_;
  bool finished_ = false;
};

// a to z become A to Z; nothing else changes.
std::string upper_cased(std::string_view text);
// The first character of a text, upper-cased: what the menu, the page pause and the retry
// prompt compare.
std::string first_upper(std::string_view text);

}  // namespace callview
