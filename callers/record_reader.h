#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "callers/callers_file.h"

namespace callview {

class Console;

// The line number of the record reader, at which its failures are reported.
constexpr int32_t kRecordReaderLine = 8300;

// Reads the record with the current record number into `record` and polls the keyboard once.
// ESC sets the current record number to 1, so the scan ends after this record; any other key
// is dropped.
void read_record(CallersFile& file, Console& console, int32_t& current, Record& record);

// The key poll of the record reader alone, for a record that a listing has no use for: what
// the record reader does apart from filling the record buffer.
void poll_for_halt(Console& console, int32_t& current);

// A quick look for a few texts in many records at once. A record that holds one of the texts
// is always marked; a record that is marked may still hold none of them (the listing looks
// again), but most records that hold none are not marked.
class RecordSieve {
 public:
  static constexpr size_t kMaxTexts = 4;

  // Up to kMaxTexts texts, each 1 to 64 characters long.
  RecordSieve(std::initializer_list<std::string_view> texts);

  // marks[i] gets bit t set when the record at records + 64 * i may hold text t (in the order
  // given), for i below count; 0 when it holds none. Reads up to 64 bytes past the last record.
  void mark(const char* records, int32_t count, uint8_t* marks) const;

  // Two characters of a text and the distance between them: a record holds the text only if
  // it holds `first` with `second` `distance` places further on.
  struct Pair {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t distance = 0;
  };

 private:
  std::array<Pair, kMaxTexts> pairs_{};
  size_t size_ = 0;
};

}  // namespace callview
