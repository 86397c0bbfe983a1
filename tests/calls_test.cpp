// The fields of a row of a data report: the call's dates and lengths, the record's kind and file.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "reports/calls.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

TEST(Calls, DatesOfTheLogAreValidMonthsAndDaysOfTwoCenturies) {
  struct Case {
    const char* date;
    const char* iso;
  } cases[] = {
      {"06-30-86", "1986-06-30"}, {"01-01-70", "1970-01-01"}, {"12-31-69", "2069-12-31"},
      {"02-29-00", "2000-02-29"}, {"02-29-96", "1996-02-29"}, {"02-29-99", ""},
      {"02-28-99", "1999-02-28"}, {"04-31-86", ""},           {"13-01-86", ""},
      {"00-10-86", ""},           {"06-00-86", ""},           {"6-30-86", ""},
      {"06/30/86", ""},           {"06-30-1986", ""},         {"0a-30-86", ""},
      {"0:-30-86", ""},           {"06-3?-86", ""},           {"", ""},
      {"06-30-8 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(iso_date_of(c.date), c.iso) << c.date;
}

TEST(Calls, DatesOfTheCommandLineAreWrittenYearMonthDay) {
  struct Case {
    const char* date;
    bool valid;
  } cases[] = {
      {"1986-06-30", true},  {"2000-02-29", true},   {"1900-02-29", false}, {"2024-02-29", true},
      {"1986-6-30", false},  {"86-06-30", false},    {"1986-13-01", false}, {"1986-06-31", false},
      {"0000-01-01", false}, {"1986-06-30x", false}, {"", false},           {"1986-06-3a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_iso_date(c.date), c.valid) << c.date;
}

TEST(Calls, LengthsAreHoursMinutesAndSeconds) {
  struct Case {
    const char* length;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"0:15:56", 956},          {"12:00:00", 43200},       {"123:59:59", 123 * 3600 + 3599},
      {"0:60:00", std::nullopt}, {"0:00:60", std::nullopt}, {"0:5:56", std::nullopt},
      {":15:56", std::nullopt},  {"0:15", std::nullopt},    {"0:15:56 ", std::nullopt},
      {"a:15:56", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(seconds_of(c.length), c.seconds) << c.length;
}

TEST(Calls, AKindIsTheFirstMarkerInTheOrderLoginUploadDownloadKilledBrace) {
  struct Case {
    const char* text;
    RecordKind kind;
    const char* file;
  } cases[] = {
      {"JOHN SMITH on at 06-30-86, 08:37:22, 9600 BAUD,N,8,1", RecordKind::kLogin, ""},
      {"  QMODEM43.ZIP >> uploaded  12-22-86 21:20", RecordKind::kUpload, "QMODEM43.ZIP"},
      {"QMODEM43.ZIP>> uploaded", RecordKind::kUpload, "QMODEM43.ZIP"},
      {">> uploaded at the start", RecordKind::kUpload, ""},
      {"  Downloaded PKZ110.EXE    12-22-86 21:18", RecordKind::kDownload, "PKZ110.EXE"},
      {"  Downloaded", RecordKind::kDownload, ""},
      {"  Killed Msg # 1234", RecordKind::kKilled, ""},
      {"  } Msgs read 20 left 1  Files up 0 dn 2", RecordKind::kBrace, ""},
      {"  Read msgs 1201-1220", RecordKind::kOther, ""},
      {"  downloaded x.zip  killed msg  ON AT", RecordKind::kOther, ""},
      {"} Killed Msg Downloaded A.ZIP B.ZIP >> uploaded", RecordKind::kUpload, "B.ZIP"},
      {"X on at } Downloaded A.ZIP", RecordKind::kLogin, ""},
      {"Downloaded A.ZIP } Killed Msg", RecordKind::kDownload, "A.ZIP"},
      {"Killed Msg }", RecordKind::kKilled, ""},
  };
  for (const Case& c : cases) {
    const std::string r = record(c.text);
    EXPECT_EQ(kind_of(r), c.kind) << c.text;
    // The look of the rows finds the same kind as the markers' own test.
    EXPECT_EQ(look_at_record(r, '"').kind, c.kind) << c.text;
    EXPECT_EQ(file_of(r, look_at_record(r, '"')), c.file) << c.text;
  }
  // A marker cut by the end of the record is not held.
  const std::pair<std::string, RecordKind> ends[] = {
      {std::string(60, '.') + "on a", RecordKind::kOther},
      {std::string(59, '.') + "on at", RecordKind::kLogin},
      {std::string(63, '.') + "}", RecordKind::kOther},
      {std::string(54, '.') + "Downloaded", RecordKind::kDownload},
      {std::string(55, '.') + "Downloade", RecordKind::kOther},
      {std::string(48, '.') + "Killed Msg", RecordKind::kKilled},
  };
  for (const auto& [r, kind] : ends) {
    EXPECT_EQ(kind_of(r), kind) << r;
    EXPECT_EQ(look_at_record(r, '"').kind, kind) << r;
  }
}

// The call of a line is cut from the pair that the line of its login record brings: the login
// record and the record below it, blanks when none comes with it.
TEST(Calls, ACallIsCutFromThePairThatTheLineOfItsLoginRecordBrings) {
  const std::string login = record("JOHN SMITH on at 06-30-86, 08:37:22, 9600 BAUD,N,8,1");
  const std::string brace = record("  } Msgs read 0 left 2  Files up 2 dn 0       On for    0:20:54");
  const std::string upload = record("  QMODEM43.ZIP >> uploaded  12-22-86 21:20");
  struct Case {
    ListingLine line;
    int32_t login;
    const char* length;
  } cases[] = {
      {{login, 9, login, LineRole::kListed, brace}, 9, "0:20:54"},
      {{upload, 8, upload, LineRole::kListed, {}}, 9, "0:20:54"},
      // The first line of a group header starts its call, the second (its brace record) does
      // not; below record 1 stand blanks.
      {{login, 1, login, LineRole::kGroupHeader, {}}, 1, ""},
      {{brace, 7, brace, LineRole::kGroupHeader, {}}, 1, ""},
      // A line that is no login record may bring the record below it too.
      {{upload, 6, upload, LineRole::kListed, brace}, 1, ""},
      {{login, 5, login, LineRole::kGroupHeader, brace}, 5, "0:20:54"},
  };
  CallTracker calls;
  for (const Case& c : cases) {
    const Call& call = calls.follow(c.line);
    EXPECT_EQ(call.login, c.login) << c.line.record;
    EXPECT_EQ(call.caller, "JOHN SMITH") << c.line.record;
    EXPECT_EQ(call.length, c.length) << c.line.record;
    EXPECT_EQ(call.baud, "9600 BAUD,N,8,1") << c.line.record;
  }
}

// A start is a valid date and a valid time of day; an end is the start moved on by the length,
// over midnight, the ends of months and years and leap days, never past the year 9999.
TEST(Calls, AStartIsADateAndATimeOfDayAndAnEndIsTheStartMovedOnByTheLength) {
  struct Case {
    const char* date;
    const char* time;
    int64_t seconds;
    const char* start;
    const char* end;
  } cases[] = {
      {"1986-06-30", "08:37:22", 956, "1986-06-30T08:37:22", "1986-06-30T08:53:18"},
      {"1986-06-30", "23:59:59", 0, "1986-06-30T23:59:59", "1986-06-30T23:59:59"},
      {"1986-06-30", "23:59:59", 1, "1986-06-30T23:59:59", "1986-07-01T00:00:00"},
      {"1986-06-29", "23:50:00", 1200, "1986-06-29T23:50:00", "1986-06-30T00:10:00"},
      {"1999-12-31", "23:30:00", 3600, "1999-12-31T23:30:00", "2000-01-01T00:30:00"},
      {"2000-02-28", "23:00:00", 7200, "2000-02-28T23:00:00", "2000-02-29T01:00:00"},
      {"1987-02-28", "23:00:00", 7200, "1987-02-28T23:00:00", "1987-03-01T01:00:00"},
      {"2069-12-31", "00:00:00", (999 * 3600) + 3599, "2069-12-31T00:00:00", "2070-02-10T15:59:59"},
      {"9999-12-31", "23:59:59", 0, "9999-12-31T23:59:59", "9999-12-31T23:59:59"},
      {"9999-12-31", "23:59:59", 1, "9999-12-31T23:59:59", ""},
      {"1986-06-30", "00:00:00", int64_t{1} << 62, "1986-06-30T00:00:00", ""},
      {"1986-06-30", "24:00:00", 0, "", ""},
      {"1986-06-30", "23:60:00", 0, "", ""},
      {"1986-06-30", "23:59:60", 0, "", ""},
      {"1986-06-30", "7:11:19", 0, "", ""},
      {"1986-06-30", "07:11", 0, "", ""},
      {"1986-06-30", "07-11-19", 0, "", ""},
      {"1986-06-30", "0a:11:19", 0, "", ""},
      {"", "07:11:19", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::array<char, kIsoTimeLength> start{};
    const std::string_view started(start.data(), put_start(c.date, c.time, start.data()));
    EXPECT_EQ(started, c.start) << c.date << " " << c.time;
    if (started.empty()) continue;
    std::array<char, kIsoTimeLength> end{};
    EXPECT_EQ(std::string_view(end.data(), put_end(started, c.seconds, end.data())), c.end)
        << c.start << " + " << c.seconds;
  }
}

TEST(Calls, TheSpeedIsTheNumberThatTheBaudBeginsWith) {
  struct Case {
    const char* baud;
    std::optional<int64_t> bps;
  } cases[] = {
      {"2400 BAUD,N,8,1", 2400},
      {"300 BAUD", 300},
      {"0300 BAUD", 300},
      {"19200", 19200},
      {"FAST BAUD,N,8,1", std::nullopt},
      {" 2400 BAUD", std::nullopt},
      {"", std::nullopt},
      {"1234567890123456789", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bps_of(c.baud), c.bps) << c.baud;
}

// The time of a transfer or a killed message is the first date and time after its marker.
TEST(Calls, TheTimeOfARecordIsTheFirstDateAndTimeAfterItsMarker) {
  struct Case {
    const char* text;
    const char* at;
  } cases[] = {
      {"  QMODEM43.ZIP >> uploaded  12-22-86 21:20", "1986-12-22T21:20"},
      {"  Downloaded PKZ110.EXE    12-22-86 21:18:07", "1986-12-22T21:18:07"},
      {"  Killed Msg # 12 on 01-01-00 00:00", "2000-01-01T00:00"},
      {"  Downloaded 01-02-86.TXT  12-31-69 23:59", "2069-12-31T23:59"},
      {"  Downloaded A.ZIP 12-22-86 21:18:5", "1986-12-22T21:18"},
      {"  Downloaded A.ZIP 12-22-86 21:18:", "1986-12-22T21:18"},
      {"12-22-86 21:20 A.ZIP >> uploaded", ""},
      {"  A.ZIP >> uploaded  12-22-86 21:201", ""},
      {"  A.ZIP >> uploaded  12-22-86 21:20:591", "1986-12-22T21:20"},
      {"  A.ZIP >> uploaded  112-22-86 21:20", ""},
      {"  A.ZIP >> uploaded  02-29-87 21:20  03-01-87 10:00", ""},
      {"  A.ZIP >> uploaded  02-29-88 24:00", ""},
      {"  A.ZIP >> uploaded  02-29-88 23:60", ""},
      {"  A.ZIP >> uploaded  02-29-88 23:59:60", ""},
      {"  A.ZIP >> uploaded  02-29-88  23:59", ""},
      {"  A.ZIP >> uploaded  12-22-86, 21:20", ""},
      {"  Read msgs 12-22-86 21:20", ""},
      {"X on at 12-22-86 21:20:00 >> uploaded", ""},
      {"  Killed Msg # 1234", ""},
  };
  for (const Case& c : cases) {
    const std::string r = record(c.text);
    std::array<char, kIsoTimeLength> at{};
    EXPECT_EQ(std::string_view(at.data(), put_at(r, look_at_record(r, '"'), at.data())), c.at) << c.text;
  }
  // A time that the end of the record cuts is none.
  const std::string cut = std::string(45, ' ') + ">> uploaded 06-22-86 07:1";
  std::array<char, kIsoTimeLength> at{};
  EXPECT_EQ(
      put_at(cut.substr(0, kRecordLength), look_at_record(cut.substr(0, kRecordLength), '"'), at.data()), 0U);
}

}  // namespace
}  // namespace callview::testing
