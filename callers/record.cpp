#include "callers/record.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace callview {

#if defined(__SSE2__)
namespace {
// Bit i is set when the record holds `code` at index i; the loads may run into past_the_end.
inline uint64_t places_in(const char* at, __m128i wanted) {
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), wanted)));
}

inline uint64_t places_of(const char* at, char code) {
  const __m128i wanted = _mm_set1_epi8(code);
  return places_in(at, wanted) | places_in(at + 16, wanted) << 16 | places_in(at + 32, wanted) << 32 |
         places_in(at + 48, wanted) << 48;
}
}  // namespace

int text_position(const Record& record, std::string_view what) {
  const size_t length = what.size();
  if (length == 0) return 1;
  if (length > static_cast<size_t>(kRecordLength)) return 0;
  const char* bytes = record.bytes.data();
  // Starts where the first and the last character of `what` both stand, and from which `what`
  // fits in the record.
  uint64_t starts = places_of(bytes, what.front()) & places_of(bytes + length - 1, what.back());
  if (length > 1) starts &= ~uint64_t{0} >> (length - 1);
  while (starts != 0) {
    const int at = __builtin_ctzll(starts);
    if (length <= 2 || std::memcmp(bytes + at + 1, what.data() + 1, length - 2) == 0) return at + 1;
    starts &= starts - 1;
  }
  return 0;
}
#else
int text_position(const Record& record, std::string_view what) { return text_position(record.text(), what); }
#endif

}  // namespace callview
