// Fuzz target: forming the answer of a typed line, and prompted input as a whole (line editing,
// echo, scrolling, "Redo from start", the end of the input and the break) on the screen model.
//
// Input: byte 0 picks the cursor row and byte 1 the column where the prompt starts, byte 2 the
// prompt and the form; every later byte is one key (13 is Enter). 0xFF followed by a byte is the
// key with that scan code (arrows, Home, End, Del); 0xFE is a typed character that has no code.
// The end of the input is the end of redirected input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/prompted_input.h"
#include "fuzz/fuzz_check.h"

namespace callview {
namespace {

constexpr uint8_t kScanPrefix = 0xFF;
constexpr uint8_t kNoCodePrefix = 0xFE;

class NullDisplay : public Display {
 public:
  void present(const Screen& screen, Cursor cursor) override { (void)screen, (void)cursor; }
  void finish(const Screen& screen) override { (void)screen; }
};

class ByteKeys : public KeySource {
 public:
  explicit ByteKeys(std::string_view bytes) : bytes_(bytes) {}
  int wait_key() override {
    if (at_ >= bytes_.size()) return kEndOfInput;
    const auto byte = static_cast<uint8_t>(bytes_[at_++]);
    if (byte == kNoCodePrefix) return kRefusedKey;
    if (byte == kScanPrefix && at_ < bytes_.size()) return kScanKey + static_cast<uint8_t>(bytes_[at_++]);
    return byte;
  }
  int poll_key() override { return kNoKey; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// What must hold for any line: an accepted answer is a piece of the line; a line that does not
// open a quote is refused exactly when it holds a comma, and its answer has no edge blanks.
void check_form_answer(std::string_view line) {
  const std::optional<std::string> answer = form_answer(line);
  size_t first = 0;
  while (first < line.size() && is_blank_or_tab(line[first])) ++first;
  const bool quoted = first < line.size() && line[first] == '"';
  if (!quoted) {
    const bool comma = line.find(',', first) != std::string_view::npos;
    FUZZ_CHECK(answer.has_value() == !comma);
    if (answer) {
      FUZZ_CHECK(answer->empty() || (answer->back() != ' ' && !is_blank_or_tab(answer->front())));
    }
  }
  if (!answer) return;
  FUZZ_CHECK(answer->size() <= line.size());
  FUZZ_CHECK(line.find(*answer) != std::string_view::npos);
  // An answer without double quotes comes back unchanged when it is typed between them.
  if (answer->find('"') == std::string::npos) {
    const std::optional<std::string> again = form_answer("\"" + *answer + "\"");
    FUZZ_CHECK(again.has_value() && *again == *answer);
  }
}

void check_cursor(const Screen& screen) {
  FUZZ_CHECK(screen.row() >= 1 && screen.row() <= Screen::kRows);
  FUZZ_CHECK(screen.col() >= 1 && screen.col() <= Screen::kWrapPending);
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_form_answer(bytes);
  if (size < 3) return 0;

  static constexpr std::string_view kPrompts[] = {"",
                                                  "CALLERS file is on drive:path [D:]",
                                                  "--more--[y]/n",
                                                  "That's all. Enter to continue.",
                                                  "Callers file not found. Retry ? Y/N ",
                                                  std::string_view("\x1b[2J\a\r\n\t\x0c", 9)};
  const int row = 1 + data[0] % Screen::kRows;
  const int col = 1 + data[1] % Screen::kCols;
  const std::string_view prompt = kPrompts[(data[2] >> 1) % std::size(kPrompts)];
  const Form form = (data[2] & 1) != 0 ? Form::kWithQuestionMark : Form::kWithoutQuestionMark;

  NullDisplay display;
  ByteKeys keys(bytes.substr(3));
  Console console(display, keys);
  console.screen().print_line("a line above the prompt");
  FUZZ_CHECK(console.screen().place_cursor(row, col));
  for (int answers = 0; answers < 64; ++answers) {
    try {
      const std::string answer = console.prompted_input(prompt, form, 1000);
      FUZZ_CHECK(answer.size() <= kMaxLineLength);
      FUZZ_CHECK(form_answer(answer).has_value() || answer.find_first_of(",\"") != std::string::npos);
    } catch (const Failure& failure) {
      FUZZ_CHECK(failure.error == 62 && failure.line == 1000);
      break;
    } catch (const ProgramEnd& end) {
      FUZZ_CHECK(end.status == 0);
      break;
    }
    check_cursor(console.screen());
  }
  check_cursor(console.screen());
  return 0;
}
