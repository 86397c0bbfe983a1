#pragma once

// The byte tests themselves, written once for both builds: code_masks.cpp builds them for every
// processor, code_masks_avx2.cpp for processors with AVX2 (that file alone is compiled for
// them). Nothing else includes this. Every function is a template on the build's tag, so each
// build has copies of its own: none compiled for AVX2 can stand in for one that must run
// anywhere.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "base/code_masks.h"

namespace callview::mask_kernels {

struct Portable {};
struct Avx2 {};

// The codes a vector instruction of the build takes at once: 16 (the vectors of every processor)
// or 32 (AVX2).
template <class Build>
constexpr size_t kWidth = std::is_same_v<Build, Avx2> ? 32 : 16;
// The vectors that hold 64 codes.
template <class Build>
constexpr size_t kParts = 64 / kWidth<Build>;

// kWidth codes at once; the compiler makes the operations vector instructions of the build.
// Found: what a compare of lanes gives, all bits set in a lane that holds, none in one that
// does not.
template <class Build>
struct Vectors;
template <>
struct Vectors<Portable> {
  using Lanes = uint8_t __attribute__((vector_size(16)));
  using Found = int8_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<Avx2> {
  using Lanes = uint8_t __attribute__((vector_size(32)));
  using Found = int8_t __attribute__((vector_size(32)));
};
template <class Build>
using Lanes = typename Vectors<Build>::Lanes;
template <class Build>
using Found = typename Vectors<Build>::Found;

template <class Build>
inline Lanes<Build> load(const char* at) {
  Lanes<Build> lanes;
  __builtin_memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

// A record is mostly looked at right after it was copied 16 codes at a time: loaded in those
// pieces, each comes straight from the store that wrote it.
template <class Build>
inline Lanes<Build> load_copied(const char* at) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<Build, Avx2>) {
    return __builtin_bit_cast(Lanes<Build>,
                              _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
  }
#endif
  return load<Build>(at);
}

// Every lane holding `code` (`Lanes{} + code` would be inserts of single codes).
template <class Build>
inline Lanes<Build> all(uint8_t code) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<Build, Avx2>) {
    return __builtin_bit_cast(Lanes<Build>, _mm256_set1_epi8(static_cast<char>(code)));
  }
#endif
  Lanes<Build> lanes;
  __builtin_memset(&lanes, code, sizeof lanes);
  return lanes;
}

// A bit for each lane that holds.
template <class Build>
inline uint32_t bits(Found<Build> found) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<Build, Avx2>) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(__builtin_bit_cast(__m256i, found)));
  }
#endif
  uint64_t words[kWidth<Build> / 8];
  __builtin_memcpy(words, &found, sizeof words);
  uint32_t out = 0;
  for (unsigned i = 0; i < kWidth<Build> / 8; ++i) {
    // The top bit of each of the eight lanes of a word gathered into the top byte of the product.
    out |= static_cast<uint32_t>(((words[i] & 0x8080808080808080U) * 0x0002040810204081U) >> 56U) << (8 * i);
  }
  return out;
}

// Whether some lane holds.
template <class Build>
inline bool any(Found<Build> found) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<Build, Avx2>) {
    const auto lanes = __builtin_bit_cast(__m256i, found);
    return _mm256_testz_si256(lanes, lanes) == 0;
  }
#endif
  uint64_t words[kWidth<Build> / 8];
  __builtin_memcpy(words, &found, sizeof words);
  uint64_t set = 0;
  for (const uint64_t word : words) set |= word;
  return set != 0;
}

// The mask of 64 codes from what a test of each of their vectors found.
template <class Build, class Test>
inline uint64_t mask(Test test) {
  uint64_t out = 0;
  for (size_t part = 0; part < kParts<Build>; ++part) {
    out |= uint64_t{bits<Build>(test(part))} << (kWidth<Build> * part);
  }
  return out;
}

