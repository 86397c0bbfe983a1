#include "callers/record_finder.h"

#include <algorithm>
#include <cstring>

#include "callers/record_reader.h"

namespace callview {

namespace {

struct PairOf {
  uint8_t first;
  uint8_t second;
  uint8_t first_at;
  uint8_t second_at;
};

// 32 characters at once; the compiler turns the operations into vector instructions. Vectors
// stay inside the function below: passed between functions they would change the calling
// convention between the two builds of it.
using Lanes = uint8_t __attribute__((vector_size(32)));
using Mask = int8_t __attribute__((vector_size(32)));

// The highest place in [lo, hi) at which the two characters of one of the pairs stand, or
// nullptr. Looks at 64 places a turn, from the top down; reads up to 63 bytes past hi.
template <size_t kPairs>
__attribute__((always_inline)) inline const char* last_place_of(const PairOf* pairs, const char* lo,
                                                                const char* hi) {
  const char* p = hi;
  while (p - lo >= 64) {
    p -= 64;
    Mask low{};
    Mask high{};
    for (size_t i = 0; i < kPairs; ++i) {
      const PairOf& pair = pairs[i];
      Lanes a;
      Lanes b;
      Lanes c;
      Lanes d;
      std::memcpy(&a, p + pair.first_at, sizeof a);
      std::memcpy(&b, p + pair.second_at, sizeof b);
      std::memcpy(&c, p + 32 + pair.first_at, sizeof c);
      std::memcpy(&d, p + 32 + pair.second_at, sizeof d);
      low |= (a == pair.first) & (b == pair.second);
      high |= (c == pair.first) & (d == pair.second);
    }
    uint64_t words[8];
    std::memcpy(words, &low, sizeof low);
    std::memcpy(words + 4, &high, sizeof high);
    if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) == 0)
      continue;
    for (int w = 7; w >= 0; --w) {
      if (words[w] != 0) return p + std::ptrdiff_t{w} * 8 + (63 - __builtin_clzll(words[w])) / 8;
    }
  }
  while (p > lo) {
    --p;
    for (size_t i = 0; i < kPairs; ++i) {
      const PairOf& pair = pairs[i];
      if (static_cast<uint8_t>(p[pair.first_at]) == pair.first &&
          static_cast<uint8_t>(p[pair.second_at]) == pair.second) {
        return p;
      }
    }
  }
  return nullptr;
}

// Written once and built twice: for every x86-64 and for processors with AVX2, chosen when the
// program runs.
__attribute__((always_inline)) inline const char* last_place(const PairOf* pairs, size_t size, const char* lo,
                                                             const char* hi) {
  switch (size) {
    case 1:
      return last_place_of<1>(pairs, lo, hi);
    case 2:
      return last_place_of<2>(pairs, lo, hi);
    case 3:
      return last_place_of<3>(pairs, lo, hi);
    default:
      return last_place_of<4>(pairs, lo, hi);
  }
}

using PlaceFunction = const char* (*)(const PairOf*, size_t, const char*, const char*);

const char* last_place_portable(const PairOf* pairs, size_t size, const char* lo, const char* hi) {
  return last_place(pairs, size, lo, hi);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* last_place_avx2(const PairOf* pairs, size_t size, const char* lo,
                                                            const char* hi) {
  return last_place(pairs, size, lo, hi);
}

PlaceFunction best_place() { return __builtin_cpu_supports("avx2") ? last_place_avx2 : last_place_portable; }
#else
PlaceFunction best_place() { return last_place_portable; }
#endif

bool findable(std::string_view text) {
  return !text.empty() && text.size() <= static_cast<size_t>(kRecordLength);
}

}  // namespace

RecordFinder::RecordFinder(CallersFile& file, std::initializer_list<std::string_view> texts) : file_(file) {
  for (std::string_view text : texts) {
    if (size_ == kMaxTexts) break;
    texts_[size_++].assign(text);
  }
  file_.forget_blocks();
}

RecordFinder::~RecordFinder() { file_.forget_blocks(); }

void RecordFinder::choose_pairs(const char* bytes, size_t size) {
  chosen_ = true;
  std::array<uint32_t, 256> seen{};
  for (size_t i = 0; i < size; ++i) ++seen[static_cast<uint8_t>(bytes[i])];
  for (size_t t = 0; t < size_; ++t) {
    const std::string& text = texts_[t];
    if (!findable(text)) continue;
    const auto count = [&](size_t i) { return seen[static_cast<uint8_t>(text[i])]; };
    size_t first = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (count(i) < count(first)) first = i;
    }
    size_t second = first;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != text[first] && (second == first || count(i) < count(second))) second = i;
    }
    if (second == first && text.size() > 1) second = first == 0 ? text.size() - 1 : 0;
    pairs_[t] = Pair{static_cast<uint8_t>(text[first]), static_cast<uint8_t>(text[second]),
                     static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  }
}

RecordFinder::Found RecordFinder::next_at_or_below(int32_t n, Texts wanted) {
  static const PlaceFunction kLastPlace = best_place();
  const CallersFile::Records records = file_.records_ending_at(n, kRecordReaderLine);
  const char* lo = records.bytes;
  const char* hi = lo + static_cast<size_t>(n - records.first + 1) * kRecordLength;
  if (!chosen_) choose_pairs(lo, static_cast<size_t>(hi - lo));
  std::array<PairOf, kMaxTexts> pairs{};
  std::array<size_t, kMaxTexts> of{};
  size_t size = 0;
  for (size_t t = 0; t < size_; ++t) {
    if ((wanted & (1U << t)) == 0 || !findable(texts_[t])) continue;
    const Pair& pair = pairs_[t];
    pairs[size] = PairOf{pair.first, pair.second, pair.first_at, pair.second_at};
    of[size++] = t;
  }
  if (size == 0) return {records.first, false};
  for (;;) {
    const char* place = kLastPlace(pairs.data(), size, lo, hi);
    if (place == nullptr) return {records.first, false};
    const auto offset = static_cast<size_t>(place - lo);
    const size_t column = offset % kRecordLength;
    for (size_t i = 0; i < size; ++i) {
      const std::string& text = texts_[of[i]];
      if (column + text.size() <= static_cast<size_t>(kRecordLength) &&
          std::memcmp(place, text.data(), text.size()) == 0) {
        return {records.first + static_cast<int32_t>(offset / kRecordLength), true};
      }
    }
    hi = place;
  }
}

int32_t RecordFinder::lowest_holding(size_t t, int32_t low, int32_t high) {
  if (t >= size_ || !findable(texts_[t])) return 0;
  const std::string_view text = texts_[t];
  int32_t r = std::max(low, 1);
  while (r <= high) {
    int32_t top = static_cast<int32_t>(std::min<int64_t>(high, int64_t{r} + CallersFile::kBlockRecords - 1));
    CallersFile::Records records = file_.records_ending_at(top, kRecordReaderLine);
    if (records.first > r) {
      // The block in memory starts above r: the one below it holds r.
      top = records.first - 1;
      records = file_.records_ending_at(top, kRecordReaderLine);
    }
    for (; r <= top; ++r) {
      const char* bytes = records.bytes + static_cast<size_t>(r - records.first) * kRecordLength;
      if (std::string_view(bytes, kRecordLength).find(text) != std::string_view::npos) return r;
    }
  }
  return 0;
}

}  // namespace callview
