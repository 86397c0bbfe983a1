/*
 * Prepares the parts of a format that stay the same from row to row, so that put_number_and_kind
 * copies ready bytes instead of looking up a kind's name.
 */
#include "reports/row_writer.h"

#include <string>

namespace callview {

std::string header_row(char separator, std::string_view line_end) {
  std::string row;
  for (const std::string_view column : kColumns)
    row.append(row.empty() ? "" : std::string(1, separator)).append(column);
  return row.append(line_end);
}

RowWriter::RowWriter(char special, std::string_view before_kind, std::string_view after_kind)
    : special_(special) {
  for (size_t k = 0; k < kind_pieces_.size(); ++k) {
    const std::string piece =
        std::string(before_kind).append(kind_name(static_cast<RecordKind>(k))).append(after_kind);
    // Both surrounding texts and the kind's name must together fit in kPiece, 32 bytes, since
    // nothing here limits the copy.
    std::memcpy(kind_pieces_[k].bytes.data(), piece.data(), piece.size());
    kind_pieces_[k].size = piece.size();
  }
}

}  // namespace callview
