#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/code_masks.h"
#include "callers/record.h"

namespace callview {

// What a row needs of a record, found in one look at its 64 codes. In two words, as the look
// returns it in two registers: a copy through memory, stored field by field and read back whole,
// would wait for the stores.
struct RecordLook {
  uint64_t blank = 0;  // bit i is set where code i is blank
  RecordKind kind = RecordKind::kOther;
  uint8_t marker = 0;  // where the first marker of the kind starts
  uint8_t end = 0;     // how many codes are left without the blanks at the end
  // Every code before `end` is its own glyph (32 to 126) and none is a quote.
  bool plain = false;
  // Some code before `end` is the `special` character of the look.
  bool special = false;
};
static_assert(sizeof(RecordLook) == 16);
// The look at a record of 64 codes (a shorter text as if followed by code 0); `special` is a
// character that the row writes differently, beside the quote.
RecordLook look_at_record(std::string_view record, char special);
// look_at_codes() as a function to call, for a loop that does not take it in.
using RecordLookFunction = RecordLook (*)(const char* codes, char special);
RecordLookFunction record_look();

// The parts of the look, here so that the row step of every format takes it in whole, with no
// call between the copy of a record and the look at it.
namespace record_looks {

// The kind whose marker starts with `c`; kOther for none. From a table: no jump depends on `c`.
inline RecordKind kind_starting_with(char c) {
  static constexpr auto kKinds = [] {
    std::array<RecordKind, 256> kinds{};
    kinds.fill(RecordKind::kOther);
    for (const KindMarker& k : kKindMarkers) kinds[static_cast<uint8_t>(k.marker[0])] = k.kind;
    return kinds;
  }();
  return kKinds[static_cast<uint8_t>(c)];
}

// The places of a record's codes, one bit each: where the first two characters of a marker
// stand, where a blank stands, where a code stands that is not its own glyph or is a quote, and
// where `special` stands.
struct Places {
  uint64_t starts = 0;
  uint64_t blank = 0;
  uint64_t unplain = 0;
  uint64_t special = 0;
};

// Where the markers of the kinds start, bit k for kind k (the kinds stand in their own order).
static_assert([] {
  for (size_t k = 0; k < kKindMarkers.size(); ++k) {
    if (kKindMarkers[k].kind != static_cast<RecordKind>(k)) return false;
  }
  return true;
}());
inline constexpr MarkerStarts kKindStarts = [] {
  std::array<std::string_view, kKindMarkers.size()> markers{};
  for (size_t k = 0; k < kKindMarkers.size(); ++k) markers[k] = kKindMarkers[k].marker;
  return marker_starts(markers);
}();

// Whether the marker of `kind` stands at place `i` of the 64 codes.
inline bool marker_at(const char* codes, size_t i, RecordKind kind) {
  // The markers as two words each, with the bits of their codes, indexed by kind: one compare
  // for any kind, with no jump that depends on it.
  struct Words {
    std::array<uint64_t, 2> codes{};
    std::array<uint64_t, 2> bits{};
    size_t size = kRecordLength + 1;  // no other kind stands anywhere
  };
  static constexpr auto kWords = [] {
    std::array<Words, kRecordKinds> words{};
    for (size_t k = 0; k < kKindMarkers.size(); ++k) {
      const std::string_view marker = kKindMarkers[k].marker;
      for (size_t c = 0; c < marker.size(); ++c) {
        words[k].codes[c / 8] |= uint64_t{static_cast<uint8_t>(marker[c])} << (8 * (c % 8));
        words[k].bits[c / 8] |= uint64_t{0xFF} << (8 * (c % 8));
      }
      words[k].size = marker.size();
    }
    return words;
  }();
  static_assert(marker::kUpload.size() <= 16 && marker::kDownload.size() <= 16 &&
                marker::kKilledMessage.size() <= 16);
  static_assert(std::endian::native == std::endian::little);
  const Words& marker = kWords[static_cast<size_t>(kind)];
  if (i + marker.size > kRecordLength) return false;
  // The 16 codes from `i` on, as two words; near the end of the record, the last 16 codes moved
  // down to `i` (the marker fits, so the codes it takes are there).
  uint64_t low = 0;
  uint64_t high = 0;
  if (i + 16 <= kRecordLength) {
    std::memcpy(&low, codes + i, sizeof low);
    std::memcpy(&high, codes + i + sizeof low, sizeof high);
  } else {
    unsigned __int128 here = 0;
    std::memcpy(&here, codes + kRecordLength - 16, sizeof here);
    here >>= 8 * (i - (kRecordLength - 16));
    low = static_cast<uint64_t>(here);
    high = static_cast<uint64_t>(here >> 64);
  }
  return (((low ^ marker.codes[0]) & marker.bits[0]) | ((high ^ marker.codes[1]) & marker.bits[1])) == 0;
}

// The look at 64 codes with these places.
__attribute__((always_inline)) inline RecordLook look_from(const char* codes, const Places& places) {
  RecordLook look;
  // The markers that start there, the first of each kind; the first kind counts.
  for (uint64_t at = places.starts; at != 0; at &= at - 1) {
    const auto i = static_cast<size_t>(__builtin_ctzll(at));
    const RecordKind kind = kind_starting_with(codes[i]);
    if (kind < look.kind && marker_at(codes, i, kind)) {
      look.kind = kind;
      look.marker = static_cast<uint8_t>(i);
    }
  }
  look.blank = places.blank;
  look.end = static_cast<uint8_t>(past_highest_place(~places.blank));
  look.plain = (places.unplain & places_below(look.end)) == 0;
  look.special = (places.special & places_below(look.end)) != 0;
  return look;
}

}  // namespace record_looks

// The look at a record of exactly 64 codes.
__attribute__((always_inline)) inline RecordLook look_at_codes(const char* codes, char special) {
  using record_looks::kKindStarts;
  using record_looks::look_from;
  RecordQuery query;
  query.markers = &kKindStarts;
  query.quote = '"';
  query.marked = special;
  const RecordMasks masks = code_masks().record(codes, query);
  return look_from(codes, {masks.starts, masks.blank, masks.unplain, masks.marked});
}

}  // namespace callview
