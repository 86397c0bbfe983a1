/*
 * Finds texts in a record and cuts out a transfer's file name using its mask of blanks alone.
 */
#include "callers/record.h"

#include <algorithm>

#include "base/code_masks.h"

namespace callview {

int text_position(const Record& record, std::string_view what) {
  if (what.empty()) return 1;
  return text_position_in(record.bytes.data(), 1, what);
}

std::string_view file_word(std::string_view record, RecordKind kind, size_t marker, uint64_t blank) {
  size_t start = 0;
  size_t end = 0;
  if (kind == RecordKind::kUpload) {
    // Works back from the marker: in " a.zip >> uploaded" it starts at 7, so end is 6 and start 1.
    end = past_highest_place(~blank & places_below(marker));
    start = past_highest_place(blank & places_below(end));
  } else if (kind == RecordKind::kDownload) {
    start = lowest_place(~blank & ~places_below(marker + marker::kDownload.size()));
    end = lowest_place(blank & ~places_below(start));
  }
  // substr throws when start is past the end, which a record shorter than 64 codes could cause.
  start = std::min(start, record.size());
  return record.substr(start, std::min(end, record.size()) - start);
}

}  // namespace callview
