#include "driver/report.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/glyphs.h"
#include "console/keys.h"
#include "driver/calls.h"
#include "driver/data_report.h"
#include "driver/given_log.h"
#include "driver/letters.h"
#include "driver/report_buffer.h"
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
// dropped, a line end after each. No pauses; the search text is the one given with the request.
// With a range of dates, only the lines of calls in it: a group header is held until its group
// keeps a line.
class TextReport : public ListingOutput {
 public:
  TextReport(ReportBuffer& out, GlyphSet glyph_set, std::string search_text, CallTracker& calls,
             DateRange dates)
      : out_(out),
        search_text_(std::move(search_text)),
        glyphs_(glyph_set),
        calls_(calls),
        dates_(std::move(dates)) {}

  Paging print(const ListingLine& line) override {
    if (dates_.limits()) {
      const Call& call = calls_.follow(line);
      if (line.role == LineRole::kGroupHeader) {
        if (!in_header_) header_.clear();
        in_header_ = true;
        header_.emplace_back(line.text);
        return Paging::kGoOn;
      }
      in_header_ = false;
      if (!dates_.keeps(call)) return Paging::kGoOn;
      for (const std::string& held : header_) write(held);
      header_.clear();
    }
    write(line.text);
    if (line.role == LineRole::kListed) ++rows_;
    return Paging::kGoOn;
  }

  void end_pause() override {}

  std::string search_text(std::string_view prompt_text) override {
    (void)prompt_text;
    return search_text_;
  }

  // A scan that finds nothing for a while: the lines found before it reach the reader now.
  void write_waiting() override { out_.write_waiting(); }

  // How many of the listing's own lines (not group headers) were printed so far.
  uint64_t rows() const { return rows_; }

 private:
  void write(std::string_view text) {
    char* out = glyphs_.write(codes_of(text), out_.room((text.size() * GlyphWriter::kMostBytes) + 1));
    *out++ = '\n';
    out_.took(out);
  }

  ReportBuffer& out_;
  std::string search_text_;
  GlyphWriter glyphs_;
  CallTracker& calls_;
  DateRange dates_;
  std::vector<std::string> header_;  // the lines of a group header not yet printed
  bool in_header_ = false;
  uint64_t rows_ = 0;
};

// The threads that make the rows of data beside the listing: none for text, nor on a single
// processor, where they would only take turns with it; else one for every two processors
// beside the listing's own (the readers of the log take the others), up to three.
size_t row_threads(ReportFormat format) {
  constexpr int kMostThreads = 3;
  if (format == ReportFormat::kText) return 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  if (processors < 2) return 0;
  return static_cast<size_t>(std::clamp((processors - 1) / 2, 1, kMostThreads));
}

}  // namespace

int print_report(const Report& report, int out, std::FILE* errors) {
  ReportBuffer buffer(out);
  CallTracker calls;
  // The text in the glyphs of the locale, as on the terminal; the data always in UTF-8.
  TextReport text(buffer, glyph_set_of(user_locale()), report.search_text, calls, report.dates);
  DataReport data(buffer, report.format, report.search_text, calls, report.dates, row_threads(report.format));
  ListingOutput& output = report.format == ReportFormat::kText ? static_cast<ListingOutput&>(text) : data;
  NoKeyboard keys;
  State state(output, keys);
  calls.attach(state.file);
  if (!open_given_log(state.file, report.paths, errors)) return report_status::kTrouble;
  try {
    try {
      listing_letter(report.letter)->listing(state);
      data.finish();
      buffer.flush();
      const uint64_t rows = report.format == ReportFormat::kText ? text.rows() : data.rows();
      const bool chosen = !report.search_text.empty() || report.dates.limits();
      return chosen && rows == 0 ? report_status::kNoneFound : report_status::kPrinted;
    } catch (const Failure& failure) {
      // What was printed before the failure is kept.
      data.finish();
      buffer.flush();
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