// Where a marker starts in the 64 codes of `parts`.
template <class Build>
inline uint64_t starts(const Lanes<Build>* parts, const MarkerStarts& markers) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<Build, Avx2>) {
    // Each code sorted by its two halves through two tables of the markers' bits; the bits of
    // the seconds taken one place on.
    const auto table = [](const uint8_t* entries) {
      const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
      return _mm256_broadcastsi128_si256(half);
    };
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const auto sorted = [halves](__m256i lane, __m256i low_table, __m256i high_table) {
      const __m256i low = _mm256_and_si256(lane, halves);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(lane, 4), halves);
      return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
    };
    const __m256i here_front = __builtin_bit_cast(__m256i, parts[0]);
    const __m256i here_back = __builtin_bit_cast(__m256i, parts[1]);
    const __m256i second_low = table(markers.second_low);
    const __m256i second_high = table(markers.second_high);
    const __m256i seconds_front = sorted(here_front, second_low, second_high);
    const __m256i seconds_back = sorted(here_back, second_low, second_high);
    // The front half takes the first of the back one; the back half a code that is none.
    const __m256i next_front =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(seconds_front, seconds_back, 0x21), seconds_front, 1);
    const __m256i next_back =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(seconds_back, seconds_back, 0x81), seconds_back, 1);
    const __m256i first_low = table(markers.first_low);
    const __m256i first_high = table(markers.first_high);
    const auto starting = [&](__m256i here, __m256i next) {
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(sorted(here, first_low, first_high), next),
                                             _mm256_setzero_si256());
      return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
    };
    return uint64_t{starting(here_front, next_front)} | (uint64_t{starting(here_back, next_back)} << 32U);
  }
#endif
  // Marker by marker: where its first code stands with its second one place on.
  uint64_t found = 0;
  for (size_t k = 0; k < markers.count; ++k) {
    const Lanes<Build> first = all<Build>(markers.firsts[k]);
    const Lanes<Build> second = all<Build>(markers.seconds[k]);
    const uint64_t firsts = mask<Build>([&](size_t part) { return parts[part] == first; });
    const uint64_t seconds = mask<Build>([&](size_t part) { return parts[part] == second; });
    found |= firsts & (seconds >> 1U);
  }
  return found;
}

// The blanks and the special codes of the 64 codes of `parts`.
template <class Build>
inline ClassMasks classes_of(const Lanes<Build>* parts) {
  ClassMasks masks;
  const Lanes<Build> space = all<Build>(' ');
  const Lanes<Build> zero = all<Build>(0);
  masks.blank = mask<Build>([&](size_t part) { return (parts[part] == space) | (parts[part] == zero); });
  // Signed, the codes 128 to 255 are below 32 too.
  const auto below = __builtin_bit_cast(Found<Build>, all<Build>(' '));
  const auto last = __builtin_bit_cast(Found<Build>, all<Build>(127));
  masks.special = mask<Build>([&](size_t part) {
    const auto signed_codes = __builtin_bit_cast(Found<Build>, parts[part]);
    return (signed_codes < below) | (signed_codes == last);
  });
  return masks;
}

// The vectors of the 64 codes at `codes`.
template <class Build>
inline void load_record(const char* codes, Lanes<Build>* parts) {
  for (size_t part = 0; part < kParts<Build>; ++part)
    parts[part] = load_copied<Build>(codes + (kWidth<Build> * part));
}

template <class Build>
__attribute__((always_inline)) inline ClassMasks classes_at(const char* codes) {
  Lanes<Build> parts[kParts<Build>];
  load_record<Build>(codes, parts);
  return classes_of<Build>(parts);
}

template <class Build>
ClassMasks classes(const char* codes) {
  return classes_at<Build>(codes);
}

// The look at a row of 64 codes or more, from the masks of 64 of its codes at a time, the last 64
// overlapping the ones before them (which changes nothing): no code past the row is read.
template <class Build>
__attribute__((always_inline)) inline RowLook row_of(const char* codes, size_t size) {
  const size_t back = size - 64;
  const ClassMasks front = classes_at<Build>(codes);
  if (size == 64) {
    const size_t end = past_highest_place(~front.blank);
    return {end, (front.special & places_below(end)) == 0};
  }
  if (size <= 128) {
    // A line made of parts of two records: its first 64 codes and its last 64.
    const ClassMasks last = classes_at<Build>(codes + back);
    const uint64_t filled = ~last.blank;
    const size_t end = filled != 0 ? back + past_highest_place(filled) : past_highest_place(~front.blank);
    const bool plain = (front.special & places_below(end)) == 0 &&
                       (last.special & places_below(end - std::min(end, back))) == 0;
    return {end, plain};
  }
  size_t end = past_highest_place(~front.blank);
  size_t first_special = front.special != 0 ? lowest_place(front.special) : size;
  for (size_t at = 64;; at += 64) {
    at = std::min(at, back);
    const ClassMasks masks = classes_at<Build>(codes + at);
    if (masks.blank != ~uint64_t{0}) end = at + past_highest_place(~masks.blank);
    if (masks.special != 0) first_special = std::min(first_special, at + lowest_place(masks.special));
    if (at == back) break;
  }
  return {end, first_special >= end};
}

