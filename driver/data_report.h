#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/glyphs.h"
#include "driver/calls.h"
#include "driver/report_buffer.h"
#include "listings/listing_output.h"

namespace callview {

// The forms a report can take: the lines of the listing as text, or one row per listed record
// as CSV or JSON Lines.
enum class ReportFormat { kText, kCsv, kJson };

// A listing as data: one row for each of its own lines, in its order; the lines of a group
// header are no rows (their call is in every row). Each row is the record (its number, kind,
// text as list all prints it, and file) with the fields of its call; the rows of calls outside
// `dates` are left out. CSV follows RFC 4180, with a header row; JSON is one object per line.
// Every text is UTF-8, each character as its glyph.
class DataReport : public ListingOutput {
 public:
  DataReport(ReportBuffer& out, ReportFormat format, std::string search_text, CallTracker& calls,
             DateRange dates);

  Paging print(const ListingLine& line) override;
  void end_pause() override {}
  std::string search_text(std::string_view prompt_text) override;

  // How many rows were written.
  uint64_t rows() const { return rows_; }

 private:
  // Appends `text` (UTF-8) as one field: a JSON string, or a CSV field quoted where it must be.
  void append_text(std::string& out, std::string_view text) const;
  // The fields of the call, each after a separator, ending the row.
  const std::string& call_fields(const Call& call);

  ReportBuffer& out_;
  ReportFormat format_;
  std::string search_text_;
  CallTracker& calls_;
  DateRange dates_;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  std::string row_;
  int32_t call_of_fields_ = -1;  // the login record whose call call_fields_ holds
  std::string call_fields_;
  uint64_t rows_ = 0;
};

}  // namespace callview
