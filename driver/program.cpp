#include "driver/program.h"

#include <unistd.h>

#include <memory>

#include "console/console.h"
#include "console/failure.h"
#include "console/glyphs.h"
#include "console/stream_keys.h"
#include "console/terminal.h"
#include "console/text_display.h"
#include "driver/stages.h"

namespace callview {

namespace {

int run_on(int in_fd, int out_fd) {
  Terminal terminal(in_fd, out_fd);
  std::unique_ptr<TextDisplay> text_display;
  std::unique_ptr<StreamKeys> stream_keys;
  Display* display = terminal.display();
  if (display == nullptr) {
    // The glyphs as the terminal would show them in the user's locale.
    text_display = std::make_unique<TextDisplay>(stdout, glyph_set_of(user_locale()));
    display = text_display.get();
  }
  KeySource* keys = terminal.keys();
  if (keys == nullptr) {
    stream_keys = std::make_unique<StreamKeys>(in_fd);
    keys = stream_keys.get();
  }
  Console console(*display, *keys);
  Program program(console);
  const int status = run_program(program);
  console.finish();
  return status;
}

}  // namespace

int run_on_standard_streams() { return run_on(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace callview
