#include "callers/record_reader.h"

#include <cstring>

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

RecordSieve::RecordSieve(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (size_ == kMaxTexts || text.empty() || text.size() > kRecordLength) continue;
    // The first and the last character: for a marker, two letters that seldom stand at that
    // distance in other records.
    pairs_[size_++] = Pair{static_cast<uint8_t>(text.front()), static_cast<uint8_t>(text.back()),
                           static_cast<uint8_t>(text.size() - 1)};
  }
}

namespace {

// 32 characters at once; the compiler turns the operations into vector instructions. Vectors
// stay inside the one function below: passed between functions they would change the calling
// convention between the two builds of it.
using Lanes = uint8_t __attribute__((vector_size(32)));
using Mask = int8_t __attribute__((vector_size(32)));

// Every start of the record is tried, also those whose pair would end in the next record (a
// mark too many, never one too few).
template <size_t kPairs>
__attribute__((always_inline)) inline void mark_records(const RecordSieve::Pair* pairs,
                                                        const char* records, int32_t count,
                                                        uint8_t* marks) {
  for (int32_t i = 0; i < count; ++i) {
    const char* record = records + static_cast<size_t>(i) * kRecordLength;
    Lanes low;
    Lanes high;
    std::memcpy(&low, record, sizeof low);
    std::memcpy(&high, record + 32, sizeof high);
    Mask hits{};
    for (size_t p = 0; p < kPairs; ++p) {
      const RecordSieve::Pair& pair = pairs[p];
      Lanes low_second;
      Lanes high_second;
      std::memcpy(&low_second, record + pair.distance, sizeof low_second);
      std::memcpy(&high_second, record + 32 + pair.distance, sizeof high_second);
      hits |= (low == pair.first) & (low_second == pair.second);
      hits |= (high == pair.first) & (high_second == pair.second);
    }
    uint64_t words[4];
    std::memcpy(words, &hits, sizeof words);
    marks[i] = (words[0] | words[1] | words[2] | words[3]) != 0;
  }
}

}  // namespace

__attribute__((target_clones("avx2", "default")))
void RecordSieve::mark(const char* records, int32_t count, uint8_t* marks) const {
  switch (size_) {
    case 0:
      std::memset(marks, 0, static_cast<size_t>(count > 0 ? count : 0));
      return;
    case 1:
      return mark_records<1>(pairs_.data(), records, count, marks);
    case 2:
      return mark_records<2>(pairs_.data(), records, count, marks);
    case 3:
      return mark_records<3>(pairs_.data(), records, count, marks);
    default:
      return mark_records<4>(pairs_.data(), records, count, marks);
  }
}

}  // namespace callview
