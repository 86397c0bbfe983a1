#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "reports/row_writer.h"

namespace callview {

// The rows as CSV (RFC 4180): a header line of the column names, then one line for each row,
// each ending in CR LF. A field is quoted only when it holds a comma or a quote; a quote in it
// is doubled.
class CsvWriter final : public RowWriter {
 public:
  CsvWriter();

  std::unique_ptr<RowWriter> fresh() const override { return std::make_unique<CsvWriter>(); }
  std::string_view head() const override { return head_; }
  char* put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                std::string_view fields) override;

 private:
  char* put_call_fields(char* out, const Call& call) const override;
  // Writes `text` (UTF-8) as one field at `out`, with room for twice its size and two; the end of
  // what was written. Without `quotes`, the text holds no quote.
  static char* put_field(char* out, std::string_view text, bool quotes);
  // The same for the glyphs of up to 64 character codes.
  char* put_glyph_field(char* out, std::string_view codes) const;

  std::string head_;
};

}  // namespace callview
