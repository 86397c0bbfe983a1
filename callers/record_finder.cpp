#include "callers/record_finder.h"

#include <algorithm>
#include <cstring>

#include "base/code_masks.h"
#include "callers/record_reader.h"

namespace callview {

namespace {

static_assert(RecordFinder::kMaxTexts <= ProbeSet::kMostProbes);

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

// Whether the codes of `probe` stand from place p on, reading nothing at or past `end`.
inline bool probe_at(const Probe& probe, const char* p, const char* end) {
  const std::ptrdiff_t room = end - p;
  for (size_t j = 0; j < 3; ++j) {
    if (probe.at[j] >= room || static_cast<uint8_t>(p[probe.at[j]]) != probe.codes[j]) return false;
  }
  return true;
}

using Sought = RecordFinder::Sought;

Sought sought_of(const std::string& text) {
  Sought sought;
  sought.text = text.data();
  sought.size = text.size();
  const size_t head = std::min(text.size(), sizeof(uint64_t));
  std::memcpy(&sought.head, text.data(), head);
  sought.head_mask = head == sizeof(uint64_t) ? ~uint64_t{0} : (uint64_t{1} << (8 * head)) - 1;
  // Places 0 up to 64 - size.
  const size_t places = kRecordLength - text.size() + 1;
  sought.fits = places == 64 ? ~uint64_t{0} : (uint64_t{1} << places) - 1;
  return sought;
}

// Whether `sought` stands at `at`, place `column` of its record. Reads 8 bytes from `at`: the
// records in memory are followed by kBlockSlack readable bytes.
inline bool stands(const Sought& sought, const char* at, size_t column) {
  if (((sought.fits >> column) & 1U) == 0) return false;
  uint64_t head = 0;
  std::memcpy(&head, at, sizeof head);
  if ((head & sought.head_mask) != sought.head) return false;
  return sought.size <= sizeof head ||
         std::memcmp(at + sizeof head, sought.text + sizeof head, sought.size - sizeof head) == 0;
}

// The texts a search looks for, probe k finding text k; a record starts at `base`.
struct Search {
  ProbeSet set;
  std::array<Sought, RecordFinder::kMaxTexts> sought{};
  const char* base = nullptr;
  size_t column(const char* at) const { return static_cast<size_t>(at - base) % kRecordLength; }
  // Whether text k stands at `at`.
  bool holds(size_t k, const char* at) const { return stands(sought[k], at, column(at)); }
};

// The places from `from` on, `count` of them, one at a time, the lowest first (kUp) or the highest:
// the first where a text stands, or nullptr. Reads nothing at or past `end`.
const char* one_by_one(const Search& search, const char* from, std::ptrdiff_t count, const char* end,
                       Toward toward) {
  for (std::ptrdiff_t j = 0; j < count; ++j) {
    const char* at = toward == Toward::kUp ? from + j : from + (count - 1 - j);
    for (size_t k = 0; k < search.set.count; ++k) {
      if (probe_at(search.set.probes[k], at, end) && search.holds(k, at)) return at;
    }
  }
  return nullptr;
}

// Of the turn of 64 places at `turn` in which probe k stands at places[k], the first place in
// the way `toward` where its text stands, or nullptr.
const char* in_turn(const Search& search, const char* turn, const uint64_t* places, Toward toward) {
  uint64_t left = 0;
  for (size_t k = 0; k < search.set.count; ++k) left |= places[k];
  while (left != 0) {
    const int place = toward == Toward::kUp ? __builtin_ctzll(left) : 63 - __builtin_clzll(left);
    const char* at = turn + place;
    for (size_t k = 0; k < search.set.count; ++k) {
      if (((places[k] >> place) & 1U) != 0 && search.holds(k, at)) return at;
    }
    left &= ~(uint64_t{1} << place);
  }
  return nullptr;
}

// The highest (kDown) or lowest (kUp) place in [lo, hi) from which one of the texts of `search`
// stands, or nullptr: 64 places a turn through the byte tests, the places near the ends whose
// turn would read `end` or past it one by one.
const char* place_of(const Search& search, const char* lo, const char* hi, const char* end, Toward toward) {
  const CodeMaskBuild& build = code_masks();
  // A turn reads up to 127 bytes from its start.
  const auto safe = [&](const char* turn) { return end - turn >= 128; };
  ProbeHit hit;
  if (toward == Toward::kUp) {
    const char* p = lo;
    for (;;) {
      const size_t turns = safe(p) ? std::min(static_cast<size_t>((hi - p) / 64),
                                              static_cast<size_t>((end - p - 128) / 64) + 1)
                                   : 0;
      if (turns == 0) break;
      if (build.probe(search.set, p, turns, toward, HitRate::kRare, 1, &hit) == 0) {
        p += turns * 64;
        break;
      }
      const char* turn = p + (hit.turn * 64);
      if (const char* at = in_turn(search, turn, hit.places, toward)) return at;
      p = turn + 64;
    }
    return one_by_one(search, p, hi - p, end, toward);
  }
  const char* p = hi;
  while (p - lo >= 64 && !safe(p - 64)) {
    p -= 64;
    if (const char* at = one_by_one(search, p, 64, end, toward)) return at;
  }
  auto turns = static_cast<size_t>((p - lo) / 64);
  const char* from = p - (turns * 64);
  while (turns != 0 && build.probe(search.set, from, turns, toward, HitRate::kRare, 1, &hit) != 0) {
    if (const char* at = in_turn(search, from + (hit.turn * 64), hit.places, toward)) return at;
    turns = hit.turn;
  }
  return one_by_one(search, lo, from - lo, end, toward);
}

// What a reader marks a block for: `count` texts, text k found where probe k stands, and marked
// at `marks` + `at[k]`; the texts are a copy of the reader's own, since the finder's memory is
// written while the readers run.
struct Marking {
  ProbeSet set;
  std::array<Sought, RecordFinder::kMaxTexts> sought{};
  std::array<std::array<char, kRecordLength>, RecordFinder::kMaxTexts> texts{};
  std::array<size_t, RecordFinder::kMaxTexts> at{};
};

// Marks the records of `marking` in the `count` records at `bytes`: the 64 places of a record
// are one turn. Reads up to 63 bytes past the last record; what stands there counts for no
// place.
void mark_records(const Marking& marking, const char* bytes, int32_t count, uint64_t* marks) {
  const CodeMaskBuild& build = code_masks();
  // Text by text: the codes of one probe stay in registers through the block, and each text
  // gets the look of its own rate. The records that hold its probe, a batch of them at a time,
  // are looked for as rare ones until a batch comes from few records (more than one in
  // kCommonHits holds one).
  constexpr size_t kCommonHits = 8;
  std::array<ProbeHit, 64> hits;
  const auto records = static_cast<size_t>(count);
  for (size_t k = 0; k < marking.set.count; ++k) {
    ProbeSet one;
    one.probes[0] = marking.set.probes[k];
    one.count = 1;
    const Sought& sought = marking.sought[k];
    uint64_t* const text_marks = marks + marking.at[k];
    HitRate rate = HitRate::kRare;
    for (size_t from = 0; from < records;) {
      const size_t found = build.probe(one, bytes + (from * kRecordLength), records - from, Toward::kUp, rate,
                                       hits.size(), hits.data());
      for (size_t h = 0; h < found; ++h) {
        const size_t r = from + hits[h].turn;
        const char* record = bytes + (r * kRecordLength);
        for (uint64_t left = hits[h].places[0] & sought.fits; left != 0; left &= left - 1) {
          const auto column = static_cast<size_t>(__builtin_ctzll(left));
          if (!stands(sought, record + column, column)) continue;
          text_marks[r / 64] |= uint64_t{1} << (r % 64);
          break;
        }
      }
      if (found < hits.size()) break;
      const size_t looked = hits[found - 1].turn + 1;
      if (looked < kCommonHits * found) rate = HitRate::kCommon;
      from += looked;
    }
  }
}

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
  if (findable(text)) sought_[size_ - 1] = sought_of(texts_[size_ - 1]);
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
    Probe& pair = pairs_[t];
    pair.codes[0] = static_cast<uint8_t>(text[first]);
    pair.codes[1] = static_cast<uint8_t>(text[second]);
    pair.codes[2] = static_cast<uint8_t>(text[third]);
    pair.at[0] = static_cast<uint8_t>(first);
    pair.at[1] = static_cast<uint8_t>(second);
    pair.at[2] = static_cast<uint8_t>(third);
  }
}

