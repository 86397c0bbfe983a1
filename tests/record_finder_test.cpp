// The record finder: the records of a log that hold one of a few texts, newest first, exactly
// as a record-by-record search finds them.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "base/failure.h"
#include "callers/record_finder.h"
#include "callers/record_reader.h"
#include "tests/failing_reads.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

struct Log {
  ScratchDir dir;
  CallersFile file;
  explicit Log(const std::string& bytes) {
    file.set_readers(kTestThreads.scan_readers);
    dir.write("CALLERS", bytes);
    file.open("D:CALLERS", 1000);
  }
};

// A finder with the texts, in order, and each one's handle.
struct Finder {
  RecordFinder finder;
  std::vector<RecordFinder::Text> texts;
  Finder(CallersFile& file, const std::vector<std::string_view>& given) : finder(file) {
    for (std::string_view text : given) texts.push_back(finder.add(text));
  }
  // The set of the texts whose bit is set in `bits`.
  RecordFinder::TextSet set(unsigned bits) const {
    RecordFinder::TextSet set;
    for (size_t t = 0; t < texts.size(); ++t) {
      if ((bits & (1U << t)) != 0) set = set | texts[t];
    }
    return set;
  }
};

// Every record from n down that the finder says holds one of `wanted`, asking again below each.
std::vector<int32_t> found_from(RecordFinder& finder, int32_t n, RecordFinder::TextSet wanted) {
  std::vector<int32_t> found;
  while (n >= 1) {
    const RecordFinder::Found f = finder.next_at_or_below(n, wanted);
    if (f.record > n || f.record < 1) {
      ADD_FAILURE() << "record " << f.record << " from " << n;
      break;
    }
    if (f.holds) found.push_back(f.record);
    n = f.record - 1;
  }
  return found;
}

// Record n of `log` as the file gives it: code 0 past its end.
std::string record_of(const std::string& log, int32_t n) {
  std::string r(64, '\0');
  const size_t at = static_cast<size_t>(n - 1) * 64;
  if (at < log.size()) r.replace(0, std::min<size_t>(64, log.size() - at), log.substr(at, 64));
  return r;
}

// The same, record by record.
std::vector<int32_t> held_in(const std::string& log, int32_t count,
                             const std::vector<std::string_view>& texts, unsigned wanted) {
  std::vector<int32_t> found;
  for (int32_t n = count; n >= 1; --n) {
    const std::string r = record_of(log, n);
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
      Finder f(log.file, {marker::kLogin, marker::kBrace, marker::kUpload});
      EXPECT_EQ(found_from(f.finder, 3, f.set(7)), (std::vector<int32_t>{2})) << text << " at " << at;
      // Only the texts asked for count.
      EXPECT_EQ(found_from(f.finder, 3, f.set(7 & ~(1U << t))), std::vector<int32_t>{})
          << text << " at " << at;
      // Noted the same way, looking up.
      RecordFinder::Notes notes;
      f.finder.note_lowest(1, 3, f.set(7), notes);
      EXPECT_EQ(notes[f.texts[t]].record, 2) << text << " at " << at;
      EXPECT_EQ(std::string(notes[f.texts[t]].bytes.text()), middle);
      EXPECT_EQ(notes[f.texts[(t + 1) % 3]].record, 0);
    }
    // Cut by the end of a record: the first part ends record 2, the rest starts record 1.
    for (size_t cut = 1; cut < text.size(); ++cut) {
      Log log(std::string(text.substr(cut)) + std::string(64 - (text.size() - cut), '.') +
              std::string(64 - cut, '.') + std::string(text.substr(0, cut)));
      Finder f(log.file, {text});
      EXPECT_EQ(found_from(f.finder, 2, f.set(1)), std::vector<int32_t>{}) << text << " cut " << cut;
      RecordFinder::Notes notes;
      f.finder.note_lowest(1, 2, f.set(1), notes);
      EXPECT_EQ(notes[f.texts[0]].record, 0) << text << " cut " << cut;
    }
  }
}