// The look at a row shorter than 64 codes, as 64 codes, the rest code 0, a blank.
template <class Build>
__attribute__((noinline)) RowLook short_row(const char* codes, size_t size) {
  char padded[64] = {};
  // An empty row may come without codes to point at.
  if (size != 0) __builtin_memcpy(padded, codes, size);
  return row_of<Build>(padded, 64);
}

template <class Build>
RowLook row(const char* codes, size_t size) {
  return size >= 64 ? row_of<Build>(codes, size) : short_row<Build>(codes, size);
}

template <class Build>
RecordMasks record(const char* codes, const RecordQuery& query) {
  Lanes<Build> parts[kParts<Build>];
  load_record<Build>(codes, parts);
  RecordMasks masks;
  const Lanes<Build> space = all<Build>(' ');
  const Lanes<Build> zero = all<Build>(0);
  const Lanes<Build> quote = all<Build>(static_cast<uint8_t>(query.quote));
  const Lanes<Build> marked = all<Build>(static_cast<uint8_t>(query.marked));
  // Signed, the codes 128 to 255 are below 32 too.
  const auto below = __builtin_bit_cast(Found<Build>, space);
  const auto last = __builtin_bit_cast(Found<Build>, all<Build>(127));
  masks.blank = mask<Build>([&](size_t part) { return (parts[part] == space) | (parts[part] == zero); });
  masks.unplain = mask<Build>([&](size_t part) {
    const auto signed_codes = __builtin_bit_cast(Found<Build>, parts[part]);
    return (signed_codes < below) | (signed_codes == last) | (parts[part] == quote);
  });
  masks.marked = mask<Build>([&](size_t part) { return parts[part] == marked; });
  masks.starts = starts<Build>(parts, *query.markers);
  // Stored mask by mask, as the caller reads them: one wide store of all four would make each
  // read of a part of it wait until the store has left. (Each stays in a register of its own.)
  __asm__("" : "+r"(masks.starts), "+r"(masks.blank), "+r"(masks.unplain), "+r"(masks.marked));
  return masks;
}

template <class Build>
PairMasks pair(const char* codes, const PairQuery& query) {
  PairMasks masks;
  const Lanes<Build> space = all<Build>(' ');
  const Lanes<Build> zero = all<Build>(0);
  const auto below = __builtin_bit_cast(Found<Build>, space);
  const auto last = __builtin_bit_cast(Found<Build>, all<Build>(127));
  const Lanes<Build> wanted[2] = {all<Build>(static_cast<uint8_t>(query.codes[0])),
                                  all<Build>(static_cast<uint8_t>(query.codes[1]))};
  const Lanes<Build> sets[2][2] = {{all<Build>(static_cast<uint8_t>(query.sets[0][0])),
                                    all<Build>(static_cast<uint8_t>(query.sets[0][1]))},
                                   {all<Build>(static_cast<uint8_t>(query.sets[1][0])),
                                    all<Build>(static_cast<uint8_t>(query.sets[1][1]))}};
  // Whether a code of the class or the sets stands, over every vector of both records.
  Found<Build> special{};
  Found<Build> in_set[2] = {};
  for (size_t r = 0; r < 2; ++r) {
    Lanes<Build> parts[kParts<Build>];
    load_record<Build>(codes + (64 * r), parts);
    for (size_t part = 0; part < kParts<Build>; ++part) {
      const auto signed_codes = __builtin_bit_cast(Found<Build>, parts[part]);
      special |= (signed_codes < below) | (signed_codes == last);
      for (size_t k = 0; k < 2; ++k) in_set[k] |= (parts[part] == sets[k][0]) | (parts[part] == sets[k][1]);
    }
    masks.blank[r] = mask<Build>([&](size_t part) { return (parts[part] == space) | (parts[part] == zero); });
    for (size_t k = 0; k < 2; ++k) {
      masks.codes[k][r] = mask<Build>([&](size_t part) { return parts[part] == wanted[k]; });
    }
  }
  masks.special = any<Build>(special);
  masks.sets[0] = any<Build>(in_set[0]);
  masks.sets[1] = any<Build>(in_set[1]);
  return masks;
}

