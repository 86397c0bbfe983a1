#include "callers/record_finder.h"

#include <algorithm>
#include <cstring>

#include "callers/record_reader.h"

namespace callview {

namespace {

using Pair = RecordFinder::Pair;

// Bytes counted to tell the rare characters from the common ones.
constexpr size_t kSampleBytes = size_t{256} * 1024;
// Of them, the bytes in which the pairs of the rarest characters of a text are weighed, and how
// many of its rarest characters are paired.
constexpr size_t kPairSampleBytes = size_t{8} * 1024;
constexpr size_t kPairCandidates = 4;
// Records found in one block after which the readers mark the blocks below, and at most
// after which they stop, for each text the readers look for.
constexpr int32_t kFoundBeforeMarks = 16;
constexpr int32_t kFoundWithoutMarks = 4;

// Whether the characters of `pair` stand from place p on, reading nothing at or past `end`.
inline bool pair_at(const Pair& pair, const char* p, const char* end) {
  const std::ptrdiff_t room = end - p;
  return pair.first_at < room && pair.second_at < room && pair.third_at < room &&
         static_cast<uint8_t>(p[pair.first_at]) == pair.first &&
         static_cast<uint8_t>(p[pair.second_at]) == pair.second &&
         static_cast<uint8_t>(p[pair.third_at]) == pair.third;
}

// What a place must hold to count: one of `count` texts, starting there and ending inside the
// record; a record starts at `base`.
struct Wanted {
  std::array<const std::string*, RecordFinder::kMaxTexts> texts{};
  size_t count = 0;
  const char* base = nullptr;
};

inline bool holds_one(const Wanted& wanted, const char* place) {
  const auto column = static_cast<size_t>(place - wanted.base) % kRecordLength;
  for (size_t i = 0; i < wanted.count; ++i) {
    const std::string& text = *wanted.texts[i];
    if (column + text.size() <= static_cast<size_t>(kRecordLength) &&
        std::memcmp(place, text.data(), text.size()) == 0) {
      return true;
    }
  }
  return false;
}

// 32 characters at once; the compiler turns the operations into vector instructions. Vectors
// stay inside the function below: passed between functions they would change the calling
// convention between the two builds of it.
using Lanes = uint8_t __attribute__((vector_size(32)));
using Mask = int8_t __attribute__((vector_size(32)));

// The highest (kUp false) or lowest (kUp true) place in [lo, hi) from which the three characters
// of one of the pairs stand and that holds one of `wanted`, or nullptr. Looks at 64 places a
// turn, and at the places of a turn where a pair stands without leaving it; reads nothing at or
// past `end`.
template <bool kUp, size_t kPairs>
__attribute__((always_inline)) inline const char* place_of(const Pair* pairs, const char* lo, const char* hi,
                                                           const char* end, const Wanted& wanted) {
  // Out of line: the rare places near the ends need no copy of their own in every build.
  const auto one_by_one = [&](const char* from, std::ptrdiff_t count) __attribute__((noinline))->const char* {
    for (std::ptrdiff_t j = 0; j < count; ++j) {
      const char* at = kUp ? from + j : from + (count - 1 - j);
      for (size_t k = 0; k < kPairs; ++k) {
        if (pair_at(pairs[k], at, end)) {
          if (holds_one(wanted, at)) return at;
          break;
        }
      }
    }
    return nullptr;
  };
  // The place that counts in the turn of 64 places at `turn` whose lanes hold `low` and `high`,
  // or nullptr.
  const auto in_turn = [&](const char* turn, const Mask& low, const Mask& high) -> const char* {
    uint64_t words[8];
    std::memcpy(words, &low, sizeof low);
    std::memcpy(words + 4, &high, sizeof high);
    for (int i = 0; i < 8; ++i) {
      const int w = kUp ? i : 7 - i;
      for (uint64_t lanes = words[w]; lanes != 0;) {
        const int lane = kUp ? __builtin_ctzll(lanes) / 8 : (63 - __builtin_clzll(lanes)) / 8;
        const char* at = turn + (std::ptrdiff_t{w} * 8) + lane;
        if (holds_one(wanted, at)) return at;
        lanes &= ~(uint64_t{0xFF} << (8 * lane));
      }
    }
    return nullptr;
  };
  // The characters and their distances, held in registers through the turns.
  Lanes firsts[kPairs];
  Lanes seconds[kPairs];
  Lanes thirds[kPairs];
  size_t first_at[kPairs];
  size_t second_at[kPairs];
  size_t third_at[kPairs];
  for (size_t k = 0; k < kPairs; ++k) {
    // Fills of every lane with one byte (`Lanes{} + c` compiles to 32 inserts of single bytes).
    std::memset(&firsts[k], pairs[k].first, sizeof firsts[k]);
    std::memset(&seconds[k], pairs[k].second, sizeof seconds[k]);
    std::memset(&thirds[k], pairs[k].third, sizeof thirds[k]);
    first_at[k] = pairs[k].first_at;
    second_at[k] = pairs[k].second_at;
    third_at[k] = pairs[k].third_at;
  }
  // A turn from `turn` on reads up to 127 bytes past it; those that would reach `end` go one
  // place at a time.
  const auto safe = [&](const char* turn) { return end - turn >= 128; };
  const char* p = kUp ? lo : hi;
  if (!kUp) {
    while (p - lo >= 64 && !safe(p - 64)) {
      p -= 64;
      if (const char* at = one_by_one(p, 64)) return at;
    }
  }
  while (kUp ? hi - p >= 64 && safe(p) : p - lo >= 64) {
    if (!kUp) p -= 64;
    const char* turn = p;
    if (kUp) p += 64;
    Mask low{};
    Mask high{};
    for (size_t k = 0; k < kPairs; ++k) {
      Lanes a;
      Lanes b;
      Lanes c;
      Lanes d;
      Lanes e;
      Lanes f;
      std::memcpy(&a, turn + first_at[k], sizeof a);
      std::memcpy(&b, turn + second_at[k], sizeof b);
      std::memcpy(&c, turn + third_at[k], sizeof c);
      std::memcpy(&d, turn + 32 + first_at[k], sizeof d);
      std::memcpy(&e, turn + 32 + second_at[k], sizeof e);
      std::memcpy(&f, turn + 32 + third_at[k], sizeof f);
      low |= (a == firsts[k]) & (b == seconds[k]) & (c == thirds[k]);
      high |= (d == firsts[k]) & (e == seconds[k]) & (f == thirds[k]);
    }
    // Most turns find nothing: one test of both halves together.
    const Mask any = low | high;
    uint64_t test[4];
    std::memcpy(test, &any, sizeof any);
    if ((test[0] | test[1] | test[2] | test[3]) == 0) continue;
    if (const char* at = in_turn(turn, low, high)) return at;
  }
  return kUp ? one_by_one(p, hi - p) : one_by_one(lo, p - lo);
}

// Written once and built twice: for every x86-64 and for processors with AVX2, chosen when the
// program runs.
template <bool kUp>
__attribute__((always_inline)) inline const char* place(const Pair* pairs, size_t size, const char* lo,
                                                        const char* hi, const char* end,
                                                        const Wanted& wanted) {
  switch (size) {
    case 1:
      return place_of<kUp, 1>(pairs, lo, hi, end, wanted);
    case 2:
      return place_of<kUp, 2>(pairs, lo, hi, end, wanted);
    case 3:
      return place_of<kUp, 3>(pairs, lo, hi, end, wanted);
    default:
      return place_of<kUp, 4>(pairs, lo, hi, end, wanted);
  }
}

using PlaceFunction = const char* (*)(const Pair*, size_t, const char*, const char*, const char*,
                                      const Wanted&);

template <bool kUp>
const char* place_portable(const Pair* pairs, size_t size, const char* lo, const char* hi, const char* end,
                           const Wanted& wanted) {
  return place<kUp>(pairs, size, lo, hi, end, wanted);
}

#if defined(__x86_64__)
template <bool kUp>
__attribute__((target("avx2"))) const char* place_avx2(const Pair* pairs, size_t size, const char* lo,
                                                       const char* hi, const char* end,
                                                       const Wanted& wanted) {
  return place<kUp>(pairs, size, lo, hi, end, wanted);
}

template <bool kUp>
PlaceFunction best_place() {
  return __builtin_cpu_supports("avx2") ? place_avx2<kUp> : place_portable<kUp>;
}
#else
template <bool kUp>
PlaceFunction best_place() {
  return place_portable<kUp>;
}
#endif

// What a reader marks a block for: `count` texts, text k found where pair k stands, and marked
// at `marks` + `at[k]`. Of each text, its first 8 characters (fewer in a shorter one, the rest
// of the word 0) as one word, how many places of a record it may start at, and the text itself:
// a copy of the reader's own, since the finder's memory is written while the readers run.
struct Marking {
  std::array<Pair, RecordFinder::kMaxTexts> pairs{};
  std::array<std::array<char, kRecordLength>, RecordFinder::kMaxTexts> texts{};
  std::array<size_t, RecordFinder::kMaxTexts> sizes{};
  std::array<size_t, RecordFinder::kMaxTexts> at{};
  std::array<uint64_t, RecordFinder::kMaxTexts> heads{};
  std::array<uint64_t, RecordFinder::kMaxTexts> head_masks{};
  std::array<uint64_t, RecordFinder::kMaxTexts> places{};
  size_t count = 0;
};

// The marks' AVX2 form: gcc takes the lanes' mask instruction in functions that are inlined
// into the AVX2 entry below; clang wants the processor's feature named on each of them, so a
// build with clang (the fuzz targets') marks with the portable lanes.
#if defined(__x86_64__) && !defined(__clang__)
#define CALLVIEW_MARK_AVX2 1
#else
#define CALLVIEW_MARK_AVX2 0
#endif

// One bit for each lane of `low` (lanes 0 to 31) and `high` (32 to 63) that is set.
template <bool kAvx2>
__attribute__((always_inline)) inline uint64_t bits_of(const Mask& low, const Mask& high) {
#if CALLVIEW_MARK_AVX2
  if constexpr (kAvx2) {
    using Bytes = char __attribute__((vector_size(32)));
    const auto lower = static_cast<uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<const Bytes&>(low)));
    const auto upper =
        static_cast<uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<const Bytes&>(high)));
    return lower | (uint64_t{upper} << 32);
  }
