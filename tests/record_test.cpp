// The search for a text inside one record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "callers/record.h"

namespace callview::testing {
namespace {

// The search inside a record agrees with the plain text search, wherever the text stands.
TEST(RecordSearch, AgreesWithThePlainSearchAtEveryPlace) {
  const std::string_view texts[] = {"on at", "} ", ">> uploaded", "Downloaded", "Killed Msg", "x", "ZZ",
                                    std::string_view("\0\0", 2),
                                    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one long text, split
                                    "abcdefghijklmnopqrstuvwxyz0123456789"
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@"};
  // What lies beyond the record must never count.
  struct {
    Record record;
    std::array<char, kRecordLength> beyond{};
  } held;
  held.beyond.fill('Z');
  Record& r = held.record;
  for (std::string_view text : texts) {
    for (size_t at = 0; at <= 64; ++at) {
      r.bytes.fill('.');
      const size_t fits = std::min(text.size(), 64 - at);
      std::copy_n(text.begin(), fits, r.bytes.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(text_position(r, text), text_position(r.text(), text)) << text << " at " << at;
      // A near miss: the last character differs.
      if (fits == text.size() && !text.empty()) {
        r.bytes[at + text.size() - 1] = '#';
        EXPECT_EQ(text_position(r, text), text_position(r.text(), text)) << text << " near " << at;
      }
    }
  }
  r.bytes.fill('a');
  EXPECT_EQ(text_position(r, ""), 1);
  EXPECT_EQ(text_position(r, std::string(65, 'a')), 0);
  EXPECT_EQ(text_position(r, std::string(64, 'a')), 1);
  EXPECT_EQ(text_position(r, "aa"), 1);
}

}  // namespace
}  // namespace callview::testing
