// The record finder: the records of a log that hold one of a few texts, newest first, exactly
// as a record-by-record search finds them.
#include <gtest/gtest.h>

#include <random>

#include "callers/record_finder.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

struct Log {
  ScratchDir dir;
  CallersFile file;
  explicit Log(const std::string& bytes) {
    dir.write("CALLERS", bytes);
    file.open("D:CALLERS", 1000);
  }
};

// Every record from n down that the finder says holds one of `wanted`, asking again below each.
std::vector<int32_t> found_from(RecordFinder& finder, int32_t n, RecordFinder::Texts wanted) {
  std::vector<int32_t> found;
  while (n >= 1) {
    const RecordFinder::Found f = finder.next_at_or_below(n, wanted);
    EXPECT_LE(f.record, n);
    EXPECT_GE(f.record, 1);
    if (f.holds) found.push_back(f.record);
    n = f.record - 1;
  }
  return found;
}

// The same, record by record.
std::vector<int32_t> held_in(const std::string& log, int32_t count,
                             const std::vector<std::string_view>& texts, RecordFinder::Texts wanted) {
  std::vector<int32_t> found;
  for (int32_t n = count; n >= 1; --n) {
    std::string r(64, '\0');
    const size_t at = static_cast<size_t>(n - 1) * 64;
    if (at < log.size()) r.replace(0, std::min<size_t>(64, log.size() - at), log.substr(at, 64));
    for (size_t t = 0; t < texts.size(); ++t) {
      if ((wanted & (1U << t)) != 0 && !texts[t].empty() && r.find(texts[t]) != std::string::npos) {
        found.push_back(n);
        break;
      }
    }
  }
  return found;
}

TEST(RecordFinder, FindsATextWhereverItStandsInTheRecordAndNeverAcrossTwo) {
  const std::string_view texts[] = {marker::kLogin, marker::kBrace, marker::kUpload};
  for (size_t t = 0; t < 3; ++t) {
    const std::string_view text = texts[t];
    for (size_t at = 0; at + text.size() <= 64; ++at) {
      std::string middle(64, '.');
      middle.replace(at, text.size(), text);
      Log log(std::string(64, '.') + middle + std::string(64, '.'));
      RecordFinder finder(log.file, {marker::kLogin, marker::kBrace, marker::kUpload});
      EXPECT_EQ(found_from(finder, 3, 7), (std::vector<int32_t>{2})) << text << " at " << at;
      // Only the texts asked for count.
      EXPECT_EQ(found_from(finder, 3, static_cast<RecordFinder::Texts>(7 & ~(1U << t))),
                std::vector<int32_t>{})
          << text << " at " << at;
    }
    // Cut by the end of a record: the first part ends record 2, the rest starts record 1.
    for (size_t cut = 1; cut < text.size(); ++cut) {
      Log log(std::string(text.substr(cut)) + std::string(64 - (text.size() - cut), '.') +
              std::string(64 - cut, '.') + std::string(text.substr(0, cut)));
      RecordFinder finder(log.file, {text});
      EXPECT_EQ(found_from(finder, 2, 1), std::vector<int32_t>{}) << text << " cut " << cut;
    }
  }
}

