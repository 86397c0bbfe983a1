#include "driver/report.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callers/record.h"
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
      : out_(out), search_text_(std::move(search_text)) {
    for (int code = 0; code < 256; ++code) {
      const std::string_view text = glyph_text(static_cast<uint8_t>(code), glyph_set);
      Glyph& glyph = glyphs_[code];
      std::memcpy(glyph.bytes.data(), text.data(), text.size());
      glyph.size = static_cast<uint8_t>(text.size());
    }
    buffer_.resize(kBufferSize);
  }

  Paging print(const ListingLine& line) override {
    const std::string_view text = line.text;
    const auto* codes = reinterpret_cast<const uint8_t*>(text.data());
    const Look look = text.size() == kRecordSize ? look_at_record(codes) : look_at(codes, text.size());
    const size_t most = std::max(look.end * 3, kRecordSize) + 1;
    if (buffer_.size() - used_ < most) {
      flush();
      if (buffer_.size() < most) buffer_.resize(most);
    }
    char* out = buffer_.data() + used_;
    if (look.plain && text.size() == kRecordSize) {
      // A copy of fixed size is a few instructions; the room for it was made above.
      std::memcpy(out, codes, kRecordSize);
      out += look.end;
    } else if (look.plain) {
      std::memcpy(out, codes, look.end);
      out += look.end;
    } else {
      for (size_t i = 0; i < look.end; ++i) {
        const Glyph& glyph = glyphs_[codes[i]];
        std::memcpy(out, glyph.bytes.data(), glyph.bytes.size());
        out += glyph.size;
      }
    }
    *out++ = '\n';
    used_ = static_cast<size_t>(out - buffer_.data());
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

  // Writes what is buffered. A closed pipe ends the program quietly; another failure to write
  // is error 57.
  void flush() {
    const int err = write_out();
    if (err == EPIPE) throw ProgramEnd{0};
    if (err != 0) throw Failure{error::kDeviceIo, line::kPager};
  }

  // Writes what is buffered, whatever happens; 0, or the errno of the first failure to write.
  int write_out() {
    size_t done = 0;
    while (done < used_ && write_error_ == 0) {
      const ssize_t n = ::write(out_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_error_ = n < 0 ? errno : EIO;
      if (n > 0) done += static_cast<size_t>(n);
    }
    used_ = 0;
    return write_error_;
  }

 private:
  static constexpr size_t kBufferSize = size_t{512} << 10;
  static constexpr size_t kRecordSize = kRecordLength;

  // What a line needs: its size without the trailing blanks (codes 32 and 0), and whether every
  // code before them stands for itself (32 to 126).
  struct Look {
    size_t end = 0;
    bool plain = true;
  };

  static Look look_at(const uint8_t* codes, size_t size) {
    Look look;
    look.end = size;
    while (look.end > 0 && (codes[look.end - 1] == ' ' || codes[look.end - 1] == 0)) --look.end;
    for (size_t i = 0; i < look.end; ++i) look.plain = look.plain && codes[i] >= 32 && codes[i] <= 126;
    return look;
  }

  // The same for the 64 codes of a record, all at once: one bit per code for "blank" and for
  // "not plain", without a branch that depends on the record.
  static Look look_at_record(const uint8_t* codes) {
#if defined(__SSE2__)
    uint64_t filled = 0;
    uint64_t special = 0;
    for (size_t part = 0; part < 4; ++part) {
      const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + (16 * part)));
      const __m128i blank =
          _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(lanes, _mm_setzero_si128()));
      // Signed, the codes 128 to 255 are below 32 too.
      const __m128i outside =
          _mm_or_si128(_mm_cmplt_epi8(lanes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(lanes, _mm_set1_epi8(127)));
      filled |= static_cast<uint64_t>(~_mm_movemask_epi8(blank) & 0xFFFF) << (16 * part);
      special |= static_cast<uint64_t>(_mm_movemask_epi8(outside) & 0xFFFF) << (16 * part);
    }
    Look look;
    look.end = filled == 0 ? 0 : kRecordSize - static_cast<size_t>(__builtin_clzll(filled));
    const uint64_t before_end = look.end == kRecordSize ? ~uint64_t{0} : (uint64_t{1} << look.end) - 1;
    look.plain = (special & before_end) == 0;
    return look;
#else
    return look_at(codes, kRecordSize);
#endif
  }

  struct Glyph {
    std::array<char, 3> bytes{};
    uint8_t size = 0;
  };
  int out_;
  std::string search_text_;
  std::array<Glyph, 256> glyphs_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  int write_error_ = 0;
};

// The reason of a failure in words: the system's, when it gave one.
std::string reason(const Failure& failure, int system_error, const std::string& path) {
  if (system_error != 0) return std::strerror(system_error);
  struct stat st {};
  if (failure.line == line::kStartUp && ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
  }
  return std::string(error_meaning(failure.error));
}
}  // namespace

int print_report(const Report& report, int out, std::FILE* errors) {
  // A reader that goes away is the end of the report, not a signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  // The glyphs in UTF-8 or the plain ASCII stand-ins, as on the terminal.
  TextReport lines(out, user_locale().utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii, report.search_text);
  NoKeyboard keys;
  State state(lines, keys);
  errno = 0;
  try {
    state.file.open_host_path(report.path, line::kStartUp);
    listing_of(report.letter)(state);
    lines.flush();
    return 0;
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const Failure& failure) {
    const int system_error = errno;
    // What was printed before the failure is kept.
    const int write_error = lines.write_out();
    const bool output = write_error != 0 && write_error != EPIPE;
    const std::string words =
        output ? std::strerror(write_error) : reason(failure, system_error, report.path);
    std::fprintf(errors, "callview: %s: %s (error %d, %s)\n",
                 output ? "standard output" : report.path.c_str(), words.c_str(), failure.error,
                 std::string(error_meaning(failure.error)).c_str());
    return kFailureStatus;
  }
}

}  // namespace callview