#endif
  uint64_t words[8];
  std::memcpy(words, &low, sizeof low);
  std::memcpy(words + 4, &high, sizeof high);
  uint64_t bits = 0;
  for (unsigned i = 0; i < 8; ++i) {
    // The top bit of each byte gathered into the top byte of the product.
    bits |= (((words[i] & 0x8080808080808080U) * 0x0002040810204081U) >> 56) << (8 * i);
  }
  return bits;
}

// Marks the records of `marking` in the `count` records at `bytes`: the 64 places of a record
// are one turn, each place where the text fits in the record. Reads up to 63 bytes past the
// last record; what stands there counts for no place.
template <bool kAvx2, size_t kPairs>
__attribute__((always_inline)) inline void mark_of(const Marking& marking, const char* bytes, int32_t count,
                                                   uint64_t* marks) {
  Lanes firsts[kPairs];
  Lanes seconds[kPairs];
  Lanes thirds[kPairs];
  for (size_t k = 0; k < kPairs; ++k) {
    std::memset(&firsts[k], marking.pairs[k].first, sizeof firsts[k]);
    std::memset(&seconds[k], marking.pairs[k].second, sizeof seconds[k]);
    std::memset(&thirds[k], marking.pairs[k].third, sizeof thirds[k]);
  }
  for (int32_t r = 0; r < count; ++r) {
    const char* record = bytes + (static_cast<size_t>(r) * kRecordLength);
    for (size_t k = 0; k < kPairs; ++k) {
      const Pair& pair = marking.pairs[k];
      Lanes a;
      Lanes b;
      Lanes c;
      Lanes d;
      Lanes e;
      Lanes f;
      std::memcpy(&a, record + pair.first_at, sizeof a);
      std::memcpy(&b, record + pair.second_at, sizeof b);
      std::memcpy(&c, record + pair.third_at, sizeof c);
      std::memcpy(&d, record + 32 + pair.first_at, sizeof d);
      std::memcpy(&e, record + 32 + pair.second_at, sizeof e);
      std::memcpy(&f, record + 32 + pair.third_at, sizeof f);
      uint64_t places = bits_of<kAvx2>((a == firsts[k]) & (b == seconds[k]) & (c == thirds[k]),
                                       (d == firsts[k]) & (e == seconds[k]) & (f == thirds[k])) &
                        marking.places[k];
      const char* text = marking.texts[k].data();
      const size_t size = marking.sizes[k];
      for (; places != 0; places &= places - 1) {
        const char* at = record + __builtin_ctzll(places);
        uint64_t head = 0;
        std::memcpy(&head, at, sizeof head);
        if ((head & marking.head_masks[k]) != marking.heads[k]) continue;
        if (size > sizeof head && std::memcmp(at + sizeof head, text + sizeof head, size - sizeof head) != 0)
          continue;
        marks[marking.at[k] + (static_cast<size_t>(r) / 64)] |= uint64_t{1}
                                                                << (static_cast<unsigned>(r) % 64);
        break;
      }
    }
  }
}

