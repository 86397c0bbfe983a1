/*
 * Writes screen rows as lines of text, either through stdio or, with a watch, through a pending
 * buffer that goes straight to the descriptor. Both paths meet in flush(), and once lost_ is set
 * each later write or flush returns at once.
 */
#include "console/text_display.h"

#include <cerrno>

#include "base/failure.h"
#include "base/glyphs.h"

namespace callview {

namespace {
// Rows kept before they are written, with a watch.
constexpr size_t kPendingLimit = size_t{64} << 10;
}  // namespace

void TextDisplay::present(const Screen& screen, Cursor cursor) {
  (void)screen;
  (void)cursor;
  // Whoever reads the output may be waiting for it before answering.
  flush();
}

void TextDisplay::finish(const Screen& screen) {
  write_screen(screen);
  flush();
}

void TextDisplay::row_scrolled_off(std::span<const uint8_t, 80> row) { write_row(row); }

void TextDisplay::before_clear(const Screen& screen) { write_screen(screen); }

void TextDisplay::write_screen(const Screen& screen) {
  if (lost_) return;
  // Only blank rows at the end are dropped: with text on rows 1 and 3, row 2 is still written.
  int last = Screen::kRows;
  while (last >= 1 && GlyphWriter::trimmed(screen.row_cells(last)).empty()) --last;
  for (int r = 1; r <= last; ++r) write_row(screen.row_cells(r));
}

void TextDisplay::write_row(std::span<const uint8_t, 80> row) {
  if (lost_) return;
  line_.clear();
  glyphs_.append(row, line_);
  line_ += '\n';
  if (watch_ == nullptr) {
    check(std::fwrite(line_.data(), 1, line_.size(), out_) == line_.size());
    return;
  }
  pending_ += line_;
  if (pending_.size() >= kPendingLimit) flush();
}

void TextDisplay::flush() {
  if (lost_) return;
  if (watch_ == nullptr) {
    check(std::fflush(out_) == 0);
    return;
  }
  const int error = write_watching(fileno(out_), pending_, watch_);
  pending_.clear();
  if (error == kWriteInterrupted) {
    lost_ = true;
    throw Interrupted{};
  }
  // check() takes its error code from errno, while write_watching() returns it.
  errno = error;
  check(error == 0);
}

void TextDisplay::check(bool written) {
  if (written) return;
  // Set before the throw, so that a finish() during the way out writes nothing more.
  lost_ = true;
  throw OutputLost{errno != 0 ? errno : EIO};
}

}  // namespace callview
