// Fuzz target: arbitrary bytes written to the screen model through every output operation, and
// the text front end that turns the model into output. Whatever the bytes, the cursor stays on
// the screen, and no byte reaches the output as a control character of its own.
//
// Input: a sequence of operations. Each starts with an operation byte; texts are a length byte
// followed by that many bytes (cut at the end of the input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/glyphs.h"
#include "console/screen.h"
#include "console/text_display.h"
#include "fuzz/fuzz_check.h"

namespace callview {
namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t word() {
    const uint8_t low = byte();
    return static_cast<int16_t>(low | (byte() << 8));
  }
  std::string_view text() {
    size_t n = byte();
    if (n > size_ - at_) n = size_ - at_;
    const std::string_view t(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return t;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Everything the text front end writes, kept for checking.
class Output {
 public:
  Output() : file_(open_memstream(&buffer_, &size_)) {}
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  std::FILE* file() { return file_; }
  std::string_view text() {
    std::fflush(file_);
    return {buffer_, size_};
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// UTF-8 text whose characters are glyphs: no C0 control but the line feed, no DEL, no C1.
void check_plain_text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    uint32_t cp = lead;
    size_t n = 1;
    if (lead >= 0xF0) {
      n = 4, cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      n = 3, cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
      n = 2, cp = lead & 0x1F;
    } else {
      FUZZ_CHECK(lead < 0x80);
    }
    FUZZ_CHECK(i + n <= text.size());
    for (size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<uint8_t>(text[i + k]);
      FUZZ_CHECK((cont & 0xC0) == 0x80);
      cp = (cp << 6) | (cont & 0x3F);
    }
    FUZZ_CHECK(cp == '\n' || (cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp > 0x9F)));
    i += n;
  }
}

void check_cursor(const Screen& screen) {
  FUZZ_CHECK(screen.row() >= 1 && screen.row() <= Screen::kRows);
  FUZZ_CHECK(screen.col() >= 1 && screen.col() <= Screen::kWrapPending);
  if (screen.col() == Screen::kWrapPending) FUZZ_CHECK(screen.row() <= Screen::kRows);
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  static const bool glyphs_checked = [] {
    for (int code = 0; code < 256; ++code) check_plain_text(glyph_utf8(static_cast<uint8_t>(code)));
    return true;
  }();
  (void)glyphs_checked;

  Output output;
  TextDisplay display(output.file(), GlyphSet::kUtf8);
  Screen screen;
  screen.set_observer(&display);
  Reader in(data, size);
  for (int ops = 0; !in.done() && ops < 4096; ++ops) {
    const int row_before = screen.row();
    const int col_before = screen.col();
    switch (in.byte() % 10) {
      case 0:
        screen.print_line(in.text());
        break;
      case 1:
        screen.print_stay(in.text());
        break;
      case 2:
        screen.write(in.text(), FitRule::kIgnore);
        break;
      case 3: {
        const int row = in.word();
        const int col = in.word();
        const bool valid = row >= 1 && row <= Screen::kRows && col >= 1 && col <= Screen::kCols;
        FUZZ_CHECK(screen.place_cursor(row, col) == valid);
        if (valid) {
          FUZZ_CHECK(screen.row() == row && screen.col() == col);
        } else {
          FUZZ_CHECK(screen.row() == row_before && screen.col() == col_before);
        }
        break;
      }
      case 4: {
        const int column = in.word();
        screen.advance_to(column);
        int target = column < 0 ? 0 : column;
        if (target > Screen::kCols) target %= Screen::kCols;
        if (target == 0) target = 1;
        FUZZ_CHECK(screen.col() == target);
        break;
      }
      case 5:
        screen.clear();
        FUZZ_CHECK(screen.row() == 1 && screen.col() == 1);
        break;
      case 6:
        screen.line_end();
        FUZZ_CHECK(screen.col() == 1);
        break;
      case 7:
        screen.key_label_off();
        break;
      case 8:
        screen.bell();
        break;
      case 9:
        screen.print_line(std::string_view(reinterpret_cast<const char*>(data), size < 300 ? size : 300));
        break;
    }
    check_cursor(screen);
  }
  display.finish(screen);
  check_plain_text(output.text());
  return 0;
}