// Logs over several blocks with texts of every shape, control bytes, partial last records and
// records past the end of the file, against the record-by-record search.
TEST(RecordFinder, AgreesWithTheRecordByRecordSearchOverLargeLogs) {
  const std::string whole_record(64, 'q');
  const std::string too_long(65, 'a');
  const std::vector<std::string_view> shapes[] = {
      {marker::kLogin, marker::kBrace, marker::kUpload, "JOHN SMYTH"},
      {"ZZZNOMATCH", "A", std::string_view("\0\0", 2), "x"},
      {"NOSUCHFILE.ZIP", "}", "Killed Msg", whole_record},
      {"", too_long, "aaaa", "\x1b"}};
  for (int seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    const auto& texts = shapes[seed % 4];
    std::string log;
    const int32_t records = 3000 + static_cast<int32_t>(random() % 12000);
    for (int32_t i = 0; i < records; ++i) {
      std::string r(64, ' ');
      const unsigned kind = random() % 40;
      if (kind < 8) {
        const std::string_view text = texts[kind % 4];
        const size_t at = random() % 64;
        r.replace(at, std::min(text.size(), 64 - at), text.substr(0, std::min(text.size(), 64 - at)));
      } else if (kind == 8) {
        for (char& c : r) c = static_cast<char>(random() % 4 == 0 ? random() : 'a');
      }
      log += r;
    }
    log += std::string(random() % 64, 'a');
    Log file(log);
    // A count beyond the end of the file, as after the log shrank.
    const int32_t count = file.file.record_count() + static_cast<int32_t>(random() % 3);
    RecordFinder finder(file.file, {texts[0], texts[1], texts[2], texts[3]});
    for (RecordFinder::Texts wanted : {1, 2, 4, 8, 15, 5, 10}) {
      EXPECT_EQ(found_from(finder, count, wanted), held_in(log, count, texts, wanted))
          << "seed " << seed << " wanted " << int{wanted};
    }
    for (int k = 0; k < 20; ++k) {
      const auto low = static_cast<int32_t>(1 + random() % static_cast<unsigned>(count));
      const auto high = static_cast<int32_t>(low + random() % 9000);
      for (size_t t = 0; t < 4; ++t) {
        const auto in_range =
            held_in(log, std::min(high, count), texts, static_cast<RecordFinder::Texts>(1U << t));
        int32_t lowest = 0;
        for (int32_t r : in_range) {
          if (r >= low) lowest = r;
        }
        EXPECT_EQ(finder.lowest_holding(t, low, high), lowest) << "seed " << seed << " text " << t;
      }
    }
  }
}

// A log that shrinks while a window of it is in memory: no crash, and the records past the new
// end hold code 0 only.
TEST(RecordFinder, ALogThatShrinksUnderTheSearchReadsCodeZeroPastItsNewEnd) {
  const int32_t n = 70000;
  std::string log;
  for (int32_t i = 0; i < n; ++i) log += record("X on at");
  // Emptied; 10 whole records; 10 and 20 bytes; 40000 records, below the window first mapped.
  for (const off_t new_length : {off_t{0}, off_t{640}, off_t{660}, off_t{2560000}}) {
    Log file(log);
    RecordFinder finder(file.file, {marker::kLogin, std::string_view("\0\0", 2)});
    ASSERT_EQ(finder.next_at_or_below(n, 1).record, n);
    ASSERT_EQ(::truncate("CALLERS", new_length), 0);
    // A partial last record of 20 bytes still holds its login marker, then code 0.
    const auto held = static_cast<int32_t>((new_length + 63) / 64);
    std::vector<int32_t> logins;
    for (int32_t r = held; r >= 1; --r) logins.push_back(r);
    EXPECT_EQ(found_from(finder, n - 1, 1), logins) << new_length;
    // Every record past the new end is all code 0.
    std::vector<int32_t> zeros;
    for (int32_t r = n - 1; r > new_length / 64; --r) zeros.push_back(r);
    EXPECT_EQ(found_from(finder, n - 1, 2), zeros) << new_length;
  }
}

TEST(RecordFinder, EachFinderReadsTheFileAsItIsThen) {
  ScratchDir dir;
  dir.write("CALLERS", record("OLD on at"));
  CallersFile file;
  file.open("D:CALLERS", 1000);
  Record r;
  {
    RecordFinder finder(file, {marker::kLogin});
    EXPECT_TRUE(finder.next_at_or_below(1, 1).holds);
    file.read(1, r, 8300);
  }
  dir.write("CALLERS", record("NEW on at"));
  {
    RecordFinder finder(file, {"NEW"});
    EXPECT_TRUE(finder.next_at_or_below(1, 1).holds);
  }
  file.read(1, r, 8300);
  EXPECT_EQ(std::string(r.text()), record("NEW on at"));
}

}  // namespace
}  // namespace callview::testing
