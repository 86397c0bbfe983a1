/*
 * Carries out console operations on one screen model and tells the display after clearing or
 * printing a line, so it can show the result. Prompted input writes the prompt, reads and checks a
 * line until one is accepted, while polled keys become short texts. The display is finished once,
 * by an explicit call or by the destructor.
 */
#include "console/console.h"

#include "base/errors.h"
#include "base/failure.h"
#include "console/prompted_input.h"

namespace callview {

Console::Console(Display& display, KeySource& keys) : display_(display), keys_(keys) {
  screen_.set_observer(&display_);
}

// Reached without finish() only on the way out of an exception: a failed last write then has
// nothing left to report to.
Console::~Console() {
  try {
    finish();
  } catch (const OutputLost&) {
  } catch (const Interrupted&) {
  }
}

void Console::finish() {
  if (finished_) return;
  // Set before the display is called, so that if its finish throws, the destructor does not call
  // it again.
  finished_ = true;
  display_.finish(screen_);
}

void Console::clear() {
  screen_.clear();
  display_.printed(screen_);
}

void Console::place_cursor(int row, int col, int32_t line) {
  if (!screen_.place_cursor(row, col)) throw Failure{error::kIllegalFunctionCall, line};
}

void Console::print_line(std::string_view text) {
  screen_.print_line(text);
  display_.printed(screen_);
}

void Console::print_stay(std::string_view text) {
  screen_.print_stay(text);
  display_.printed(screen_);
}

void Console::advance_to(int column) { screen_.advance_to(column); }

void Console::bell() { screen_.bell(); }

void Console::key_label_off() { screen_.key_label_off(); }

std::string Console::prompted_input(std::string_view prompt, Form form, int32_t line) {
  for (;;) {
    screen_.write(prompt, FitRule::kIgnore);
    if (form == Form::kWithQuestionMark) screen_.write("? ", FitRule::kIgnore);
    TypedLine typed = read_line(screen_, keys_, display_);
    if (typed.end == LineEnd::kBreak) throw ProgramEnd{0};
    if (typed.end == LineEnd::kEndOfInput) throw Failure{error::kInputPastEnd, line};
    screen_.line_end();
    if (auto answer = form_answer(typed.text)) return *std::move(answer);
    screen_.line_end();
    screen_.write("Redo from start");
    screen_.line_end();
  }
}

KeyText Console::key_text(int key) {
  KeyText text;
  // A refused key gives an empty text, which callers cannot tell from no key.
  if (key == kRefusedKey) return text;
  if (key == kEndOfInput) throw ProgramEnd{0};
  // The scan code goes in the second place: kScanKey + 72 gives size 2 with codes[1] = 72.
  if (key >= kScanKey) {
    text.size = 2;
    text.codes[1] = static_cast<uint8_t>(key - kScanKey);
  } else {
    text.size = 1;
    text.codes[0] = static_cast<uint8_t>(key);
  }
  return text;
}

std::string upper_cased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// An empty text gives an empty result, since substr may start at the very end.
std::string first_upper(std::string_view text) { return upper_cased(text.substr(0, 1)); }

}  // namespace callview
