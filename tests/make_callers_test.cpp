/*
 * Checks generated callers logs by cutting them into fixed-length records and testing the text of
 * those records. A log runs oldest call first, and within a call the activity records come before
 * the brace record and the login record closes it, so a reader going backwards meets the login
 * first. Most tests therefore walk forward, sort records with kind_of and hold back what they have
 * seen until the login arrives. The last group runs the command itself in a scratch directory and
 * compares the file it writes with the log built in memory from the same count and seed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/callers_generator.h"

namespace callview::tools {
namespace {

// Markers are found anywhere in a record and in this exact letter case. The blank in "} " is part
// of the marker.
constexpr std::string_view kLogin = "on at";
constexpr std::string_view kBrace = "} ";
constexpr std::string_view kUpload = ">> uploaded";
constexpr std::string_view kDownload = "Downloaded";
constexpr std::string_view kKilled = "Killed Msg";

// kOther stands for a record that holds none of the five markers, such as plain activity text.
enum class Kind { kLogin, kBrace, kUpload, kDownload, kKilled, kOther };

bool contains(std::string_view record, std::string_view marker) {
  return record.find(marker) != std::string_view::npos;
}

// Counts different markers, not occurrences: a record with the same marker twice still gives 1.
int marker_count(std::string_view record) {
  int count = 0;
  for (std::string_view marker : {kLogin, kBrace, kUpload, kDownload, kKilled}) {
    if (contains(record, marker)) ++count;
  }
  return count;
}

// The first marker found decides, so the order would matter for a record with two of them.
// EachRecordHoldsOnlyTheMarkerOfItsKind checks that generated records have at most one.
Kind kind_of(std::string_view record) {
  if (contains(record, kLogin)) return Kind::kLogin;
  if (contains(record, kBrace)) return Kind::kBrace;
  if (contains(record, kUpload)) return Kind::kUpload;
  if (contains(record, kDownload)) return Kind::kDownload;
  if (contains(record, kKilled)) return Kind::kKilled;
  return Kind::kOther;
}

// The views point into the log, so the string must outlive them; callers keep it in a named
// variable for that reason. An incomplete record at the end is left out, which is why tests also
// check the size or the record count.
std::vector<std::string_view> records_of(const std::string& log) {
  std::vector<std::string_view> records;
  for (std::size_t at = 0; at + kRecordLength <= log.size(); at += kRecordLength) {
    records.emplace_back(log.data() + at, kRecordLength);
  }
  return records;
}

// Empty text is refused, so a missing field does not pass as a number.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// Expects digits only and checks neither that nor overflow; empty text gives 0. The callers pass
// short fields of a date, time or call length.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// MM-DD-YY of the years 1986 to 2085.
bool valid_date(std::string_view date) {
  // The size is tested first because the indexing after it needs eight characters, and the digits
  // are tested before number() reads them.
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return false;
  if (!all_digits(date.substr(0, 2)) || !all_digits(date.substr(3, 2)) || !all_digits(date.substr(6, 2))) {
    return false;
  }
  const int month = number(date.substr(0, 2));
  const int day = number(date.substr(3, 2));
  const int yy = number(date.substr(6, 2));
  // The two-digit year turns over at 86: 86 gives 1986, 99 gives 1999, 00 gives 2000 and 85 gives
  // 2085.
  const int year = yy >= 86 ? 1900 + yy : 2000 + yy;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be in range before it is used as an index into kDays on the next line.
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// HH:MM:SS
bool valid_time(std::string_view time) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  if (!all_digits(time.substr(0, 2)) || !all_digits(time.substr(3, 2)) || !all_digits(time.substr(6, 2))) {
    return false;
  }
  // 23:59:59 is the latest time accepted; 24:00:00 is not. The call length is checked with this
  // function too, so it has to stay under a day.
  return number(time.substr(0, 2)) < 24 && number(time.substr(3, 2)) < 60 && number(time.substr(6, 2)) < 60;
}

// Minutes since 01-01-86 00:00 of "MM-DD-YY" and "HH:MM" (years 1986 to 1999 only).
long minutes_of(std::string_view date, std::string_view hh_mm) {
  constexpr std::array<int, 12> kBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int month = number(date.substr(0, 2));
  const int day = number(date.substr(3, 2));
  const int year = 1900 + number(date.substr(6, 2));
  long days = 0;
  // Division by 4 is enough to find leap years here, since no century year lies in the range.
  for (int y = 1986; y < year; ++y) days += (y % 4 == 0) ? 366 : 365;
  // Whole days before this one. 03-01-88 gives 365 + 365 for the two years, 59 for January and
  // February, 0 for the first of the month and 1 for the leap day: 790.
  days += kBefore.at(static_cast<std::size_t>(month - 1)) + day - 1 + (month > 2 && year % 4 == 0 ? 1 : 0);
  return days * 1440 + number(hh_mm.substr(0, 2)) * 60L + number(hh_mm.substr(3, 2));
}

// The name of a login record, cut as the call summary cuts it: everything before the login
// marker but the blank just in front of it.
std::string_view name_of(std::string_view login) {
  // p counts from 1. In "BOB BROWN on at" the marker is at index 10, so p is 11 and the name is
  // the first 9 characters. The record must hold the marker at column 3 or later, otherwise p - 2
  // wraps round or leaves an empty name.
  const std::size_t p = login.find(kLogin) + 1;
  return login.substr(0, p - 2);
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
  // can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 64-bit FNV-1a: XOR first, then multiply, with the product wrapping at 64 bits. The bytes are
// taken as unsigned char so that values above 127 are not sign-extended.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// Records have no line ends between them, so a CR or LF in the log would fail the range check as
// well.
TEST(MakeCallers, EveryRecordIsSixtyFourPrintableBytes) {
  const std::string log = generate_callers(400, kDefaultSeed);
  ASSERT_EQ(log.size(), 400 * kRecordLength);
  for (unsigned char c : log) {
    ASSERT_GE(c, 32) << "control character in the log";
    ASSERT_LE(c, 126);
  }
  for (std::string_view record : records_of(log)) {
    EXPECT_EQ(record.back(), ' ') << "column 64 is blank: " << record;
    EXPECT_NE(record.find_first_not_of(' '), std::string_view::npos) << "empty record";
  }
}

TEST(MakeCallers, EachRecordHoldsOnlyTheMarkerOfItsKind) {
  for (const std::uint64_t seed : std::initializer_list<std::uint64_t>{1, 2, kDefaultSeed}) {
    const std::string log = generate_callers(2000, seed);
    for (std::string_view record : records_of(log)) {
      EXPECT_LE(marker_count(record), 1) << record;
      // Checked both ways: each login has a baud text, and no other record has one that a search
      // for " BAUD" could hit.
      EXPECT_EQ(record.find(" BAUD") != std::string_view::npos, kind_of(record) == Kind::kLogin) << record;
    }
  }
}

// brace_seen is true between a brace record and its login. Small counts are included because a
// short log must still consist of whole calls; 2 is the smallest that holds a brace and a login.
TEST(MakeCallers, EveryCallIsActivityThenBraceThenLogin) {
  for (const std::uint64_t seed : std::initializer_list<std::uint64_t>{1, 7, kDefaultSeed}) {
    for (const std::uint64_t count : std::initializer_list<std::uint64_t>{2, 3, 4, 5, 17, 63, 400, 3001}) {
      const std::string log = generate_callers(count, seed);
      const auto records = records_of(log);
      ASSERT_EQ(records.size(), count);
      bool brace_seen = false;
      for (std::string_view record : records) {
        switch (kind_of(record)) {
          case Kind::kLogin:
            EXPECT_TRUE(brace_seen) << "login without its brace record, seed " << seed << ": " << record;
            brace_seen = false;
            break;
          case Kind::kBrace:
            EXPECT_FALSE(brace_seen) << "two brace records in one call: " << record;
            brace_seen = true;
            break;
          default:
            EXPECT_FALSE(brace_seen) << "activity between brace and login: " << record;
            break;
        }
      }
      // A log cut off in the middle of a call would end in a brace or an activity record.
      EXPECT_EQ(kind_of(records.back()), Kind::kLogin) << "count " << count << " seed " << seed;
    }
  }
}

// With a single record there is no room for the brace, so the login stands alone. This is the
// exception to the order tested above, where the counts start at 2.
TEST(MakeCallers, TinyLogs) {
  EXPECT_TRUE(generate_callers(0, 5).empty());
  const std::string one = generate_callers(1, 5);
  ASSERT_EQ(one.size(), kRecordLength);
  EXPECT_EQ(kind_of(one), Kind::kLogin);
  const std::string log = generate_callers(2, 5);
  const auto two = records_of(log);
  EXPECT_EQ(kind_of(two[0]), Kind::kBrace);
  EXPECT_EQ(kind_of(two[1]), Kind::kLogin);
}

// Repeats the cutting of the call summary with columns counted from 1, hence the many "- 1" when
// they become string indexes.
TEST(MakeCallers, LoginFieldsStandWhereTheSummaryCutsThem) {
  const std::set<std::string_view> bauds = {"300", "1200", "2400", "9600"};
  std::set<std::string_view> bauds_seen;
  const std::string log = generate_callers(5000, 42);
  const auto records = records_of(log);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view login = records[i];
    if (kind_of(login) != Kind::kLogin) continue;
    SCOPED_TRACE(std::string(login));
    // The brace record is read from i - 1 below, so a login may not be the first record.
    ASSERT_GE(i, 1u);
    const std::size_t p = login.find(kLogin) + 1;  // counted from 1
    ASSERT_GE(p, 3u);
    EXPECT_EQ(login[p - 2], ' ') << "a blank just before the marker";

    const std::string_view name = name_of(login);
    EXPECT_LE(name.size(), 30u);
    const std::size_t blank = name.find(' ');
    ASSERT_NE(blank, std::string_view::npos) << "first and last name";
    EXPECT_EQ(name.find(' ', blank + 1), std::string_view::npos);
    for (char c : name) EXPECT_TRUE(c == ' ' || (c >= 'A' && c <= 'Z')) << name;

    // "on at " is 6 characters long, so the date starts at column p + 6. Eight characters of date
    // and ", " put the time at p + 16. With p = 11 these are indexes 16 and 26.
    EXPECT_TRUE(valid_date(login.substr(p + 6 - 1, 8))) << login.substr(p + 5, 8);
    EXPECT_TRUE(valid_time(login.substr(p + 16 - 1, 8))) << login.substr(p + 15, 8);

    // The pair: this login record and the record numbered one below it, its brace record.
    const std::string pair = std::string(login) + std::string(records[i - 1]);
    // b is the column of the blank before BAUD. At least 5 leaves room for the four characters in
    // front, and at most 64 puts it in the login, so b can also index the login below.
    const std::size_t b = pair.find(" BAUD") + 1;
    ASSERT_GE(b, 5u);
    ASSERT_LE(b, kRecordLength) << "baud text in the login record";
    // Four characters of speed and the 11 of " BAUD,N,8,1". A speed of 300 comes with a blank in
    // front, which the check after next allows.
    const std::string baud = pair.substr(b - 4 - 1, 15);
    EXPECT_EQ(baud.substr(4), " BAUD,N,8,1");
    EXPECT_TRUE(all_digits(baud.substr(0, 4)) || (baud[0] == ' ' && all_digits(baud.substr(1, 3)))) << baud;
    // b - 2 is the index of the last digit, so the search runs back from there to the blank before
    // the speed and takes the whole number, whatever its length.
    const std::size_t digits_from = login.rfind(' ', b - 2) + 1;
    const std::string_view full_baud = login.substr(digits_from, b - 1 - digits_from);
    EXPECT_TRUE(bauds.count(full_baud)) << full_baud;
    bauds_seen.insert(full_baud);
    EXPECT_EQ(login.substr(b - 1), std::string(" BAUD,N,8,1") + std::string(kRecordLength - b - 10, ' '));

    const std::string_view brace = records[i - 1];
    ASSERT_EQ(kind_of(brace), Kind::kBrace);
    // Column 119 of the pair is index 118, and 118 - 64 = 54 in the brace record.
    const std::string length = pair.substr(119 - 1, 9);
    EXPECT_EQ(length, std::string(brace.substr(54, 9)));
    const std::size_t first = length.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    const std::string hms = length.substr(first);
    ASSERT_GE(hms.size(), 7u) << length;
    // The hour may be a single digit: "0:12:34" has 7 characters and becomes "00:12:34" for
    // valid_time.
    const std::string padded = hms.size() == 7 ? "0" + hms : hms;
    EXPECT_TRUE(valid_time(padded)) << length;
    // Blanks on both sides of the nine columns show that the cut takes the whole length and
    // nothing next to it.
    EXPECT_EQ(brace[53], ' ');
    EXPECT_EQ(brace[63], ' ');
  }
  // The log must be long enough for all four speeds to turn up, not just valid ones.
  EXPECT_EQ(bauds_seen, bauds);
}

// Activity records are collected in call because the login time they are compared with comes after
// them in the log.
TEST(MakeCallers, CallsFollowEachOtherInTime) {
  const auto log = generate_callers(400, kDefaultSeed);
  const auto records = records_of(log);
  // Below the smallest possible login minute, so the first call passes.
  long previous_end = -1;
  long login_minute = 0;
  std::vector<std::string_view> call;
  for (std::string_view record : records) {
    if (kind_of(record) != Kind::kLogin) {
      call.push_back(record);
      continue;
    }
    const std::size_t p = record.find(kLogin);
    const std::string_view date = record.substr(p + 6, 8);
    const std::string_view time = record.substr(p + 16, 8);
    login_minute = minutes_of(date, time.substr(0, 5));
    EXPECT_GE(login_minute, previous_end)
        << "one line: a call starts after the one before it ended: " << record;
    // The record just before the login is taken as the brace record, so call must not be empty
    // here.
    const std::string_view length = call.back().substr(54, 9);  // the brace record
    const std::size_t colon = length.find(':');
    const long minutes =
        number(length.substr(length.find_first_not_of(' '), colon - length.find_first_not_of(' '))) * 60 +
        number(length.substr(colon + 1, 2));
    // Seconds are dropped from both login time and length, which can hide up to one more minute. A
    // login at 20:00:50 with 0:05:30 ends at 20:06:20, while 20:00 + 5 gives 20:05; the added
    // minute makes it 20:06.
    const long end = login_minute + minutes + 1;
    for (std::string_view activity : call) {
      const Kind kind = kind_of(activity);
      if (kind != Kind::kUpload && kind != Kind::kDownload) continue;
      // The last colon belongs to the time, so two back is the start of HH:MM and nine further
      // back the start of the date.
      const std::size_t at = activity.find_last_of(':') - 2;  // "MM-DD-YY HH:MM"
      const long when = minutes_of(activity.substr(at - 9, 8), activity.substr(at, 5));
      EXPECT_GE(when, login_minute) << activity;
      EXPECT_LE(when, end) << activity;
    }
    // Back to the end without the added minute, so that a call starting soon after this one is not
    // rejected.
    previous_end = end - 1;
    call.clear();
  }
}

// Sets lower limits for the default log, so that listings and searches have uploads, downloads,
// killed messages, repeat callers and repeated files to show.
TEST(MakeCallers, ExamplesShowEveryListing) {
  const std::string log = generate_callers(400, kDefaultSeed);
  std::map<std::string_view, int> calls_of;
  std::map<std::string, int> uploads_of;
  std::map<std::string, int> downloads_of;
  int uploads = 0;
  int downloads = 0;
  int killed = 0;
  for (std::string_view record : records_of(log)) {
    switch (kind_of(record)) {
      case Kind::kLogin:
        ++calls_of[name_of(record)];
        break;
      case Kind::kUpload:
        ++uploads;
        ++uploads_of[std::string(record.substr(2, 12))];
        break;
      case Kind::kDownload:
        ++downloads;
        // The file name is a 12-column field in both kinds: after two blanks in an upload, after "
        // Downloaded " (13 characters) here.
        ++downloads_of[std::string(record.substr(13, 12))];
        break;
      case Kind::kKilled:
        ++killed;
        break;
      default:
        break;
    }
  }
  EXPECT_GE(uploads, 5);
  EXPECT_GE(downloads, 10);
  EXPECT_GE(killed, 3);
  int frequent_callers = 0;
  for (const auto& [name, calls] : calls_of) frequent_callers += calls >= 3 ? 1 : 0;
  EXPECT_GE(frequent_callers, 3);
  int reuploaded = 0;
  for (const auto& [file, count] : uploads_of) reuploaded += count >= 2 ? 1 : 0;
  EXPECT_GE(reuploaded, 1);
  int redownloaded = 0;
  for (const auto& [file, count] : downloads_of) redownloaded += count >= 2 ? 1 : 0;
  EXPECT_GE(redownloaded, 3);
}

TEST(MakeCallers, SameSeedSameBytes) {
  EXPECT_EQ(generate_callers(3000, 99), generate_callers(3000, 99));
  EXPECT_NE(generate_callers(3000, 99), generate_callers(3000, 100));
  // Pins the generator across compilers and library versions; examples/CALLERS is this log.
  // Change it only together with examples/CALLERS.
  EXPECT_EQ(fnv1a(generate_callers(400, kDefaultSeed)), 0x2B096B315DB852A2ull);
}

TEST(MakeCallers, WrittenFileEqualsTheLogInMemory) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // More than the 1 MiB buffer, so that it is flushed on the way.
  constexpr std::uint64_t kCount = 40000;
  // 40000 records of 64 bytes are 2,560,000 bytes, against 1,048,576 in 1 MiB.
  ASSERT_TRUE(write_callers(file, kCount, 3));
  std::rewind(file);
  // One byte more than expected, so that a file that is too long shows up as well as one that is
  // too short.
  std::string written(kCount * kRecordLength + 1, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, generate_callers(kCount, 3));
}

// Gives each test its own directory, named after the test, and a temporary stream for the
// command's messages.
class MakeCallersCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("make_callers_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    diagnostics_ = std::tmpfile();
    ASSERT_NE(diagnostics_, nullptr);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when the assertion in SetUp failed, and fclose must not be
    // given a null pointer.
    if (diagnostics_ != nullptr) std::fclose(diagnostics_);
    std::filesystem::remove_all(dir_);
  }
  int run(std::vector<std::string> words) {
    // The views refer to words, which lives until the command has returned.
    std::vector<std::string_view> args(words.begin(), words.end());
    return run_make_callers(args, diagnostics_);
  }
  std::string out() const { return (dir_ / "CALLERS").string(); }

  std::filesystem::path dir_;
  std::FILE* diagnostics_ = nullptr;
};

TEST_F(MakeCallersCommand, BytesAreCutToWholeRecords) {
  ASSERT_EQ(run({"--bytes", "100000", "--seed", "7", out()}), 0);
  // 100000 / 64 is 1562 whole records, so 99968 bytes are written and the remaining 32 are
  // dropped.
  EXPECT_EQ(std::filesystem::file_size(out()), 100000u / 64 * 64);
  EXPECT_EQ(read_file(out()), generate_callers(100000 / 64, 7));

  ASSERT_EQ(run({"--bytes", "64K", out()}), 0);
  EXPECT_EQ(std::filesystem::file_size(out()), 65536u);
  EXPECT_EQ(read_file(out()), generate_callers(1024, kDefaultSeed));

  // Less than one record is not an error: the command succeeds and the longer file of the run
  // before is replaced by an empty one.
  ASSERT_EQ(run({"--bytes", "63", out()}), 0);
  EXPECT_EQ(std::filesystem::file_size(out()), 0u);
}

TEST_F(MakeCallersCommand, RecordsAndDefaults) {
  // The options may also follow the file name.
  ASSERT_EQ(run({out(), "--records", "10"}), 0);
  EXPECT_EQ(std::filesystem::file_size(out()), 640u);
  ASSERT_EQ(run({out()}), 0);
  EXPECT_EQ(read_file(out()), generate_callers(kDefaultRecords, kDefaultSeed));
}

// Exit code 2 stands for arguments that are refused, 1 for an output file that can't be created.
TEST_F(MakeCallersCommand, BadArguments) {
  EXPECT_EQ(run({"--records", "10", "--bytes", "640", out()}), 2);
  EXPECT_EQ(run({"--records", "10"}), 2);
  EXPECT_EQ(run({"--records", "ten", out()}), 2);
  // The K suffix accepted for --bytes is refused for --records.
  EXPECT_EQ(run({"--records", "10K", out()}), 2);
  EXPECT_EQ(run({"--seed"}), 2);
  EXPECT_EQ(run({"--colour", out()}), 2);
  EXPECT_EQ(run({out(), out()}), 2);
  // Refused arguments must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(out()));
  EXPECT_EQ(run({(dir_ / "no_such_dir" / "CALLERS").string()}), 1);
}

}  // namespace
}  // namespace callview::tools
