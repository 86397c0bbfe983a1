#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "reports/row_writer.h"

namespace callview {

// The rows as tab-separated values: a header line of the column names, then one line for each
// row, each ending in a line end (LF), the fields between tabs, a field without a value empty.
// Nothing is quoted: every text is glyphs, and no glyph is a tab or a line end.
class TsvWriter final : public RowWriter {
 public:
  TsvWriter();

  std::unique_ptr<RowWriter> fresh() const override { return std::make_unique<TsvWriter>(); }
  std::string_view head() const override { return head_; }
  char* put_row(char* out, int32_t record, std::string_view text, const RecordLook& look,
                std::string_view fields) override;

 private:
  char* put_call_fields(char* out, const Call& call) const override;

  std::string head_;
};

}  // namespace callview
