#include "reports/calls.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/glyphs.h"
#include "callers/record.h"
#include "callers/record_reader.h"
#include "listings/listings.h"

namespace callview {

namespace {

// Where the fields of a call summary line stand: name, date, time, length and baud.
struct Field {
  size_t at;
  size_t width;
};
constexpr std::array<Field, 5> kSummaryFields = {{{0, 30}, {30, 8}, {40, 8}, {50, 9}, {61, 15}}};

bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

int number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

bool valid_day(int year, int month, int day) {
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[static_cast<size_t>(month - 1)]) return false;
  if (month != 2 || day <= 28) return true;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The kind whose marker starts with `c`; kOther for none. From a table: no jump depends on `c`.
RecordKind kind_starting_with(char c) {
  static constexpr auto kKinds = [] {
    std::array<RecordKind, 256> kinds{};
    kinds.fill(RecordKind::kOther);
    kinds[static_cast<uint8_t>(marker::kLogin[0])] = RecordKind::kLogin;
    kinds[static_cast<uint8_t>(marker::kUpload[0])] = RecordKind::kUpload;
    kinds[static_cast<uint8_t>(marker::kDownload[0])] = RecordKind::kDownload;
    kinds[static_cast<uint8_t>(marker::kKilledMessage[0])] = RecordKind::kKilled;
    kinds[static_cast<uint8_t>(marker::kBrace[0])] = RecordKind::kBrace;
    return kinds;
  }();
  return kKinds[static_cast<uint8_t>(c)];
}

// The bits of the places below `n`.
constexpr uint64_t below(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
// One past the highest place set; 0 for none.
size_t past_highest(uint64_t places) {
  return places == 0 ? 0 : 64 - static_cast<size_t>(__builtin_clzll(places));
}
// The lowest place set; 64 for none.
size_t lowest(uint64_t places) { return places == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(places)); }

// The places of a record's codes, one bit each: where the first two characters of a marker
// stand, where a blank stands, where a code stands that is not its own glyph or is a quote, and
// where `special` stands.
struct Places {
  uint64_t starts = 0;
  uint64_t blank = 0;
  uint64_t unplain = 0;
  uint64_t special = 0;
};

Places places_portable(const char* codes, char special) {
  Places places;
#if defined(__SSE2__)
  // The record in four lanes, each beside the one that follows it for the second characters.
  const auto lane = [codes](size_t part) {
    return part < 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + (16 * part)))
                    : _mm_setzero_si128();
  };
  const auto is = [](__m128i lane, char c) { return _mm_cmpeq_epi8(lane, _mm_set1_epi8(c)); };
  const auto both = [](__m128i a, __m128i b) { return _mm_and_si128(a, b); };
  const auto either = [](__m128i a, __m128i b) { return _mm_or_si128(a, b); };
  for (size_t part = 0; part < 4; ++part) {
    const __m128i here = lane(part);
    const __m128i next = either(_mm_srli_si128(here, 1), _mm_slli_si128(lane(part + 1), 15));
    const __m128i starts =
        either(either(either(both(is(here, 'o'), is(next, 'n')), both(is(here, '>'), is(next, '>'))),
                      either(both(is(here, 'D'), is(next, 'o')), both(is(here, 'K'), is(next, 'i')))),
               both(is(here, '}'), is(next, ' ')));
    const __m128i blanks = either(is(here, ' '), is(here, 0));
    // Signed, the codes 128 to 255 are below 32 too.
    const __m128i unplain =
        either(either(_mm_cmplt_epi8(here, _mm_set1_epi8(' ')), is(here, 127)), is(here, '"'));
    const auto bits = [part](__m128i found) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(found)) & 0xFFFF) << (16 * part);
    };
    places.starts |= bits(starts);
    places.blank |= bits(blanks);
    places.unplain |= bits(unplain);
    places.special |= bits(is(here, special));
  }
