#include "driver/report.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/errors.h"
#include "console/failure.h"
#include "console/glyphs.h"
#include "console/keys.h"
#include "driver/stages.h"
#include "listings/frame.h"

namespace callview {

namespace {
constexpr int kFailureStatus = 1;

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
    return Paging::kGoOn;
  }

  void end_pause() override {}

  std::string search_text(std::string_view prompt_text) override {
    (void)prompt_text;
    return search_text_;
  }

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
};

}  // namespace

int print_report(const Report& report, int out, std::FILE* errors) {
  // The glyphs in UTF-8 or the plain ASCII stand-ins, as on the terminal.
  TextReport lines(out, glyph_set_of(user_locale()), report.search_text);
  NoKeyboard keys;
  State state(lines, keys);
  try {
    state.file.open_host_path(report.path, line::kStartUp);
    listing_of(report.letter)(state);
    lines.flush();
    return 0;
  } catch (const Failure& failure) {
    // What was printed before the failure is kept.
    lines.flush();
    std::fprintf(errors, "callview: %s: %s (error %d, %s)\n", report.path.c_str(), cause_of(failure).c_str(),
                 failure.error, std::string(error_meaning(failure.error)).c_str());
    return kFailureStatus;
  }
}

}  // namespace callview
