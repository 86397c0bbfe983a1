// The fields of a row of a data report: the call's dates and lengths, the record's kind and file.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace callview::testing