template <bool kAvx2>
__attribute__((always_inline)) inline void mark_records(const Marking& marking, const char* bytes,
                                                        int32_t count, uint64_t* marks) {
  switch (marking.count) {
    case 1:
      return mark_of<kAvx2, 1>(marking, bytes, count, marks);
    case 2:
      return mark_of<kAvx2, 2>(marking, bytes, count, marks);
    case 3:
      return mark_of<kAvx2, 3>(marking, bytes, count, marks);
    default:
      return mark_of<kAvx2, 4>(marking, bytes, count, marks);
  }
}

using MarkFunction = void (*)(const Marking&, const char*, int32_t, uint64_t*);

void mark_portable(const Marking& marking, const char* bytes, int32_t count, uint64_t* marks) {
  mark_records<false>(marking, bytes, count, marks);
}

#if CALLVIEW_MARK_AVX2
__attribute__((target("avx2"))) void mark_avx2(const Marking& marking, const char* bytes, int32_t count,
                                               uint64_t* marks) {
  mark_records<true>(marking, bytes, count, marks);
}

MarkFunction best_mark() { return __builtin_cpu_supports("avx2") ? mark_avx2 : mark_portable; }
#else
MarkFunction best_mark() { return mark_portable; }
#endif

// The highest record from `top` down to 0 that one of the `count` mark arrays at `marks` marks
// (each kMarkWords words); -1 when none does.
inline int32_t highest_marked(const uint64_t* const* marks, size_t count, int32_t top) {
  auto w = static_cast<size_t>(top) / 64;
  const unsigned bit = static_cast<unsigned>(top) % 64;
  uint64_t keep = bit == 63 ? ~uint64_t{0} : (uint64_t{1} << (bit + 1)) - 1;
  for (;;) {
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) bits |= marks[i][w];
    bits &= keep;
    if (bits != 0) return static_cast<int32_t>((w * 64) + 63 - static_cast<size_t>(__builtin_clzll(bits)));
    if (w == 0) return -1;
    --w;
    keep = ~uint64_t{0};
  }
}