#else
  for (size_t i = 0; i < kRecordLength; ++i) {
    const char c = codes[i];
    const char next = i + 1 < kRecordLength ? codes[i + 1] : '\0';
    const bool starts = (c == 'o' && next == 'n') || (c == '>' && next == '>') || (c == 'D' && next == 'o') ||
                        (c == 'K' && next == 'i') || (c == '}' && next == ' ');
    places.starts |= static_cast<uint64_t>(starts) << i;
    places.blank |= static_cast<uint64_t>(is_blank(static_cast<uint8_t>(c))) << i;
    const bool unplain = c < ' ' || c > '~' || c == '"';
    places.unplain |= static_cast<uint64_t>(unplain) << i;
    places.special |= static_cast<uint64_t>(c == special) << i;
  }
#endif
  return places;
}

// What a call needs of a pair of records: where the blanks stand, whether some code is not
// plain ASCII (its own glyph), and whether some code is a quote or a backslash.
struct PairLook {
  unsigned __int128 blank = 0;
  bool outside = false;
  bool escaped = false;  // some code is a quote or a backslash
  bool commas = false;   // some code is a quote or a comma
  int baud = 0;          // where the first " BAUD" starts, counted from 1; 0 for none
};

// Where the first " BAUD" of the pair `codes` starts, counted from 1, 0 for none; `spaces` and
// `bees` have a bit set where a code of the pair is a space or a 'B', a word for each record.
int baud_place(const char* codes, const std::array<uint64_t, 2>& spaces,
               const std::array<uint64_t, 2>& bees) {
  constexpr std::string_view kBaud = " BAUD";
  for (size_t word = 0; word < 2; ++word) {
    // A space with a 'B' after it, the 'B' perhaps the first code of the record below.
    const uint64_t next = word == 0 ? bees[1] << 63 : 0;
    for (uint64_t at = spaces[word] & ((bees[word] >> 1) | next); at != 0; at &= at - 1) {
      const size_t i = (64 * word) + static_cast<size_t>(__builtin_ctzll(at));
      if (i + kBaud.size() <= size_t{2} * kRecordLength &&
          std::memcmp(codes + i, kBaud.data(), kBaud.size()) == 0) {
        return static_cast<int>(i) + 1;
      }
    }
  }
  return 0;
}

#if defined(__x86_64__)
#define CALLVIEW_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Sixteen entries, in both halves of a lane.
CALLVIEW_AVX2 __m256i table_of(const std::array<char, 16>& entries) {
  __m128i half{};
  std::memcpy(&half, entries.data(), sizeof half);
  return _mm256_broadcastsi128_si256(half);
}

CALLVIEW_AVX2 __m256i is(__m256i lane, char c) { return _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(c)); }

// A bit for each marker whose first (or, with `tables` of the seconds, second) character the
// code is: its low and high halves each through a table of 16 entries.
CALLVIEW_AVX2 __m256i sorted(__m256i lane, __m256i low_table, __m256i high_table) {
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(lane, halves);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(lane, 4), halves);
  return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
}

// The places of one lane of 32 codes, at bit `shift` on, with `next` the bits of the seconds
// one place on.
CALLVIEW_AVX2 void add_places(__m256i here, __m256i firsts, __m256i next, char special, int shift,
                              Places& places) {
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(firsts, next), _mm256_setzero_si256());
  const __m256i blanks = _mm256_or_si256(is(here, ' '), is(here, 0));
  // Signed, the codes 128 to 255 are below 32 too.
  const __m256i unplain = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(' '), here), is(here, 127)), is(here, '"'));
  const auto bits = [](int mask) { return uint64_t{static_cast<uint32_t>(mask)}; };
  places.starts |= bits(~_mm256_movemask_epi8(none)) << shift;
  places.blank |= bits(_mm256_movemask_epi8(blanks)) << shift;
  places.unplain |= bits(_mm256_movemask_epi8(unplain)) << shift;
  places.special |= bits(_mm256_movemask_epi8(is(here, special))) << shift;
}