// Logs over several blocks with texts of every shape, control bytes, partial last records and
// records past the end of the file, against the record-by-record search; and the notes of a walk
// down them (the lowest record passed that holds each text, with the record below it once passed
// too, and the first record passed), also when it stops inside a stretch as at an ESC.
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
    const int32_t records = 3000 + static_cast<int32_t>(random() % (seed % 3 == 0 ? 120000 : 12000));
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
    Finder f(file.file, {texts[0], texts[1], texts[2], texts[3]});
    for (unsigned wanted : {1U, 2U, 4U, 8U, 15U, 5U, 10U}) {
      EXPECT_EQ(found_from(f.finder, count, f.set(wanted)), held_in(log, count, texts, wanted))
          << "seed " << seed << " wanted " << wanted;
      // The walk of a scan: each stretch passed over noted, the found records not; sometimes it
      // stops inside a stretch.
      const bool stops = random() % 2 == 0;
      const auto stop_at = static_cast<int32_t>(1 + random() % static_cast<unsigned>(count));
      RecordFinder::Notes notes;
      std::vector<bool> passed(static_cast<size_t>(count) + 1, false);
      for (int32_t n = count; n >= 1;) {
        const RecordFinder::Found found = f.finder.next_at_or_below(n, f.set(wanted));
        int32_t low = found.holds ? found.record + 1 : found.record;
        const bool stop = stops && stop_at >= low && stop_at <= n;
        if (stop) low = stop_at;
        f.finder.note_lowest(low, n, f.set(15), notes);
        for (int32_t r = low; r <= n; ++r) passed[static_cast<size_t>(r)] = true;
        if (stop) break;
        n = found.record - 1;
      }
      for (size_t t = 0; t < 4; ++t) {
        int32_t lowest = 0;
        for (int32_t r = count; r >= 1; --r) {
          if (passed[static_cast<size_t>(r)] && !texts[t].empty() &&
              record_of(log, r).find(texts[t]) != std::string::npos)
            lowest = r;
        }
        const RecordFinder::Noted& noted = notes[f.texts[t]];
        EXPECT_EQ(noted.record, lowest) << "seed " << seed << " wanted " << wanted << " text " << t;
        if (lowest != 0) {
          EXPECT_EQ(std::string(noted.bytes.text()), record_of(log, lowest));
        }
        // The record below the lowest, once the walk passed it too.
        if (lowest > 1 && passed[static_cast<size_t>(lowest - 1)]) {
          EXPECT_EQ(noted.below_record, lowest - 1)
              << "seed " << seed << " wanted " << wanted << " text " << t;
        }
        if (noted.below_record != 0) {
          EXPECT_EQ(noted.below_record, lowest - 1);
          EXPECT_EQ(std::string(noted.below.text()), record_of(log, lowest - 1));
        }
      }
      // The highest record passed, the first.
      int32_t top = count;
      while (top >= 1 && !passed[static_cast<size_t>(top)]) --top;
      EXPECT_EQ(notes.top_record(), std::max(top, 0));
      if (top >= 1) {
        EXPECT_EQ(std::string(notes.top().text()), record_of(log, top));
      }
    }
  }
}

// A walk down a log over several blocks in which one record holds a text, near the foot of a
// block or at an end of the log: the note gives it with the record below it, whichever stretch
// the walk passed that one in.
TEST(RecordFinder, NotesTheRecordBelowTheLowestAcrossStretches) {
  const int32_t block = CallersFile::kBlockRecords;
  const int32_t count = (block * 3) + 100;
  std::string log;
  for (int32_t i = 1; i <= count; ++i) log += record("record " + std::to_string(i));
  const int32_t foot = count - block + 1;
  for (const int32_t at : {foot - 1, foot, foot + 1, foot - block, 2, 1, count}) {
    std::string with = log;
    with.replace(static_cast<size_t>(at - 1) * 64, 64, record("HERE " + std::to_string(at)));
    Log file(with);
    Finder f(file.file, {"HERE", "ZZZNOMATCH"});
    RecordFinder::Notes notes;
    for (int32_t n = count; n >= 1;) {
      const RecordFinder::Found found = f.finder.next_at_or_below(n, f.set(2));
      ASSERT_FALSE(found.holds);
      f.finder.note_lowest(found.record, n, f.set(1), notes);
      n = found.record - 1;
    }
    const RecordFinder::Noted& noted = notes[f.texts[0]];
    EXPECT_EQ(noted.record, at);
    EXPECT_EQ(noted.below_record, at - 1) << "at " << at;
    if (at > 1) {
      EXPECT_EQ(std::string(noted.below.text()), record("record " + std::to_string(at - 1))) << "at " << at;
    }
    EXPECT_EQ(notes.top_record(), count);
  }
}