// The lowest record from `low` up to `high` that `marks` marks; -1 when none does.
inline int32_t lowest_marked(const uint64_t* marks, int32_t low, int32_t high) {
  auto w = static_cast<size_t>(low) / 64;
  const auto last = static_cast<size_t>(high) / 64;
  uint64_t bits = marks[w] & (~uint64_t{0} << (static_cast<unsigned>(low) % 64));
  for (;;) {
    if (bits != 0) {
      const auto found = static_cast<int32_t>((w * 64) + static_cast<size_t>(__builtin_ctzll(bits)));
      return found <= high ? found : -1;
    }
    if (w == last) return -1;
    bits = marks[++w];
  }
}

bool findable(std::string_view text) {
  return !text.empty() && text.size() <= static_cast<size_t>(kRecordLength);
}

}  // namespace

RecordFinder::Text RecordFinder::add(std::string_view text) {
  // The listings give at most kMaxTexts texts; a further one shares the last place.
  if (size_ < kMaxTexts) ++size_;
  texts_[size_ - 1].assign(text);
  return Text(static_cast<uint8_t>(size_ - 1));
}

void RecordFinder::choose_pairs(const char* bytes, size_t size) {
  chosen_ = true;
  std::array<uint32_t, 256> seen{};
  for (size_t i = 0; i < size; ++i) ++seen[static_cast<uint8_t>(bytes[i])];
  // Pairs are weighed on the newest part of the sample: where two characters stand together
  // matters, not only how rare each is (a dash and a digit of a date are each common, and far
  // more common together).
  const size_t window = std::min(size, kPairSampleBytes);
  const char* recent = bytes + (size - window);
  for (size_t t = 0; t < size_; ++t) {
    const std::string& text = texts_[t];
    if (!findable(text)) continue;
    const auto count = [&](size_t i) { return seen[static_cast<uint8_t>(text[i])]; };
    // The places of the rarest characters of the text, rarest first.
    std::array<size_t, kRecordLength> places{};
    for (size_t i = 0; i < text.size(); ++i) places[i] = i;
    std::stable_sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(text.size()),
                     [&](size_t x, size_t y) { return count(x) < count(y); });
    const size_t candidates = std::min(text.size(), kPairCandidates);
    const auto together = [&](size_t i, size_t j) {
      const size_t reach = std::max(i, j);
      uint32_t found = 0;
      const auto a = static_cast<uint8_t>(text[i]);
      const auto b = static_cast<uint8_t>(text[j]);
      for (size_t p = 0; p + reach < window; ++p) {
        found += static_cast<uint32_t>(static_cast<uint8_t>(recent[p + i]) == a) &
                 static_cast<uint32_t>(static_cast<uint8_t>(recent[p + j]) == b);
      }
      return found;
    };
    size_t first = places[0];
    size_t second = text.size() > 1 ? places[1] : places[0];
    uint32_t least = UINT32_MAX;
    for (size_t x = 0; x + 1 < candidates; ++x) {
      for (size_t y = x + 1; y < candidates; ++y) {
        const uint32_t found = together(places[x], places[y]);
        if (found < least) {
          least = found;
          first = places[x];
          second = places[y];
        }
      }
    }
    // The third: the rarest character of the text at neither of the two places.
    size_t third = first;
    for (size_t x = 0; x < text.size(); ++x) {
      if (places[x] != first && places[x] != second) {
        third = places[x];
        break;
      }
    }
    pairs_[t] = Pair{static_cast<uint8_t>(text[first]), static_cast<uint8_t>(text[second]),
                     static_cast<uint8_t>(text[third]), static_cast<uint8_t>(first),
                     static_cast<uint8_t>(second),      static_cast<uint8_t>(third)};
  }
}

