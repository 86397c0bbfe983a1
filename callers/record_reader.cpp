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
// stay inside the functions below: passed between functions they would change the calling
// convention between the two builds of them.
using Lanes = uint8_t __attribute__((vector_size(32)));
using Mask = int8_t __attribute__((vector_size(32)));

// Every start of the record is tried, also those whose pair would end in the next record (a
// mark too many, never one too few).
template <size_t kPairs>
__attribute__((always_inline)) inline void mark_records(const RecordSieve::Pair* pairs, const char* records,
                                                        int32_t count, uint8_t* marks) {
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
      // Each pair has a bit of its own in the lanes where it is found.
      const auto bit = static_cast<int8_t>(1 << p);
      hits |= (low == pair.first) & (low_second == pair.second) & bit;
      hits |= (high == pair.first) & (high_second == pair.second) & bit;
    }
    uint64_t words[4];
    std::memcpy(words, &hits, sizeof words);
    uint64_t all = words[0] | words[1] | words[2] | words[3];
    all |= all >> 32;
    all |= all >> 16;
    all |= all >> 8;
    marks[i] = static_cast<uint8_t>(all);
  }
}

// The sieve of `size` pairs over `count` records, written once and built twice: for every x86-64
// and for processors with AVX2, chosen when the program runs.
__attribute__((always_inline)) inline void mark_all(const RecordSieve::Pair* pairs, size_t size,
                                                    const char* records, int32_t count, uint8_t* marks) {
  switch (size) {
    case 0:
      std::memset(marks, 0, static_cast<size_t>(count > 0 ? count : 0));
      return;
    case 1:
      return mark_records<1>(pairs, records, count, marks);
    case 2:
      return mark_records<2>(pairs, records, count, marks);
    case 3:
      return mark_records<3>(pairs, records, count, marks);
    default:
      return mark_records<4>(pairs, records, count, marks);
  }
}

using MarkFunction = void (*)(const RecordSieve::Pair*, size_t, const char*, int32_t, uint8_t*);

void mark_portable(const RecordSieve::Pair* pairs, size_t size, const char* records, int32_t count,
                   uint8_t* marks) {
  mark_all(pairs, size, records, count, marks);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void mark_avx2(const RecordSieve::Pair* pairs, size_t size,
                                               const char* records, int32_t count, uint8_t* marks) {
  mark_all(pairs, size, records, count, marks);
}

MarkFunction best_mark() { return __builtin_cpu_supports("avx2") ? mark_avx2 : mark_portable; }
#else
MarkFunction best_mark() { return mark_portable; }
#endif

}  // namespace

void RecordSieve::mark(const char* records, int32_t count, uint8_t* marks) const {
  static const MarkFunction kMark = best_mark();
  kMark(pairs_.data(), size_, records, count, marks);
}

}  // namespace callview