void RecordFinder::prepare(const char* bytes, int32_t count) {
  if (chosen_) return;
  const size_t size = static_cast<size_t>(count) * kRecordLength;
  const size_t sample = std::min(size, kSampleBytes);
  choose_pairs(bytes + (size - sample), sample);
}

void RecordFinder::mark(const char* bytes, int32_t count, unsigned texts, uint64_t* marks) const noexcept {
  std::array<uint8_t, kMaxTexts> of{};
  Marking marking;
  const TextSet marked(static_cast<uint8_t>(texts));
  for (size_t t = 0; t < size_; ++t) {
    if (marked.contains(Text(static_cast<uint8_t>(t)))) {
      std::memset(marks + (t * CallersFile::kMarkWords), 0, CallersFile::kMarkWords * sizeof(uint64_t));
    }
  }
  pairs_of(marked, marking.set, of);
  for (size_t k = 0; k < marking.set.count; ++k) {
    const std::string& text = texts_[of[k]];
    std::memcpy(marking.texts[k].data(), text.data(), text.size());
    marking.sought[k] = sought_[of[k]];
    marking.sought[k].text = marking.texts[k].data();
    marking.at[k] = of[k] * CallersFile::kMarkWords;
  }
  if (marking.set.count != 0) mark_records(marking, bytes, count, marks);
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

void RecordFinder::pairs_of(TextSet texts, ProbeSet& set, std::array<uint8_t, kMaxTexts>& of) const {
  set.count = 0;
  for (size_t t = 0; t < size_; ++t) {
    const Text text(static_cast<uint8_t>(t));
    if (!texts.contains(text) || !findable(texts_[t])) continue;
    set.probes[set.count] = pairs_[t];
    of[set.count++] = static_cast<uint8_t>(t);
  }
}

RecordFinder::Found RecordFinder::next_at_or_below(int32_t n, TextSet wanted) {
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
  std::array<uint8_t, kMaxTexts> of{};
  Search search;
  pairs_of(wanted, search.set, of);
  if (search.set.count == 0) return {view.first, false};
  search.base = view.bytes;
  for (size_t k = 0; k < search.set.count; ++k) search.sought[k] = sought_[of[k]];
  const char* hi = view.bytes + static_cast<size_t>(n - view.first + 1) * kRecordLength;
  const char* place = place_of(search, view.bytes, hi, view.end, Toward::kDown);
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

namespace {
// Notes record `number` at `bytes` for a text, with the record below it when that is in memory
// from `lowest` on.
void note(RecordFinder::Noted& noted, int32_t number, const char* bytes, int32_t lowest) {
  noted.record = number;
  std::memcpy(noted.bytes.bytes.data(), bytes, kRecordLength);
  noted.below_record = 0;
  if (number > lowest) {
    noted.below_record = number - 1;
    std::memcpy(noted.below.bytes.data(), bytes - kRecordLength, kRecordLength);
  }
}
}  // namespace

void RecordFinder::note_lowest(int32_t low, int32_t high, TextSet texts, Notes& notes) {
  if (low > high) return;
  const View view = view_ending_at(high);
  const char* top = view.bytes + static_cast<size_t>(high - view.first) * kRecordLength;
  if (notes.top_record_ == 0) {
    notes.top_record_ = high;
    std::memcpy(notes.top_.bytes.data(), top, kRecordLength);
  }
  for (Noted& noted : notes.noted_) {
    // (record - 1, not high + 1: the highest record a log holds is the largest int32_t.)
    if (noted.record - 1 == high && noted.below_record == 0) {
      noted.below_record = high;
      std::memcpy(noted.below.bytes.data(), top, kRecordLength);
    }
  }
  const int32_t lowest = std::max(low, view.first);
  if (view.marks != nullptr && (texts.bits_ & view.marked) != 0) {
    // The texts marked in the block from their marks; the others are looked for below.
    const int32_t from = lowest - view.first;
    for (size_t t = 0; t < size_; ++t) {
      if (!texts.contains(Text(static_cast<uint8_t>(t))) || (view.marked & (1U << t)) == 0) continue;
      const int32_t found =
          lowest_marked(view.marks + (t * CallersFile::kMarkWords), from, high - view.first);
      if (found < 0) continue;
      note(notes.noted_[t], view.first + found, view.bytes + (static_cast<size_t>(found) * kRecordLength),
           lowest);
    }
    texts = TextSet(static_cast<uint8_t>(texts.bits_ & ~view.marked));
  }
  std::array<uint8_t, kMaxTexts> of{};
  Search search;
  pairs_of(texts, search.set, of);
  search.base = view.bytes;
  for (size_t k = 0; k < search.set.count; ++k) search.sought[k] = sought_[of[k]];
  // The records from `low` up are in memory: the finder's last search looked at them.
  const char* lo = view.bytes + static_cast<size_t>(lowest - view.first) * kRecordLength;
  const char* hi = view.bytes + static_cast<size_t>(high - view.first + 1) * kRecordLength;
  while (search.set.count != 0) {
    const char* place = place_of(search, lo, hi, view.end, Toward::kUp);
    if (place == nullptr) return;
    const auto offset = static_cast<size_t>(place - view.bytes);
    const size_t column = offset % kRecordLength;
    for (size_t k = 0; k < search.set.count;) {
      if (search.holds(k, place)) {
        note(notes.noted_[of[k]], view.first + static_cast<int32_t>(offset / kRecordLength),
             view.bytes + (offset - column), lowest);
        // Found: the text drops out of the search.
        const size_t last = --search.set.count;
        search.set.probes[k] = search.set.probes[last];
        search.sought[k] = search.sought[last];
        of[k] = of[last];
      } else {
        ++k;
      }
    }
    lo = place + 1;
  }
}

}  // namespace callview
