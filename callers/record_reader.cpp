#include "callers/record_reader.h"

#include "console/console.h"

namespace callview {

void read_record(CallersFile& file, Console& console, int32_t& current, Record& record) {
  file.read(current, record, kRecordReaderLine);
  poll_for_halt(console, current);
}

void poll_for_halt(Console& console, int32_t& current) {
  const KeyText key = console.poll_key();
  if (!key.empty() && key.first() == code::kEsc) current = 1;
}

}  // namespace callview
