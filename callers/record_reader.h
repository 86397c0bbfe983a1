#pragma once

#include <cstdint>

#include "callers/callers_file.h"
#include "console/keys.h"

namespace callview {

// The line number of the record reader, at which its failures are reported.
constexpr int32_t kRecordReaderLine = 8300;

// Reads the record with the current record number into `record` and polls the keyboard once.
// ESC sets the current record number to 1, so the scan ends after this record; any other key
// is dropped.
void read_record(CallersFile& file, KeyPoll& keys, int32_t& current, Record& record);

// The key poll of the record reader alone, for a record that a listing has no use for: what
// the record reader does apart from filling the record buffer.
void poll_for_halt(KeyPoll& keys, int32_t& current);

}  // namespace callview