void RecordFinder::prepare(const char* bytes, int32_t count) {
  if (chosen_) return;
  const size_t size = static_cast<size_t>(count) * kRecordLength;
  const size_t sample = std::min(size, kSampleBytes);
  choose_pairs(bytes + (size - sample), sample);
}

void RecordFinder::mark(const char* bytes, int32_t count, unsigned texts, uint64_t* marks) const noexcept {
  static const MarkFunction kMark = best_mark();
  Marking marking;
  for (size_t t = 0; t < size_; ++t) {
    if ((texts & (1U << t)) == 0) continue;
    std::memset(marks + (t * CallersFile::kMarkWords), 0, CallersFile::kMarkWords * sizeof(uint64_t));
    if (!findable(texts_[t])) continue;
    const std::string& text = texts_[t];
    const size_t k = marking.count++;
    marking.pairs[k] = pairs_[t];
    std::memcpy(marking.texts[k].data(), text.data(), text.size());
    marking.sizes[k] = text.size();
    marking.at[k] = t * CallersFile::kMarkWords;
    const size_t head = std::min(text.size(), sizeof(uint64_t));
    std::memcpy(&marking.heads[k], text.data(), head);
    marking.head_masks[k] = head == sizeof(uint64_t) ? ~uint64_t{0} : (uint64_t{1} << (8 * head)) - 1;
    // Places 0 up to 64 - size.
    const size_t places = kRecordLength - text.size() + 1;
    marking.places[k] = places == 64 ? ~uint64_t{0} : (uint64_t{1} << places) - 1;
  }
  if (marking.count != 0) kMark(marking, bytes, count, marks);
}

