#include "reports/text_report.h"

namespace callview {

Paging TextReport::print(const ListingLine& line) {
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
  if (line.role == LineRole::kListed && ++rows_ == most_rows_) return Paging::kStop;
  return Paging::kGoOn;
}

void TextReport::write(std::string_view text) {
  char* out = glyphs_.write(codes_of(text), out_.room((text.size() * GlyphWriter::kMostBytes) + 1));
  *out++ = '\n';
  out_.took(out);
}

}  // namespace callview