// The same in two lanes of 32 codes, each code sorted by its two halves through two tables.
__attribute__((target("avx2"), always_inline)) inline Places places_avx2(const char* codes, char special) {
  // The bits of the kinds: login 1, upload 2, download 4, killed 8, brace 16; the firsts 'o',
  // '>', 'D', 'K' and '}', the seconds 'n', '>', 'o', 'i' and ' ', by low and high half.
  const __m256i first_low = table_of({0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 8, 0, 16, 2, 1});
  const __m256i first_high = table_of({0, 0, 0, 2, 4 | 8, 0, 1, 16, 0, 0, 0, 0, 0, 0, 0, 0});
  const __m256i second_low = table_of({16, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1 | 2, 4});
  const __m256i second_high = table_of({0, 0, 16, 2, 0, 0, 1 | 4 | 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Loaded in halves of 16, as a record is mostly copied just before: each half then comes
  // straight from the store that wrote it.
  const auto half = [codes](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + at));
  };
  const __m256i front = _mm256_set_m128i(half(16), half(0));
  const __m256i back = _mm256_set_m128i(half(48), half(32));
  const __m256i seconds_front = sorted(front, second_low, second_high);
  const __m256i seconds_back = sorted(back, second_low, second_high);
  // The seconds one place on: the front lane takes the first of the back one, the back lane a
  // code that is none.
  const __m256i next_front =
      _mm256_alignr_epi8(_mm256_permute2x128_si256(seconds_front, seconds_back, 0x21), seconds_front, 1);
  const __m256i next_back =
      _mm256_alignr_epi8(_mm256_permute2x128_si256(seconds_back, seconds_back, 0x81), seconds_back, 1);
  Places places;
  add_places(front, sorted(front, first_low, first_high), next_front, special, 0, places);
  add_places(back, sorted(back, first_low, first_high), next_back, special, 32, places);
  return places;
}
// A bit for each code of the lane that was found.
CALLVIEW_AVX2 uint64_t bits_of(__m256i found) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(found))};
}

// The look at a pair in four lanes of 32 codes.
__attribute__((target("avx2"))) PairLook look_at_pair_avx2(const char* codes) {
  PairLook look;
  __m256i outside = _mm256_setzero_si256();
  __m256i escaped = _mm256_setzero_si256();
  __m256i commas = _mm256_setzero_si256();
  std::array<uint64_t, 2> words{};  // the blanks of each record
  std::array<uint64_t, 2> spaces{};
  std::array<uint64_t, 2> bees{};
  for (size_t part = 0; part < 4; ++part) {
    // In halves of 16, as the pair was copied just before.
    const char* at = codes + (32 * part);
    const __m256i lane = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    // Signed, the codes 128 to 255 are below 32 too.
    outside = _mm256_or_si256(outside,
                              _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(' '), lane), is(lane, 127)));
    const __m256i quote = is(lane, '"');
    escaped = _mm256_or_si256(escaped, _mm256_or_si256(quote, is(lane, '\\')));
    commas = _mm256_or_si256(commas, _mm256_or_si256(quote, is(lane, ',')));
    const __m256i space = is(lane, ' ');
    const auto shift = static_cast<unsigned>(32 * (part % 2));
    words[part / 2] |= bits_of(_mm256_or_si256(space, is(lane, 0))) << shift;
    spaces[part / 2] |= bits_of(space) << shift;
    bees[part / 2] |= bits_of(is(lane, 'B')) << shift;
  }
  look.blank = (static_cast<unsigned __int128>(words[1]) << 64) | words[0];
  look.outside = _mm256_testz_si256(outside, outside) == 0;
  look.escaped = _mm256_testz_si256(escaped, escaped) == 0;
  look.commas = _mm256_testz_si256(commas, commas) == 0;
  look.baud = baud_place(codes, spaces, bees);
  return look;
}
#undef CALLVIEW_AVX2
#endif