// probe() for `kProbes` probes, one way.
template <class Build, size_t kProbes, bool kUp, bool kCommon>
size_t probe_of(const ProbeSet& set, const char* from, size_t turns, size_t most, ProbeHit* hits) {
  // The codes and their distances, held in registers through the turns.
  Lanes<Build> codes[kProbes][3];
  size_t at[kProbes][3];
  for (size_t k = 0; k < kProbes; ++k) {
    for (size_t j = 0; j < 3; ++j) {
      codes[k][j] = all<Build>(set.probes[k].codes[j]);
      at[k][j] = set.probes[k].at[j];
    }
  }
  const auto holding = [&](const char* part, size_t k) -> Found<Build> {
    return (load<Build>(part + at[k][0]) == codes[k][0]) & (load<Build>(part + at[k][1]) == codes[k][1]) &
           (load<Build>(part + at[k][2]) == codes[k][2]);
  };
  size_t count = 0;
  for (size_t n = 0; n < turns; ++n) {
    const size_t i = kUp ? n : turns - 1 - n;
    const char* turn = from + (i * 64);
    Found<Build> held[kProbes][kParts<Build>];
    if constexpr (kCommon) {
      // The hit is written in any case and counted only when it holds something.
      ProbeHit& hit = hits[count];
      hit.turn = i;
      uint64_t places = 0;
      for (size_t k = 0; k < kProbes; ++k) {
        hit.places[k] = mask<Build>([&](size_t part) { return holding(turn + (kWidth<Build> * part), k); });
        places |= hit.places[k];
      }
      count += static_cast<size_t>(places != 0);
      if (count == most) break;
      continue;
    }
    Found<Build> found{};
    for (size_t k = 0; k < kProbes; ++k) {
      for (size_t part = 0; part < kParts<Build>; ++part) {
        held[k][part] = holding(turn + (kWidth<Build> * part), k);
        found |= held[k][part];
      }
    }
    // Most turns hold nothing: one test of all their vectors together.
    if (!any<Build>(found)) continue;
    ProbeHit& hit = hits[count];
    hit.turn = i;
    for (size_t k = 0; k < kProbes; ++k)
      hit.places[k] = mask<Build>([&](size_t part) { return held[k][part]; });
    if (++count == most) break;
  }
  return count;
}

// probe() for `kProbes` probes.
template <class Build, size_t kProbes>
size_t probe_with(const ProbeSet& set, const char* from, size_t turns, Toward toward, HitRate rate,
                  size_t most, ProbeHit* hits) {
  const bool common = rate == HitRate::kCommon;
  if (toward == Toward::kUp) {
    return common ? probe_of<Build, kProbes, true, true>(set, from, turns, most, hits)
                  : probe_of<Build, kProbes, true, false>(set, from, turns, most, hits);
  }
  return common ? probe_of<Build, kProbes, false, true>(set, from, turns, most, hits)
                : probe_of<Build, kProbes, false, false>(set, from, turns, most, hits);
}

template <class Build>
size_t probe(const ProbeSet& set, const char* from, size_t turns, Toward toward, HitRate rate, size_t most,
             ProbeHit* hits) {
  switch (set.count) {
    case 1:
      return probe_with<Build, 1>(set, from, turns, toward, rate, most, hits);
    case 2:
      return probe_with<Build, 2>(set, from, turns, toward, rate, most, hits);
    case 3:
      return probe_with<Build, 3>(set, from, turns, toward, rate, most, hits);
    default:
      return probe_with<Build, 4>(set, from, turns, toward, rate, most, hits);
  }
}

// A word of the codes at `at`.
template <class Word>
inline Word word_at(const char* at) {
  Word word;
  __builtin_memcpy(&word, at, sizeof word);
  return word;
}

// Whether the `length` codes of `what` (two or more, its first and last known to stand) stand
// from `at` on: in words from its start and one that ends at its end, which may overlap them.
// The texts looked for are short, and most places whose first and last code stand hold them.
__attribute__((always_inline)) inline bool stands_at(const char* at, const char* what, size_t length) {
  if (length < 4) return length < 3 || at[1] == what[1];
  if (length <= 8) {
    const size_t back = length - 4;
    return word_at<uint32_t>(at) == word_at<uint32_t>(what) &&
           word_at<uint32_t>(at + back) == word_at<uint32_t>(what + back);
  }
  for (size_t i = 0; i + 8 < length; i += 8) {
    if (word_at<uint64_t>(at + i) != word_at<uint64_t>(what + i)) return false;
  }
  const size_t back = length - 8;
  return word_at<uint64_t>(at + back) == word_at<uint64_t>(what + back);
}

