#include "driver/report.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/glyphs.h"
#include "console/keys.h"
#include "driver/given_log.h"
#include "driver/letters.h"
#include "driver/stages.h"
#include "listings/frame.h"

namespace callview {

namespace {
// A report reads no keyboard: the scan's key polls find no key.
class NoKeyboard : public KeyPoll {
 public:
  KeyText poll_key() override { return {}; }
  int32_t poll_for_esc(int32_t count) override {
    (void)count;
    return 0;
  }
};

// A listing as text lines: each character of a printed line as its glyph, trailing blanks
// dropped, a line end after each; written to the output in large pieces. No pauses; the search
// text is the one given with the request.
class TextReport : public ListingOutput {
 public:
  TextReport(int out, GlyphSet glyph_set, std::string search_text)
      : out_(out), search_text_(std::move(search_text)), glyphs_(glyph_set) {
    buffer_.resize(kBufferSize);
  }

  Paging print(const ListingLine& line) override {
    const size_t most = (line.text.size() * GlyphWriter::kMostBytes) + 1;
    if (buffer_.size() - used_ < most) {
      flush();
      if (buffer_.size() < most) buffer_.resize(most);
    }
    char* out = glyphs_.write(codes_of(line.text), buffer_.data() + used_);
    *out++ = '\n';
    used_ = static_cast<size_t>(out - buffer_.data());
    if (line.role == LineRole::kListed) ++rows_;
    return Paging::kGoOn;
  }

  void end_pause() override {}

  std::string search_text(std::string_view prompt_text) override {
    (void)prompt_text;
    return search_text_;
  }

  // A scan that finds nothing for a while: the lines found before it reach the reader now.
  void write_waiting() override {
    if (used_ != 0) flush();
  }

  // How many of the listing's own lines (not group headers) were printed so far.
  uint64_t rows() const { return rows_; }

  // Writes what is buffered. Output that cannot be written is lost, with the errno of the
  // write that failed; nothing is written after it.
  void flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(out_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        used_ = 0;
        throw OutputLost{n < 0 ? errno : EIO};
      }
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  static constexpr size_t kBufferSize = size_t{512} << 10;

  int out_;
  std::string search_text_;
  GlyphWriter glyphs_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t rows_ = 0;
};

}  // namespace

int print_report(const Report& report, int out, std::FILE* errors) {
  // The glyphs in UTF-8 or the plain ASCII stand-ins, as on the terminal.
  TextReport lines(out, glyph_set_of(user_locale()), report.search_text);
  NoKeyboard keys;
  State state(lines, keys);
  if (!open_given_log(state.file, report.paths, errors)) return report_status::kTrouble;
  try {
    try {
      listing_letter(report.letter)->listing(state);
      lines.flush();
      return !report.search_text.empty() && lines.rows() == 0 ? report_status::kNoneFound
                                                              : report_status::kPrinted;
    } catch (const Failure& failure) {
      // What was printed before the failure is kept.
      lines.flush();
      std::fputs(failure_message(state.file, failure).c_str(), errors);
      return report_status::kTrouble;
    }
  } catch (const OutputLost& lost) {
    // A reader that stops early (| head) is the end of the report, not trouble.
    if (lost.error == EPIPE) return report_status::kPrinted;
    std::fprintf(errors, "callview: %s\n", output_lost_message(lost).c_str());
    return report_status::kTrouble;
  }
}

}  // namespace callview
