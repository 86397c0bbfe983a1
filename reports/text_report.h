#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/glyphs.h"
#include "listings/listing_output.h"
#include "reports/calls.h"
#include "reports/report_buffer.h"

namespace callview {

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

  Paging print(const ListingLine& line) override;

  void end_pause() override {}

  std::string search_text(std::string_view prompt_text) override {
    (void)prompt_text;
    return search_text_;
  }

  // A range of dates keeps the lines of the calls in it.
  bool wants_pairs() const override { return dates_.limits(); }

  // A scan that finds nothing for a while: the lines found before it reach the reader now.
  void write_waiting() override { out_.write_waiting(); }

  // How many of the listing's own lines (not group headers) were printed so far.
  uint64_t rows() const { return rows_; }
  // The listing ends once it has printed `rows` of its own lines.
  void stop_after(uint64_t rows) { most_rows_ = rows; }

 private:
  // With a range of dates: whether the line is printed, a group header held until its group
  // keeps a line and printed before it.
  bool in_dates(const ListingLine& line);
  // Every line printed is written here, the glyphs of its codes and a line end.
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
  uint64_t most_rows_ = UINT64_MAX;
};

}  // namespace callview
