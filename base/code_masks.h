#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace callview {

// The byte tests of the program, 64 character codes at a time: a mask has bit i set for code i.
// Every look at the codes of a record, a row or a block goes through here. Written once, built
// twice (for every processor, and with AVX2 for those that have it); the build is chosen once,
// when the program first looks (code_masks()). The fields the builds read are plain arrays:
// nothing of them is shared code that one build could lend the other.

// Markers whose starts a look finds: where the first two codes of one of them stand. Made from
// the markers' texts (at most kMostMarkers, each of two codes or more), by marker_starts().
struct MarkerStarts {
  static constexpr size_t kMostMarkers = 8;
  // Bit k stands for marker k. Each code by its low and its high half: a code is marker k's first
  // when both of its halves' entries have bit k (one code per bit, so the halves tell it exactly).
  uint8_t first_low[16] = {};
  uint8_t first_high[16] = {};
  uint8_t second_low[16] = {};
  uint8_t second_high[16] = {};
  // The same, marker by marker.
  uint8_t firsts[kMostMarkers] = {};
  uint8_t seconds[kMostMarkers] = {};
  size_t count = 0;
};

// The starts of these markers; a marker of fewer than two codes, or one past kMostMarkers, is
// left out.
constexpr MarkerStarts marker_starts(std::span<const std::string_view> markers) {
  MarkerStarts starts;
  for (const std::string_view marker : markers) {
    if (marker.size() < 2 || starts.count == MarkerStarts::kMostMarkers) continue;
    const auto bit = static_cast<uint8_t>(1U << starts.count);
    const auto first = static_cast<uint8_t>(marker[0]);
    const auto second = static_cast<uint8_t>(marker[1]);
    starts.first_low[first & 15U] |= bit;
    starts.first_high[first >> 4U] |= bit;
    starts.second_low[second & 15U] |= bit;
    starts.second_high[second >> 4U] |= bit;
    starts.firsts[starts.count] = first;
    starts.seconds[starts.count] = second;
    ++starts.count;
  }
  return starts;
}

// The masks of 64 codes that every look takes.
struct ClassMasks {
  uint64_t blank = 0;    // code 32 or code 0
  uint64_t special = 0;  // a code that is not its own glyph: below 32 or above 126
};

// What a row of any size (its codes shown as their glyphs) needs: one past its last code that is
// not blank (0 for none), and whether every code before that stands for itself (32 to 126).
struct RowLook {
  size_t end = 0;
  bool plain = true;
};

// What the look at a record asks of its 64 codes beside the blanks: where one of `markers`
// starts, where a code stands that is not its own glyph or is `quote`, and where `marked` stands.
struct RecordQuery {
  const MarkerStarts* markers = nullptr;
  char quote = 0;
  char marked = 0;
};
struct RecordMasks {
  uint64_t starts = 0;   // where a marker starts; a start at code 63 would need code 64: none
  uint64_t blank = 0;    // code 32 or code 0
  uint64_t unplain = 0;  // a special code, or the quote
  uint64_t marked = 0;   // the marked code
};

// What the look at a pair of records (128 codes) asks: where each of two codes stands, and
// whether some code of each of two sets of two stands.
struct PairQuery {
  char codes[2] = {};
  char sets[2][2] = {};
};
struct PairMasks {
  uint64_t blank[2] = {};     // of each record
  uint64_t codes[2][2] = {};  // where code k stands in record r: codes[k][r]
  bool special = false;       // some code is special
  bool sets[2] = {};          // some code of set k stands
};

// Three codes at three distances (below 64) from a place: the place holds the probe when each
// code stands its distance from it.
struct Probe {
  uint8_t codes[3] = {};
  uint8_t at[3] = {};
};
struct ProbeSet {
  static constexpr size_t kMostProbes = 4;
  Probe probes[kMostProbes];
  size_t count = 0;  // 1 to kMostProbes
};

// A turn of 64 places in which some place holds a probe: which turn, counted from the first, and
// for each probe the places that hold it.
struct ProbeHit {
  size_t turn = 0;
  uint64_t places[ProbeSet::kMostProbes] = {};
};