// A log long enough for the blocks below the newest to be read ahead, whose records hold the
// texts so often that the readers mark them: every record, from the newest down to the first,
// holds one of them at a random place, or a text cut by the end of a record; against the
// record-by-record search, with the notes of the walk down.
TEST(RecordFinder, AgreesWithTheRecordByRecordSearchWhereTheBlocksAreReadAhead) {
  const std::vector<std::string_view> texts = {marker::kLogin, marker::kBrace, marker::kUpload, "A"};
  const int32_t records = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 4 + 37;
  std::mt19937 random(5);
  std::string log;
  log.reserve(static_cast<size_t>(records) * 64);
  for (int32_t i = 0; i < records; ++i) {
    std::string r(64, ' ');
    const unsigned kind = random() % 8;
    if (kind < 3) {
      const std::string_view text = texts[kind];
      r.replace(random() % (65 - text.size()), text.size(), text);
    } else if (kind == 3 && !log.empty()) {
      // The first part ends the record before, the rest starts this one.
      const std::string_view text = texts[random() % 3];
      const size_t cut = 1 + (random() % (text.size() - 1));
      log.replace(log.size() - cut, cut, text.substr(0, cut));
      r.replace(0, text.size() - cut, text.substr(cut));
    }
    log += r;
  }
  Log file(log);
  const int32_t count = file.file.record_count();
  {
    Finder f(file.file, texts);
    EXPECT_EQ(found_from(f.finder, count, f.set(1)), held_in(log, count, texts, 1));
    EXPECT_EQ(found_from(f.finder, count, f.set(6)), held_in(log, count, texts, 6));
    // No record holds the last text: each search passes a whole block.
    EXPECT_EQ(found_from(f.finder, count, f.set(8)), std::vector<int32_t>{});
  }
  // Walks down, each with a finder of its own: searches that stop often, and searches that find
  // nothing while most of the texts noted are in most records.
  for (const auto& [wanted, noted] : {std::pair{4U, 3U}, std::pair{8U, 15U}}) {
    Finder f(file.file, texts);
    RecordFinder::Notes notes;
    std::vector<int32_t> lowest(3, 0);
    for (int32_t n = count; n >= 1;) {
      const RecordFinder::Found found = f.finder.next_at_or_below(n, f.set(wanted));
      const int32_t low = found.holds ? found.record + 1 : found.record;
      f.finder.note_lowest(low, n, f.set(noted), notes);
      for (int32_t r = n; r >= low; --r) {
        for (size_t t = 0; t < 3; ++t) {
          if ((noted & (1U << t)) != 0 && record_of(log, r).find(texts[t]) != std::string::npos)
            lowest[t] = r;
        }
      }
      for (size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(notes[f.texts[t]].record, lowest[t])
            << "text " << t << " from " << n << " wanted " << wanted;
        if (lowest[t] != 0) {
          ASSERT_EQ(std::string(notes[f.texts[t]].bytes.text()), record_of(log, lowest[t]));
        }
      }
      n = found.record - 1;
    }
  }
}

// A read that fails in a block read ahead, whose records the readers marked: the search that
// reaches it raises the failure, after the records found above it.
TEST(RecordFinder, AReadFailingAheadOfTheSearchIsRaisedWhenTheSearchReachesIt) {
  const int32_t records = CallersFile::kReadAheadRecords + CallersFile::kBlockRecords * 3 + 5;
  std::string log;
  for (int32_t i = 0; i < records; ++i) log += record(i % 3 == 0 ? "X on at" : "  Read msgs");
  Log file(log);
  // Records 1 to 10 cannot be read.
  const FailingReads failing([](off_t offset) { return offset < off_t{10} * 64 ? EIO : 0; });
  Finder f(file.file, {marker::kLogin});
  std::vector<int32_t> found;
  try {
    for (int32_t n = file.file.record_count(); n >= 1;) {
      const RecordFinder::Found next = f.finder.next_at_or_below(n, f.set(1));
      if (next.holds) found.push_back(next.record);
      n = next.record - 1;
    }
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.error, error::kDeviceIo);
    EXPECT_EQ(failure.line, kRecordReaderLine);
  }
  // Every login from the newest down, as far as the search came.
  ASSERT_FALSE(found.empty());
  EXPECT_GT(found.back(), 10);
  for (size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i], records - static_cast<int32_t>(i) * 3 - ((records - 1) % 3)) << i;
  }
}

// A log that shrinks after it was opened: the records past the new end hold code 0 only.
TEST(RecordFinder, ALogThatShrankSinceItWasOpenedReadsCodeZeroPastItsNewEnd) {
  const int32_t n = 70000;
  std::string log;
  for (int32_t i = 0; i < n; ++i) log += record("X on at");
  // Emptied; 10 whole records; 10 and 20 bytes; 40000 records.
  for (const off_t new_length : {off_t{0}, off_t{640}, off_t{660}, off_t{2560000}}) {
    Log file(log);
    ASSERT_EQ(::truncate("CALLERS", new_length), 0);
    Finder f(file.file, {marker::kLogin, std::string_view("\0\0", 2)});
    // A partial last record of 20 bytes still holds its login marker, then code 0.
    const auto held = static_cast<int32_t>((new_length + 63) / 64);
    std::vector<int32_t> logins;
    for (int32_t r = held; r >= 1; --r) logins.push_back(r);
    EXPECT_EQ(found_from(f.finder, n, f.set(1)), logins) << new_length;
    // Every record past the new end is all code 0.
    std::vector<int32_t> zeros;
    for (int32_t r = n; r > new_length / 64; --r) zeros.push_back(r);
    EXPECT_EQ(found_from(f.finder, n, f.set(2)), zeros) << new_length;
  }
}

TEST(RecordFinder, EachFinderReadsTheFileAsItIsThen) {
  ScratchDir dir;
  dir.write("CALLERS", record("OLD on at"));
  CallersFile file;
  file.set_readers(kTestThreads.scan_readers);
  file.open("D:CALLERS", 1000);
  Record r;
  {
    Finder f(file, {marker::kLogin});
    EXPECT_TRUE(f.finder.next_at_or_below(1, f.set(1)).holds);
    file.read(1, r, 8300);
  }
  dir.write("CALLERS", record("NEW on at"));
  {
    Finder f(file, {"NEW"});
    EXPECT_TRUE(f.finder.next_at_or_below(1, f.set(1)).holds);
  }
  file.read(1, r, 8300);
  EXPECT_EQ(std::string(r.text()), record("NEW on at"));
}

}  // namespace
}  // namespace callview::testing
