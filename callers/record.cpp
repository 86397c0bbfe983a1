#include "callers/record.h"

#include "base/code_masks.h"

namespace callview {

int text_position(const Record& record, std::string_view what) {
  if (what.empty()) return 1;
  return text_position_in(record.bytes.data(), 1, what);
}

}  // namespace callview
