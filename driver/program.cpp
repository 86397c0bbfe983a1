#include "driver/program.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "console/console.h"
#include "console/stream_keys.h"
#include "console/terminal.h"
#include "console/text_display.h"
#include "driver/stages.h"

namespace callview {

int run_on_standard_streams() {
  std::setlocale(LC_CTYPE, "");
  Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  std::unique_ptr<TextDisplay> text_display;
  std::unique_ptr<StreamKeys> stream_keys;
  Display* display = terminal.display();
  if (display == nullptr) {
    text_display = std::make_unique<TextDisplay>(stdout);
    display = text_display.get();
  }
  KeySource* keys = terminal.keys();
  if (keys == nullptr) {
    stream_keys = std::make_unique<StreamKeys>(STDIN_FILENO);
    keys = stream_keys.get();
  }
  Console console(*display, *keys);
  State state(console);
  const int status = run_program(state);
  console.finish();
  return status;
}

}  // namespace callview