RecordFinder::View RecordFinder::view_ending_at(int32_t n) {
  const CallersFile::Records records = file_.records_ending_at(n, kRecordReaderLine);
  View view{
      records.bytes,
      records.marks,
      records.marked,
      records.first,
      n,
      records.bytes + static_cast<size_t>(n - records.first + 1) * kRecordLength + CallersFile::kBlockSlack};
  if (!chosen_) prepare(view.bytes, n - view.first + 1);
  return view;
}

size_t RecordFinder::pairs_of(TextSet texts, std::array<Pair, kMaxTexts>& pairs,
                              std::array<uint8_t, kMaxTexts>& of) const {
  size_t count = 0;
  for (size_t t = 0; t < size_; ++t) {
    const Text text(static_cast<uint8_t>(t));
    if (!texts.contains(text) || !findable(texts_[t])) continue;
    pairs[count] = pairs_[t];
    of[count++] = static_cast<uint8_t>(t);
  }
  return count;
}

RecordFinder::Found RecordFinder::next_at_or_below(int32_t n, TextSet wanted) {
  static const PlaceFunction kLastPlace = best_place<false>();
  const View view = view_ending_at(n);
  if (view.first != searched_) {
    // A block that few searches stopped in: the blocks read from now on are marked for the
    // texts searched for alone.
    if (found_ <= kFoundWithoutMarks * static_cast<int32_t>(size_)) often_ = false;
    searched_ = view.first;
    found_ = 0;
  }
  wanted_ = wanted_.with(wanted);
  mark_from_now();
  if (view.marks != nullptr && (wanted.bits_ & ~view.marked) == 0) {
    std::array<const uint64_t*, kMaxTexts> marks{};
    size_t count = 0;
    for (size_t t = 0; t < size_; ++t) {
      if (wanted.contains(Text(static_cast<uint8_t>(t))))
        marks[count++] = view.marks + (t * CallersFile::kMarkWords);
    }
    const int32_t found = count == 0 ? -1 : highest_marked(marks.data(), count, n - view.first);
    if (found < 0) return {view.first, false};
    count_found();
    // The records that a scan reads next, on its way to the record found after this one: that
    // record, and the lowest record that holds each text in between. Their bytes come from the
    // cache of the reader's core; asked for now, they are here by then.
    if (found > 0) {
      const int32_t next = highest_marked(marks.data(), count, found - 1);
      if (next >= 0) {
        __builtin_prefetch(view.bytes + (static_cast<size_t>(next) * kRecordLength));
        for (size_t t = 0; t < size_ && next + 1 < found; ++t) {
          if ((view.marked & (1U << t)) == 0) continue;
          const int32_t lowest =
              lowest_marked(view.marks + (t * CallersFile::kMarkWords), next + 1, found - 1);
          if (lowest >= 0) __builtin_prefetch(view.bytes + (static_cast<size_t>(lowest) * kRecordLength));
        }
      }
    }
    return {view.first + found, true};
  }
  std::array<Pair, kMaxTexts> pairs{};
  std::array<uint8_t, kMaxTexts> of{};
  const size_t count = pairs_of(wanted, pairs, of);
  if (count == 0) return {view.first, false};
  Wanted holding;
  holding.base = view.bytes;
  for (size_t i = 0; i < count; ++i) holding.texts[holding.count++] = &texts_[of[i]];
  const char* hi = view.bytes + static_cast<size_t>(n - view.first + 1) * kRecordLength;
  const char* place = kLastPlace(pairs.data(), count, view.bytes, hi, view.end, holding);
  if (place == nullptr) return {view.first, false};
  count_found();
  return {view.first + static_cast<int32_t>(static_cast<size_t>(place - view.bytes) / kRecordLength), true};
}