// Whether the marker of `kind` stands at place `i` of the 64 codes.
bool marker_at(const char* codes, size_t i, RecordKind kind) {
#if defined(__SSE2__)
  // The markers in lanes of 16 codes, each with the bits of its codes, indexed by kind: one
  // compare for any kind, with no jump that depends on it.
  struct Lane {
    std::array<char, 16> codes{};
    uint32_t bits = 0;
    size_t size = 0;
  };
  static constexpr auto kLanes = [] {
    std::array<Lane, 6> lanes{};
    const std::array<std::string_view, 5> markers = {marker::kLogin, marker::kUpload, marker::kDownload,
                                                     marker::kKilledMessage, marker::kBrace};
    for (size_t k = 0; k < markers.size(); ++k) {
      for (size_t c = 0; c < markers[k].size(); ++c) lanes[k].codes[c] = markers[k][c];
      lanes[k].bits = (uint32_t{1} << markers[k].size()) - 1;
      lanes[k].size = markers[k].size();
    }
    lanes[5].size = kRecordLength + 1;  // no other kind stands anywhere
    return lanes;
  }();
  static_assert(marker::kUpload.size() <= 16 && marker::kDownload.size() <= 16 &&
                marker::kKilledMessage.size() <= 16);
  const Lane& lane = kLanes[static_cast<size_t>(kind)];
  if (i + lane.size > kRecordLength) return false;
  if (i + 16 > kRecordLength) {
    return std::memcmp(codes + i, lane.codes.data(), lane.size) == 0;
  }
  __m128i wanted{};
  std::memcpy(&wanted, lane.codes.data(), sizeof wanted);
  const auto same = static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)), wanted)));
  return (same & lane.bits) == lane.bits;
#else
  // Each compare of a constant size is a few instructions.
  const auto holds = [&](std::string_view text) {
    return i + text.size() <= kRecordLength && std::memcmp(codes + i, text.data(), text.size()) == 0;
  };
  switch (kind) {
    case RecordKind::kLogin:
      return holds(marker::kLogin);
    case RecordKind::kUpload:
      return holds(marker::kUpload);
    case RecordKind::kDownload:
      return holds(marker::kDownload);
    case RecordKind::kKilled:
      return holds(marker::kKilledMessage);
    case RecordKind::kBrace:
      return holds(marker::kBrace);
    case RecordKind::kOther:
      break;
  }
  return false;
#endif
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
      look.marker = i;
    }
  }
  look.blank = places.blank;
  look.end = past_highest(~places.blank);
  look.plain = (places.unplain & below(look.end)) == 0;
  look.special = (places.special & below(look.end)) != 0;
  return look;
}

RecordLook look_portable(const char* codes, char special) {
  return look_from(codes, places_portable(codes, special));
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) RecordLook look_avx2(const char* codes, char special) {
  return look_from(codes, places_avx2(codes, special));
}

// The build of the look for this processor, chosen once.
RecordLookFunction best_look() {
  static const RecordLookFunction best = __builtin_cpu_supports("avx2") ? look_avx2 : look_portable;
  return best;
}
#else
RecordLookFunction best_look() { return look_portable; }
#endif
RecordLook look_at_codes(const char* codes, char special) { return best_look()(codes, special); }