// Which way a look over turns goes: from the lowest turn up, or from the highest down.
enum class Toward { kUp, kDown };
// How many turns a look expects to hold a probe: few (each turn is tested once before its masks
// are taken) or many (the masks of every turn are taken, without a jump on what they hold).
enum class HitRate { kRare, kCommon };

// One build of the byte tests.
struct CodeMaskBuild {
  const char* name = "";
  // The blanks and special codes of the 64 codes at `codes`, which reads nothing past them.
  ClassMasks (*classes)(const char* codes) = nullptr;
  // The look at the `size` codes at `codes` as a row, which reads nothing past them.
  RowLook (*row)(const char* codes, size_t size) = nullptr;
  // The masks of a record, the 64 codes at `codes`, for `query` (whose markers are given).
  RecordMasks (*record)(const char* codes, const RecordQuery& query) = nullptr;
  // The masks of a pair of records, the 128 codes at `codes`, for `query`.
  PairMasks (*pair)(const char* codes, const PairQuery& query) = nullptr;
  // text_position_in() of this build, for the `size` codes at `what`.
  int (*position)(const char* codes, size_t blocks, const char* what, size_t size) = nullptr;
  // position() of one record, the 64 codes at `from`, which it copies to `to` as it reads them.
  int (*copy_position)(const char* from, const char* what, size_t size, char* to) = nullptr;
  // position() of two texts in one record, the 64 codes at `codes`: found[k] for texts[k].
  void (*two_positions)(const char* codes, const std::string_view* texts, int* found) = nullptr;
  // Of the `turns` turns of 64 places from `from` on, in the way `toward`, those in which a place
  // holds a probe of `set`, up to `most` of them: each with, for each probe, the places of the
  // turn that hold it. How many there are in `hits`; fewer than `most` when the look reached the
  // last turn. A turn reads the 64 bytes plus the farthest distance of a probe from its start on.
  // The answer is the same at either rate; only the time differs.
  size_t (*probe)(const ProbeSet& set, const char* from, size_t turns, Toward toward, HitRate rate,
                  size_t most, ProbeHit* hits) = nullptr;
};

// The build for every processor.
const CodeMaskBuild& portable_code_masks();
// The AVX2 build, where it is built and the processor has AVX2; null elsewhere.
const CodeMaskBuild* avx2_code_masks();
// The build the program uses, chosen the first time it is asked for: the AVX2 one where there is
// one. A build configured with CALLVIEW_PORTABLE_SIMD has the portable one only.
inline const CodeMaskBuild& code_masks() {
  static const CodeMaskBuild* const chosen = [] {
    const CodeMaskBuild* avx2 = avx2_code_masks();
    return avx2 != nullptr ? avx2 : &portable_code_masks();
  }();
  return *chosen;
}

// Places in a mask: the bits of the places below `n`; one past the highest place set (0 for
// none); the lowest place set (64 for none).
constexpr uint64_t places_below(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
inline size_t past_highest_place(uint64_t places) {
  return places == 0 ? 0 : 64 - static_cast<size_t>(__builtin_clzll(places));
}
inline size_t lowest_place(uint64_t places) {
  return places == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(places));
}

// The position, counted from 1, of the first occurrence of `what` (one code or more) in the
// `blocks` (1 or 2) times 64 codes at `codes`; 0 when it does not occur.
inline int text_position_in(const CodeMaskBuild& build, const char* codes, size_t blocks,
                            std::string_view what) {
  return build.position(codes, blocks, what.data(), what.size());
}
inline int text_position_in(const char* codes, size_t blocks, std::string_view what) {
  return text_position_in(code_masks(), codes, blocks, what);
}
// The same in the 64 codes at `from`, copied to `to` (64 codes) by the same reads.
inline int copied_text_position(const CodeMaskBuild& build, const char* from, char* to,
                                std::string_view what) {
  return build.copy_position(from, what.data(), what.size(), to);
}
// text_position_in() of each of two texts in the 64 codes at `codes`, from the same reads.
struct TwoPositions {
  int first = 0;
  int second = 0;
};
inline TwoPositions text_positions_in(const CodeMaskBuild& build, const char* codes, std::string_view first,
                                      std::string_view second) {
  const std::string_view texts[2] = {first, second};
  int found[2];
  build.two_positions(codes, texts, found);
  return {found[0], found[1]};
}

}  // namespace callview
