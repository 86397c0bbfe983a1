/*
 * Writes the lines of a listing as text up to a limit of rows, holding group headers back under a
 * range of dates until a line below them is kept.
 */
#include "reports/text_report.h"

namespace callview {

Paging TextReport::print(const ListingLine& line) {
  if (dates_.limits() && !in_dates(line)) return Paging::kGoOn;
  write(line.text);
  if (line.role == LineRole::kListed && ++rows_ == most_rows_) return Paging::kStop;
  return Paging::kGoOn;
}

bool TextReport::in_dates(const ListingLine& line) {
  const Call& call = calls_.follow(line);
  if (line.role == LineRole::kGroupHeader) {
    // A header after other lines opens a new group, so headers still held from a group without
    // kept lines are dropped.
    if (!in_header_) header_.clear();
    in_header_ = true;
    header_.emplace_back(line.text);
    return false;
  }
  in_header_ = false;
  if (!dates_.keeps(call)) return false;
  for (const std::string& held : header_) write(held);
  header_.clear();
  return true;
}

}  // namespace callview
