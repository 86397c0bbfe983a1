/*
 * Checks each build of the code masks against plain loops that work out the same answers one code
 * at a time. A fixed set of samples, some written out and some drawn at random, goes through the
 * looks at one record, at a pair, at a row, at a run of 64-code turns and for the position of a
 * text. Each test repeats its checks for the builds the machine can run, so a build that disagrees
 * is named in the failure. The last test checks which build the program itself takes.
 */
#include "base/code_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace callview {
namespace {

// Every build this machine runs: the portable one, and the AVX2 one where there is one.
std::vector<const CodeMaskBuild*> builds() {
  // The portable build is there on every machine and comes first. The AVX2 one is a null pointer
  // where it cannot be had, so it is tested before it joins the list.
  std::vector<const CodeMaskBuild*> all = {&portable_code_masks()};
  if (const CodeMaskBuild* avx2 = avx2_code_masks()) all.push_back(avx2);
  return all;
}

// 64 codes from a text, padded with blanks; then room that a turn may read past them.
std::string codes_of_text(std::string_view text, char pad = ' ') {
  // A longer text is cut to 64 codes and a shorter one filled up with `pad`. The second resize
  // adds 192 codes 0, so a look that loads beyond the record still reads memory the string owns.
  std::string codes(text.substr(0, 64));
  codes.resize(64, pad);
  codes.resize(256, '\0');
  return codes;
}

// Codes that the looks tell apart: the ends of every class, the markers at the edges.
std::vector<std::string> samples() {
  // Among these are a marker that ends at the last place (59 + 5 = 64), a marker's first code
  // alone at place 63, and the codes on both sides of the limits 32 and 126. The last one gives
  // its length, 9, because the code 0 inside it would otherwise end the text.
  std::vector<std::string> all = {
      codes_of_text(""),
      codes_of_text("", '\0'),
      codes_of_text("JOHN SMITH on at 12-25-86 10:00  2400 BAUD"),
      codes_of_text(std::string(59, 'x') + "on at"),
      codes_of_text(std::string(63, 'x') + "o"),
      codes_of_text("on at" + std::string(58, ' ') + "o"),
      codes_of_text("} \"quoted\", back\\slash >> uploaded Downloaded Killed Msg"),
      codes_of_text(std::string("\x1F\x20\x7E\x7F\x80\xFF\x00 \t", 9) + "BAUD"),
  };
  // The seed is fixed and the values are taken straight from the generator, so every run tests the
  // same samples and a failure can be repeated.
  std::mt19937 random(23);
  // Codes of every value, and codes drawn mostly from the markers' own.
  constexpr std::string_view kCommon = "on at} >DoKi\"\\, B\0\x7F\x80";
  for (int i = 0; i < 200; ++i) {
    std::string codes(256, '\0');
    // The 63 codes after the record are drawn too, not left 0. A look that wrongly took the code
    // at place 64 into its answer could then show itself, for example by pairing an o at place 63
    // with an n after it.
    for (size_t j = 0; j < 64 + 63; ++j) {
      codes[j] = i % 2 == 0 ? static_cast<char>(random() % 256) : kCommon[random() % kCommon.size()];
    }
    all.push_back(codes);
  }
  return all;
}

constexpr std::array<std::string_view, 5> kMarkers = {"on at", ">> uploaded", "Downloaded", "Killed Msg",
                                                      "} "};
// Worked out at compile time from the markers. The record's look is asked for starts by a marker's
// first two codes, here "on", ">>", "Do", "Ki" and "} ".
constexpr MarkerStarts kStarts = marker_starts(kMarkers);

// The mask of the 64 places for which `holds` is true.
uint64_t plain_mask(auto holds) {
  uint64_t mask = 0;
  // Bit i stands for place i, the lowest bit for the first code. The widening must come before the
  // shift, since a bool would be shifted as an int, which is too narrow for places from 32 on.
  for (size_t i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(holds(i)) << i;
  return mask;
}

TEST(CodeMasks, EveryBuildLooksAsThePlainLoop) {
  const std::vector<std::string> all = samples();
  for (const CodeMaskBuild* build : builds()) {
    for (size_t s = 0; s < all.size(); ++s) {
      const char* codes = all[s].data();
      const auto code = [codes](size_t i) { return static_cast<uint8_t>(codes[i]); };
      const std::string shown = build->name + std::string(": ") + std::string(all[s].substr(0, 64));
      const uint64_t blank = plain_mask([&](size_t i) { return code(i) == ' ' || code(i) == 0; });
      const uint64_t special = plain_mask([&](size_t i) { return code(i) < 32 || code(i) > 126; });
      const ClassMasks classes = build->classes(codes);
      EXPECT_EQ(classes.blank, blank) << shown;
      EXPECT_EQ(classes.special, special) << shown;

      // The record's look, with a quote and a marked code of either half of the codes.
      for (const std::pair<char, char>& codes_asked : {std::pair{'"', ','}, std::pair{'\x80', '\0'}}) {
        const char quote = codes_asked.first;
        const char marked = codes_asked.second;
        const RecordMasks masks = build->record(codes, {&kStarts, quote, marked});
        EXPECT_EQ(masks.blank, blank) << shown;
        // The quote adds to the special codes. A '"' is 34 and so not special by itself, while
        // '\x80' is special already and leaves the mask as it was.
        EXPECT_EQ(masks.unplain, special | plain_mask([&](size_t i) { return codes[i] == quote; })) << shown;
        EXPECT_EQ(masks.marked, plain_mask([&](size_t i) { return codes[i] == marked; })) << shown;
        const auto starts_at = [&](size_t i) {
          return std::ranges::any_of(kMarkers, [&](std::string_view marker) {
            // Two codes are enough for a start, so "Do" counts whatever follows it. Place 63 never
            // counts, because its second code would lie outside the record.
            return i + 1 < 64 && codes[i] == marker[0] && codes[i + 1] == marker[1];
          });
        };
        EXPECT_EQ(masks.starts, plain_mask(starts_at)) << shown;
      }
      // No markers asked for, none found.
      const MarkerStarts none;
      EXPECT_EQ(build->record(codes, {&none, '"', ','}).starts, 0U) << shown;

      // The pair's look: this sample and the next as its two records.
      const std::string pair = all[s].substr(0, 64) + all[(s + 1) % all.size()].substr(0, 64);
      // The two queries ask for different codes, so no answer can rest on fixed ones. The second
      // asks for code 0, which is also a blank, and for codes outside the plain range.
      for (const PairQuery& query : {PairQuery{{' ', 'B'}, {{'"', '\\'}, {'"', ','}}},
                                     PairQuery{{'\0', '\xFF'}, {{'\x7F', 'o'}, {'}', '\x1F'}}}}) {
        const PairMasks masks = build->pair(pair.data(), query);
        const auto in_pair = [&](auto holds) {
          return std::ranges::any_of(pair, [&](char c) { return holds(static_cast<uint8_t>(c)); });
        };
        // For special codes and for the sets there is one yes or no for the whole pair. Blanks and
        // the single codes below have a mask for each record instead.
        EXPECT_EQ(masks.special, in_pair([](uint8_t c) { return c < 32 || c > 126; })) << shown;
        for (size_t k = 0; k < 2; ++k) {
          EXPECT_EQ(masks.sets[k], in_pair([&](uint8_t c) {
                      return c == static_cast<uint8_t>(query.sets[k][0]) ||
                             c == static_cast<uint8_t>(query.sets[k][1]);
                    }))
              << shown;
        }
        for (size_t r = 0; r < 2; ++r) {
          const char* record = pair.data() + (64 * r);
          EXPECT_EQ(masks.blank[r], plain_mask([&](size_t i) { return record[i] == ' ' || record[i] == 0; }))
              << shown;
          for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(masks.codes[k][r], plain_mask([&](size_t i) { return record[i] == query.codes[k]; }))
                << shown << " code " << k << " record " << r;
          }
        }
      }
    }
  }
}

TEST(CodeMasks, EveryBuildProbesAsThePlainLoop) {
  const std::vector<std::string> all = samples();
  std::string turns;
  for (const std::string& sample : all) turns += sample.substr(0, 64);
  // A probe may reach 63 codes past its place, so from place 63 of the last turn it reads up to
  // 126 codes after that turn's start. The added zeros keep this inside the string.
  turns.resize(turns.size() + 128, '\0');
  const size_t count = all.size();
  // A probe holds at place i when each of its codes stands at i plus that code's own offset. In
  // "JOHN SMITH on at" the first one holds at place 11: o at 11, n at 12, a at 14. The others take
  // offsets out of order, reach into the next turn, and name one place twice.
  const std::array<Probe, 4> probes = {{{{'o', 'n', 'a'}, {0, 1, 3}},
                                        {{'D', 'w', 'o'}, {0, 3, 1}},
                                        {{'"', '"', ' '}, {0, 63, 40}},
                                        {{'}', ' ', '}'}, {0, 1, 0}}}};
  const auto plain_places = [&](size_t turn, const Probe& probe) {
    const char* at = turns.data() + (64 * turn);
    return plain_mask([&](size_t i) {
      for (size_t j = 0; j < 3; ++j) {
        if (static_cast<uint8_t>(at[i + probe.at[j]]) != probe.codes[j]) return false;
      }
      return true;
    });
  };
  for (const CodeMaskBuild* build : builds()) {
    for (size_t size = 1; size <= 4; ++size) {
      ProbeSet set;
      for (size_t k = 0; k < size; ++k) set.probes[k] = probes[k];
      set.count = size;
      for (const Toward toward : {Toward::kUp, Toward::kDown}) {
        std::vector<std::vector<size_t>> all_seen;
        // Every turn that holds a probe, in order, and then none: a few at a time, and all at once.
        for (const auto& [rate, most] :
             {std::pair{HitRate::kRare, size_t{1}}, std::pair{HitRate::kRare, size_t{3}},
              std::pair{HitRate::kRare, count}, std::pair{HitRate::kCommon, size_t{1}},
              std::pair{HitRate::kCommon, size_t{3}}, std::pair{HitRate::kCommon, count}}) {
          size_t from = 0;
          size_t left = count;
          std::vector<size_t> seen;
          std::vector<ProbeHit> hits(most);
          for (;;) {
            // The search covers `left` turns beginning at `from`, and a hit's turn is counted from
            // `from`, not from the start of all turns.
            const size_t found =
                build->probe(set, turns.data() + (64 * from), left, toward, rate, most, hits.data());
            for (size_t h = 0; h < found; ++h) {
              const size_t turn = from + hits[h].turn;
              seen.push_back(turn);
              for (size_t k = 0; k < size; ++k) {
                // Every probe's mask is compared, also those of probes that do not hold in a turn
                // which another probe brought in.
                EXPECT_EQ(hits[h].places[k], plain_places(turn, set.probes[k]))
                    << build->name << " turn " << turn;
              }
            }
            // Fewer hits than asked for means the span is used up. A full batch says nothing about
            // the rest, so the search goes on, even over 0 turns, and must then find none.
            if (found < most) break;
            // Going up, the span restarts just after the last hit: after turns 0, 2 and 5 it
            // begins at 6. Going down, hits come from the highest turn, so the span keeps its
            // start and ends below the last hit: after 9, 7 and 4 the turns 0 to 3 are left.
            if (toward == Toward::kUp) {
              from += hits[found - 1].turn + 1;
              left = count - from;
            } else {
              left = hits[found - 1].turn;
            }
          }
          all_seen.push_back(seen);
        }
        std::vector<size_t> expected;
        for (size_t turn = 0; turn < count; ++turn) {
          bool holds = false;
          for (size_t k = 0; k < size; ++k) holds = holds || plain_places(turn, set.probes[k]) != 0;
          if (holds) expected.push_back(turn);
        }
        if (toward == Toward::kDown) std::reverse(expected.begin(), expected.end());
        // Without this, a set of probes that holds nowhere would let the comparison below pass on
        // empty lists.
        EXPECT_FALSE(expected.empty());
        for (const std::vector<size_t>& seen : all_seen) {
          EXPECT_EQ(seen, expected) << build->name << " with " << size << " probes";
        }
      }
    }
  }
}

// Rows of every length up to four records, from the samples, ending in their own codes, in blanks
// or in code 0: where the codes that are not blank end, and whether every code before that
// stands for itself.
TEST(CodeMasks, RowLookAgreesWithThePlainLoop) {
  const std::vector<std::string> all = samples();
  for (const CodeMaskBuild* build : builds()) {
    for (size_t s = 0; s < all.size(); s += 7) {
      for (const char tail : {'x', ' ', '\0'}) {
        // The tail begins at code 127, so the end of a row falls at every place within a vector,
        // both inside the sample and beyond it.
        std::string codes = all[s].substr(0, 127);
        codes.resize(256, tail);
        for (size_t size = 0; size <= codes.size(); ++size) {
          size_t end = size;
          while (end > 0 && (codes[end - 1] == ' ' || codes[end - 1] == '\0')) --end;
          bool plain = true;
          // Codes after `end` do not count, so a row may end in codes 0 and still be plain, while
          // a code 0 before the end spoils it. The first sample with tail 'x' has end 0 and is
          // plain at size 127; at size 128 the x moves the end to 128 and the zeros before it make
          // the row not plain.
          for (size_t i = 0; i < end; ++i) plain = plain && codes[i] >= 32 && codes[i] <= 126;
          const RowLook look = build->row(codes.data(), size);
          EXPECT_EQ(look.end, end) << build->name << ": " << size << " codes of " << codes;
          EXPECT_EQ(look.plain, plain) << build->name << ": " << size << " codes of " << codes;
        }
      }
    }
  }
}

TEST(CodeMasks, TextPositionAgreesWithThePlainSearch) {
  const std::vector<std::string_view> texts = {"o",     "on", "on at", "} ",
                                               " BAUD", "\"", "xo",    std::string_view("\0\0", 2)};
  const std::vector<std::string> all = samples();
  for (const CodeMaskBuild* build : builds()) {
    for (size_t s = 0; s + 1 < all.size(); ++s) {
      // One record, and a pair of two.
      const std::string pair = all[s].substr(0, 64) + all[s + 1].substr(0, 64);
      for (size_t blocks = 1; blocks <= 2; ++blocks) {
        const std::string_view codes(pair.data(), 64 * blocks);
        std::vector<std::string_view> wanted = texts;
        // Texts cut from the codes themselves, one of them all of them; of every length around
        // those at which a vector of places no longer fits before the end, each ending at the
        // last code (found only by the last places tested) and starting at the first.
        wanted.push_back(codes.substr(60, 4));
        wanted.push_back(codes.substr(1, 62));
        wanted.push_back(codes);
        for (const size_t length : {3, 15, 16, 17, 32, 33, 34, 48, 49, 50, 64, 96, 97, 98}) {
          if (length > codes.size()) continue;
          wanted.push_back(codes.substr(codes.size() - length));
          wanted.push_back(codes.substr(0, length));
        }
        for (std::string_view what : wanted) {
          const size_t at = codes.find(what);
          // Positions count from 1 and 0 means not found: a text at place 11 gives 12. The plain
          // search finds the first occurrence, which for a text cut from the codes may lie before
          // the place it was cut from.
          const int expected = at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
          EXPECT_EQ(text_position_in(*build, codes.data(), blocks, what), expected)
              << build->name << ": " << what << " in " << codes;
          if (blocks == 1) {
            // The copy starts out filled with '\x7f', so that places left unwritten show in the
            // comparison with the record.
            std::string copy(64, '\x7f');
            EXPECT_EQ(copied_text_position(*build, codes.data(), copy.data(), what), expected)
                << build->name << ": " << what << " in " << codes;
            EXPECT_EQ(copy, codes) << build->name;
            // Two texts from the same look, each found as it is alone, whichever is first.
            for (const std::string_view other : {std::string_view(" BAUD"), std::string_view(), what}) {
              const size_t other_at = codes.find(other);
              // The plain search finds an empty text at place 0, which would give 1, but the looks
              // answer 0 for it, so it is handled apart.
              const int other_expected =
                  other.empty() || other_at == std::string_view::npos ? 0 : static_cast<int>(other_at) + 1;
              const TwoPositions two = text_positions_in(*build, codes.data(), what, other);
              EXPECT_EQ(two.first, expected) << build->name << ": " << what << " with " << other;
              EXPECT_EQ(two.second, other_expected) << build->name << ": " << other << " with " << what;
              const TwoPositions swapped = text_positions_in(*build, codes.data(), other, what);
              EXPECT_EQ(swapped.first, other_expected) << build->name << ": " << other << " with " << what;
              EXPECT_EQ(swapped.second, expected) << build->name << ": " << what << " with " << other;
            }
          }
        }
        // An empty text is never among those wanted above, so its answer of 0 is checked here. The
        // copy must still be made in full, though there is nothing to look for.
        EXPECT_EQ(text_position_in(*build, codes.data(), blocks, ""), 0);
        std::string copy(64, '\x7f');
        EXPECT_EQ(copied_text_position(*build, codes.data(), copy.data(), ""), 0);
        EXPECT_EQ(copy, codes.substr(0, 64)) << build->name;
      }
    }
  }
}

// Compares addresses, not answers: the program's choice must be the very object that the AVX2 or
// the portable function returns.
TEST(CodeMasks, TheProgramTakesTheAvx2BuildWhereThereIsOne) {
  const CodeMaskBuild* avx2 = avx2_code_masks();
  EXPECT_EQ(&code_masks(), avx2 != nullptr ? avx2 : &portable_code_masks());
}

}  // namespace
}  // namespace callview
