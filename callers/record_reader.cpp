/*
 * Fills a record and then polls for ESC, in that order because ESC overwrites the record number
 * the read needs.
 */
#include "callers/record_reader.h"

namespace callview {

void read_record(CallersFile& file, KeyPoll& keys, int32_t& current, Record& record) {
  file.read(current, record, kRecordReaderLine);
  poll_for_halt(keys, current);
}

void poll_for_halt(KeyPoll& keys, int32_t& current) {
  const KeyText key = keys.poll_key();
  if (!key.empty() && key.first() == code::kEsc) current = 1;
}

}  // namespace callview
