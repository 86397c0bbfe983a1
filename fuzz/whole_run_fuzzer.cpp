// Fuzz target: a whole run of the program on an arbitrary callers file with an arbitrary key
// script, as when standard input is redirected: every byte is one key, a prompt's line ends at
// CR, LF or CR LF, and each record read by a listing takes one byte. The run must end (the script
// runs out, at the latest) with one of the program's exit statuses.
//
// Input: two bytes (little-endian) give the length of the callers file; a third byte, when not 0,
// makes the file sparse and as long as a log of about 2^31 records, near the record count's cap
// (the file's bytes then stand at its start and again at its newest end, where every scan
// starts, ending with the last record that the count takes in; the rest reads as code 0); the
// file's bytes follow, and the rest is the key script. The file is ./CALLERS in a scratch directory, so the
// answers Enter, Enter open it.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/stream_keys.h"
#include "console/text_display.h"
#include "driver/stages.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace callview {
namespace {

// The text front end, checking the screen model each time the program shows it.
class CheckingDisplay : public TextDisplay {
 public:
  using TextDisplay::TextDisplay;
  void present(const Screen& screen, Cursor cursor) override {
    check(screen);
    TextDisplay::present(screen, cursor);
  }
  void printed(const Screen& screen) override { check(screen); }

 private:
  static void check(const Screen& screen) {
    FUZZ_CHECK(screen.row() >= 1 && screen.row() <= Screen::kRows);
    FUZZ_CHECK(screen.col() >= 1 && screen.col() <= Screen::kWrapPending);
    // Row 25 belongs to the key-label line, which is off: nothing is ever written there.
    for (uint8_t c : screen.row_cells(Screen::kRows)) FUZZ_CHECK(c == ' ' || c == 0);
  }
};

// Writes the bytes at `offset` of an existing file.
bool write_at(const char* name, std::string_view bytes, off_t offset) {
  const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  constexpr size_t kHeader = 3;
  if (size < kHeader || !enter_scratch_dir()) return 0;
  size_t file_length = data[0] | (static_cast<size_t>(data[1]) << 8);
  if (file_length > size - kHeader) file_length = size - kHeader;
  const uint8_t sparse = data[2];
  const std::string_view callers(reinterpret_cast<const char*>(data + kHeader), file_length);
  const std::string_view script(reinterpret_cast<const char*>(data + kHeader + file_length),
                                size - kHeader - file_length);
  FUZZ_CHECK(write_file("CALLERS", callers));
  if (sparse != 0) {
    // From 2^31 records and a few (counted as the cap) down to some 8000 below it.
    const off_t length = (off_t{1} << 37) + off_t{64} * 64 - static_cast<off_t>(sparse) * 2013;
    if (::truncate("CALLERS", length) != 0) return 0;
    const off_t newest_end = std::min<off_t>(length, off_t{INT32_MAX} * 64);
    FUZZ_CHECK(write_at("CALLERS", callers, newest_end - static_cast<off_t>(callers.size())));
  }
  FUZZ_CHECK(write_file("KEYS", script));

  const int keys_fd = ::open("KEYS", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(keys_fd >= 0);
  std::FILE* out = std::fopen("/dev/null", "w");
  FUZZ_CHECK(out != nullptr);
  int status = -1;
  {
    CheckingDisplay display(out, GlyphSet::kUtf8);
    StreamKeys keys(keys_fd);
    Console console(display, keys);
    Program program(console);
    status = run_program(program);
    console.finish();
    FUZZ_CHECK(!program.state.file.is_open());
  }
  std::fclose(out);
  ::close(keys_fd);
  FUZZ_CHECK(status == 0 || status == 1 || status == 255);
  return 0;
}