// Of the places whose masks `firsts` (one word per block) and `lasts` (the same, then as many
// words of no places) say the first and the last code of `what` stand, the first that holds it,
// counted from 1; 0 for none.
template <size_t kBlocks>
__attribute__((always_inline)) inline int first_holding(const char* codes, const uint64_t* firsts,
                                                        const uint64_t* lasts, std::string_view what) {
  const size_t shift = what.size() - 1;
  const size_t words_on = shift / 64;
  const size_t bits_on = shift % 64;
  for (size_t block = 0; block < kBlocks; ++block) {
    const size_t word = block + words_on;
    uint64_t ends = lasts[word] >> bits_on;
    if (bits_on != 0) ends |= lasts[word + 1] << (64 - bits_on);
    for (uint64_t places = firsts[block] & ends; places != 0; places &= places - 1) {
      const size_t place = (64 * block) + static_cast<size_t>(__builtin_ctzll(places));
      if (stands_at(codes + place, what.data(), what.size())) return static_cast<int>(place) + 1;
    }
  }
  return 0;
}

// The vectors of kBlocks times 64 codes.
template <class Build, size_t kBlocks>
using Blocks = Lanes<Build>[kBlocks][kParts<Build>];

// Loads the vectors of the kBlocks times 64 codes at `codes`; with kCopy they are copied to
// `copy_to` from those loads too.
template <class Build, size_t kBlocks, bool kCopy = false>
__attribute__((always_inline)) inline void load_blocks(const char* codes, Blocks<Build, kBlocks>& parts,
                                                       char* copy_to = nullptr) {
  for (size_t block = 0; block < kBlocks; ++block) {
    for (size_t part = 0; part < kParts<Build>; ++part) {
      const size_t at = (64 * block) + (kWidth<Build> * part);
      parts[block][part] = load<Build>(codes + at);
      if constexpr (kCopy) __builtin_memcpy(copy_to + at, &parts[block][part], sizeof parts[block][part]);
    }
  }
}

// text_position_in() for a number of blocks known when it is built, from the vectors of their
// codes. Where the first code of `what` stands and where its last one does are masks of each 64
// codes; a place that starts `what` has the last code `length - 1` places on, so the two masks,
// that of the last codes moved back by as many places, give the places to test. No code past the
// blocks is read.
template <class Build, size_t kBlocks>
__attribute__((always_inline)) inline int position_in(const char* codes, const Blocks<Build, kBlocks>& parts,
                                                      std::string_view what) {
  if (what.empty() || what.size() > 64 * kBlocks) return 0;
  const Lanes<Build> first = all<Build>(static_cast<uint8_t>(what.front()));
  const Lanes<Build> last = all<Build>(static_cast<uint8_t>(what.back()));
  uint64_t firsts[kBlocks];
  // Then words of no places, for the last codes moved back across the end.
  uint64_t lasts[2 * kBlocks] = {};
  for (size_t block = 0; block < kBlocks; ++block) {
    firsts[block] = mask<Build>([&](size_t part) { return parts[block][part] == first; });
    lasts[block] = mask<Build>([&](size_t part) { return parts[block][part] == last; });
  }
  return first_holding<kBlocks>(codes, firsts, lasts, what);
}

template <class Build>
int position(const char* codes, size_t blocks, const char* what, size_t length) {
  if (blocks == 1) {
    Blocks<Build, 1> parts;
    load_blocks<Build, 1>(codes, parts);
    return position_in<Build, 1>(codes, parts, {what, length});
  }
  Blocks<Build, 2> parts;
  load_blocks<Build, 2>(codes, parts);
  return position_in<Build, 2>(codes, parts, {what, length});
}

template <class Build>
int copy_position(const char* from, const char* what, size_t length, char* to) {
  Blocks<Build, 1> parts;
  load_blocks<Build, 1, true>(from, parts, to);
  return position_in<Build, 1>(from, parts, {what, length});
}

template <class Build>
void two_positions(const char* codes, const std::string_view* texts, int* found) {
  Blocks<Build, 1> parts;
  load_blocks<Build, 1>(codes, parts);
  found[0] = position_in<Build, 1>(codes, parts, texts[0]);
  found[1] = position_in<Build, 1>(codes, parts, texts[1]);
}

// The build of the byte tests of one tag.
template <class Build>
constexpr CodeMaskBuild build_of(const char* name) {
  return {name,        classes<Build>,  row<Build>,           record<Build>,
          pair<Build>, position<Build>, copy_position<Build>, two_positions<Build>,
          probe<Build>};
}

}  // namespace callview::mask_kernels