PairLook look_at_pair(const char* codes) {
  PairLook look;
#if defined(__SSE2__)
  __m128i outside = _mm_setzero_si128();
  __m128i escaped = _mm_setzero_si128();
  __m128i commas = _mm_setzero_si128();
  std::array<uint64_t, 2> words{};  // the blanks of each record
  std::array<uint64_t, 2> spaces{};
  std::array<uint64_t, 2> bees{};
  const auto is = [](__m128i lane, char c) { return _mm_cmpeq_epi8(lane, _mm_set1_epi8(c)); };
  for (size_t part = 0; part < 2 * kRecordLength / 16; ++part) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + (16 * part)));
    // Signed, the codes 128 to 255 are below 32 too.
    outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmplt_epi8(lane, _mm_set1_epi8(' ')), is(lane, 127)));
    const __m128i quote = is(lane, '"');
    escaped = _mm_or_si128(escaped, _mm_or_si128(quote, is(lane, '\\')));
    commas = _mm_or_si128(commas, _mm_or_si128(quote, is(lane, ',')));
    const __m128i space = is(lane, ' ');
    const auto bits = [](__m128i found) { return static_cast<uint64_t>(_mm_movemask_epi8(found)); };
    const auto shift = static_cast<unsigned>(16 * (part % 4));
    words[part / 4] |= bits(_mm_or_si128(space, is(lane, 0))) << shift;
    spaces[part / 4] |= bits(space) << shift;
    bees[part / 4] |= bits(is(lane, 'B')) << shift;
  }
  look.blank = (static_cast<unsigned __int128>(words[1]) << 64) | words[0];
  look.outside = _mm_movemask_epi8(outside) != 0;
  look.escaped = _mm_movemask_epi8(escaped) != 0;
  look.commas = _mm_movemask_epi8(commas) != 0;
  look.baud = baud_place(codes, spaces, bees);
#else
  for (size_t i = 0; i < 2 * kRecordLength; ++i) {
    const char c = codes[i];
    look.blank |= static_cast<unsigned __int128>(is_blank(static_cast<uint8_t>(c))) << i;
    look.outside = look.outside || c < ' ' || c > '~';
    look.escaped = look.escaped || c == '"' || c == '\\';
    look.commas = look.commas || c == '"' || c == ',';
  }
  look.baud = text_position({codes, size_t{2} * kRecordLength}, " BAUD");
#endif
  return look;
}

}  // namespace

size_t put_iso_date(std::string_view mm_dd_yy, char* out) {
  if (mm_dd_yy.size() != 8) return 0;
  // The eight codes as one word, the first at the lowest byte: each digit's high half is 3 and
  // its low half below 10 (adding 6 keeps it below 16), each dash as it is.
  uint64_t word = 0;
  std::memcpy(&word, mm_dd_yy.data(), sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr uint64_t kDigits = 0xFFFF00FFFF00FFFF;
  constexpr uint64_t kHighs = 0xF0F0F0F0F0F0F0F0;
  constexpr uint64_t kLows = 0x0F0F0F0F0F0F0F0F;
  const bool shaped = (word & ~kDigits) == 0x00002D00002D0000 &&
                      (word & kHighs & kDigits) == 0x3030003030003030 &&
                      (((word & kLows) + 0x0606060606060606) & kHighs & kDigits) == 0;
  if (!shaped) return 0;
  const auto digit = [word](size_t i) { return static_cast<int>((word >> (8 * i)) & 0x0F); };
  const int yy = (digit(6) * 10) + digit(7);
  const bool last_century = yy >= 70;
  if (!valid_day(yy + (last_century ? 1900 : 2000), (digit(0) * 10) + digit(1), (digit(3) * 10) + digit(4))) {
    return 0;
  }
  const std::string_view date = mm_dd_yy;
  const std::array<char, 10> iso = {last_century ? '1' : '2',
                                    last_century ? '9' : '0',
                                    date[6],
                                    date[7],
                                    '-',
                                    date[0],
                                    date[1],
                                    '-',
                                    date[3],
                                    date[4]};
  std::memcpy(out, iso.data(), iso.size());
  return iso.size();
}

std::string iso_date_of(std::string_view mm_dd_yy) {
  std::array<char, 10> iso{};
  return {iso.data(), put_iso_date(mm_dd_yy, iso.data())};
}

bool is_iso_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  const std::string_view yyyy = date.substr(0, 4);
  const std::string_view mm = date.substr(5, 2);
  const std::string_view dd = date.substr(8, 2);
  return digits(yyyy) && digits(mm) && digits(dd) && number(yyyy) >= 1 &&
         valid_day(number(yyyy), number(mm), number(dd));
}