void RecordFinder::count_found() {
  if (++found_ == kFoundBeforeMarks * static_cast<int32_t>(size_)) {
    often_ = true;
    mark_from_now();
  }
}

void RecordFinder::mark_from_now() {
  const unsigned texts = often_ ? (1U << size_) - 1 : wanted_.bits_;
  // The readers look at it once a block: it is written only when it changes.
  if (marking_.load(std::memory_order_relaxed) != texts) marking_.store(texts, std::memory_order_relaxed);
}

void RecordFinder::note_lowest(int32_t low, int32_t high, TextSet texts, Notes& notes) {
  static const PlaceFunction kFirstPlace = best_place<true>();
  if (low > high) return;
  const View view = view_ending_at(high);
  if (view.marks != nullptr && (texts.bits_ & view.marked) != 0) {
    // The texts marked in the block from their marks; the others are looked for below.
    const int32_t from = std::max(low, view.first) - view.first;
    for (size_t t = 0; t < size_; ++t) {
      if (!texts.contains(Text(static_cast<uint8_t>(t))) || (view.marked & (1U << t)) == 0) continue;
      const int32_t found =
          lowest_marked(view.marks + (t * CallersFile::kMarkWords), from, high - view.first);
      if (found < 0) continue;
      Noted& noted = notes.noted_[t];
      noted.record = view.first + found;
      std::memcpy(noted.bytes.bytes.data(), view.bytes + (static_cast<size_t>(found) * kRecordLength),
                  kRecordLength);
    }
    texts = TextSet(static_cast<uint8_t>(texts.bits_ & ~view.marked));
  }
  std::array<Pair, kMaxTexts> pairs{};
  std::array<uint8_t, kMaxTexts> of{};
  size_t count = pairs_of(texts, pairs, of);
  // The records from `low` up are in memory: the finder's last search looked at them.
  const char* lo = view.bytes + static_cast<size_t>(std::max(low, view.first) - view.first) * kRecordLength;
  const char* hi = view.bytes + static_cast<size_t>(high - view.first + 1) * kRecordLength;
  while (count != 0) {
    Wanted holding;
    holding.base = view.bytes;
    for (size_t i = 0; i < count; ++i) holding.texts[holding.count++] = &texts_[of[i]];
    const char* place = kFirstPlace(pairs.data(), count, lo, hi, view.end, holding);
    if (place == nullptr) return;
    const auto offset = static_cast<size_t>(place - view.bytes);
    const size_t column = offset % kRecordLength;
    for (size_t i = 0; i < count;) {
      const std::string& text = texts_[of[i]];
      if (column + text.size() <= static_cast<size_t>(kRecordLength) &&
          std::memcmp(place, text.data(), text.size()) == 0) {
        Noted& noted = notes.noted_[of[i]];
        noted.record = view.first + static_cast<int32_t>(offset / kRecordLength);
        std::memcpy(noted.bytes.bytes.data(), view.bytes + (offset - column), kRecordLength);
        // Found: the text drops out of the search.
        --count;
        pairs[i] = pairs[count];
        of[i] = of[count];
      } else {
        ++i;
      }
    }
    lo = place + 1;
  }
}

}  // namespace callview