std::optional<int64_t> seconds_of(std::string_view length) {
  // Hours of digits, then ":MM:SS": the first colon is the one six from the end.
  const size_t size = length.size();
  if (size < 7 || length[size - 6] != ':' || length[size - 3] != ':') return {};
  // More digits of hours than a 64-bit count of seconds can hold is no length.
  if (size - 6 > 12) return {};
  const auto digit = [&](size_t i) { return static_cast<unsigned>(length[i] - '0'); };
  const std::array<unsigned, 4> mmss = {digit(size - 5), digit(size - 4), digit(size - 2), digit(size - 1)};
  if (std::any_of(mmss.begin(), mmss.end(), [](unsigned d) { return d > 9; })) return {};
  if (mmss[0] > 5 || mmss[2] > 5) return {};
  int64_t h = 0;
  for (size_t i = 0; i + 6 < size; ++i) {
    if (digit(i) > 9) return {};
    h = (h * 10) + digit(i);
  }
  const int64_t minutes = (int64_t{mmss[0]} * 10) + mmss[1];
  const int64_t seconds = (int64_t{mmss[2]} * 10) + mmss[3];
  return (h * 3600) + (minutes * 60) + seconds;
}

RecordLookFunction record_look() { return best_look(); }

namespace {
// The first of the places `at` (where the first two characters of the login marker stand) that
// starts the whole marker in the 64 codes; 64 for none.
size_t login_at(const char* codes, uint64_t at) {
  for (; at != 0; at &= at - 1) {
    const auto i = static_cast<size_t>(__builtin_ctzll(at));
    if (i + marker::kLogin.size() > kRecordLength) break;
    if (std::memcmp(codes + i, marker::kLogin.data(), marker::kLogin.size()) == 0) return i;
  }
  return kRecordLength;
}
}  // namespace

size_t copy_finding_login(std::string_view record, char* to) {
#if defined(__SSE2__)
  if (record.size() == kRecordLength) {
    // In lanes of 16 codes, as the record was stored: each lane copied, and where the first two
    // characters of the marker stand noted.
    uint64_t firsts = 0;
    uint64_t seconds = 0;
#pragma GCC unroll 4
    for (size_t part = 0; part < 4; ++part) {
      const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + (16 * part)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (16 * part)), lane);
      const auto bits = [&](char c) {
        return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, _mm_set1_epi8(c))))}
               << (16 * part);
      };
      firsts |= bits(marker::kLogin[0]);
      seconds |= bits(marker::kLogin[1]);
    }
    const uint64_t at = firsts & (seconds >> 1);
    return at == 0 ? kRecordLength : login_at(record.data(), at);
  }
#endif
  const std::string_view codes = record.substr(0, kRecordLength);
  std::memset(to, 0, kRecordLength);
  std::memcpy(to, codes.data(), codes.size());
  const size_t at = codes.find(marker::kLogin);
  return at == std::string_view::npos ? kRecordLength : at;
}

RecordLook look_at_record(std::string_view record, char special) {
  if (record.size() == kRecordLength) return look_at_codes(record.data(), special);
  std::array<char, kRecordLength> padded{};
  std::memcpy(padded.data(), record.data(), std::min<size_t>(record.size(), kRecordLength));
  return look_at_codes(padded.data(), special);
}

__attribute__((always_inline)) inline std::string_view CallTracker::trimmed(std::string_view codes) const {
  if (codes.empty()) return {};
  // The blanks of the field, from those of the pair: the field is narrower than a word.
  const auto at = static_cast<size_t>(codes.data() - pair_.data());
  const uint64_t filled = ~static_cast<uint64_t>(pair_blank_ >> at) & below(codes.size());
  const size_t from = std::min(lowest(filled), codes.size());
  const size_t to = past_highest(filled);
  return {codes.data() + from, to > from ? to - from : 0};
}

std::string_view CallTracker::put_glyphs(std::string_view codes) {
  char* start = texts_.data() + texts_size_;
  char* end = glyphs_.write(codes_of(codes), start);
  texts_size_ = static_cast<size_t>(end - texts_.data());
  return {start, static_cast<size_t>(end - start)};
}

const Call& CallTracker::follow(const ListingLine& line, RecordKind kind, size_t marker) {
  int login_position = 0;
  if (starts_call(line, kind, marker, login_position) && read_pair(line.record, line.record_text)) {
    take_call(login_position);
  }
  return call_;
}

const Call& CallTracker::follow(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) return follow(line, RecordKind::kOther, 0);
  const RecordLook look = look_at_record(line.record_text, '"');
  return follow(line, look.kind, look.marker);
}

bool CallTracker::take_login_pair(const ListingLine& line, int login_position) {
  if (!read_pair(line.record, line.record_text)) return false;
  login_position_ = login_position;
  return true;
}

bool CallTracker::read_pair(int32_t number, std::string_view login) {
  if (number == login_) return false;
  login_ = number >= 1 && login.size() == kRecordLength ? number : 0;
  if (login_ == 0) return true;
  // The summary line of the login record joined with the record below it, as the call summary
  // makes it.
  std::memcpy(pair_.data(), login.data(), kRecordLength);
  char* below = pair_.data() + kRecordLength;
  if (number == 1 || file_ == nullptr) {
    std::memset(below, ' ', kRecordLength);
  } else {
    std::memcpy(below, file_->record_at(number - 1, kRecordReaderLine), kRecordLength);
  }
  return true;
}

const Call& CallTracker::take_pair(int32_t number, const char* pair, int login_position) {
  login_ = std::max(number, 0);
  if (login_ != 0) std::memcpy(pair_.data(), pair, kPairLength);
  take_call(login_position);
  return call_;
}

void CallTracker::take_call(int login_position) {
  call_ = {};
  texts_size_ = 0;
  if (login_ == 0) return;
  call_.login = login_;
  // Most pairs are plain ASCII, whose glyphs are the codes themselves.
#if defined(__x86_64__)
  static const auto pair_look = __builtin_cpu_supports("avx2") ? look_at_pair_avx2 : look_at_pair;
  const PairLook look = pair_look(pair_.data());
#else
  const PairLook look = look_at_pair(pair_.data());
#endif
  const std::string_view pair(pair_.data(), kPairLength);
  // The first login marker of the pair is the login record's own.
  if (login_position == 0) login_position = text_position(pair, marker::kLogin);
  const SummaryParts parts = summary_parts(pair, login_position, look.baud);
  pair_blank_ = look.blank;
  const bool plain = !look.outside;
  call_.quotes_or_backslashes = look.escaped;
  call_.quotes_or_commas = look.commas;
  // Plain codes are their own glyphs: the texts are where they stand.
  const auto text = [&](std::string_view codes) __attribute__((always_inline)) {
    const std::string_view field = trimmed(codes);
    return plain ? field : put_glyphs(field);
  };
  call_.caller = text(parts.name);
  call_.date = text(parts.date);
  call_.time = text(parts.time);
  call_.length = text(parts.length);
  call_.baud = text(parts.baud);
  char* iso_at = texts_.data() + texts_size_;
  call_.iso_date = {iso_at, put_iso_date(call_.date, iso_at)};
  call_.length_seconds = seconds_of(call_.length);
}

std::string_view file_of(std::string_view record, const RecordLook& look) {
  size_t start = 0;
  size_t end = 0;
  if (look.kind == RecordKind::kUpload) {
    end = past_highest(~look.blank & below(look.marker));
    start = past_highest(look.blank & below(end));
  } else if (look.kind == RecordKind::kDownload) {
    start = lowest(~look.blank & ~below(look.marker + marker::kDownload.size()));
    end = lowest(look.blank & ~below(start));
  }
  start = std::min(start, record.size());
  return record.substr(start, std::min(end, record.size()) - start);
}

}  // namespace callview
