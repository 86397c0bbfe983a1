/*
 * Builds a synthetic callers log of fixed-length text records and offers it as a string, as a
 * write to an open stream and as a command-line run. Each login is simulated against a running
 * clock: a caller is drawn from a pool, a list of activities is planned, and next_call turns it
 * into activity records, a brace record with the totals and, last, the login record. Message
 * numbers, recent kills, the pool and the clock carry over from one call to the next. Every choice
 * comes from one seeded random source, so adding, removing or reordering a draw changes all that
 * follows in the log.
 */
#include "tools/callers_generator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace callview::tools {

namespace {

// clang-format off
constexpr std::array<std::string_view, 62> kFirstNames = {
    "JOHN",    "MARY",    "ROBERT",  "LINDA",   "JAMES",   "PATRICIA", "MICHAEL", "BARBARA",
    "WILLIAM", "SUSAN",   "DAVID",   "KAREN",   "RICHARD", "NANCY",    "THOMAS",  "DONNA",
    "CHARLES", "CAROL",   "JOSEPH",  "SHARON",  "DONALD",  "LISA",     "GEORGE",  "BETTY",
    "KENNETH", "SANDRA",  "STEVEN",  "DEBORAH", "EDWARD",  "CYNTHIA",  "BRIAN",   "ANGELA",
    "RONALD",  "BRENDA",  "ANTHONY", "PAMELA",  "KEVIN",   "DIANE",    "JASON",   "JANET",
    "MARK",    "CATHY",   "PAUL",    "LAURA",   "GARY",    "JULIE",    "LARRY",   "KATHY",
    "FRANK",   "RUTH",    "SCOTT",   "ELLEN",   "ERIC",    "JUDY",     "DENNIS",  "GLORIA",
    "WALTER",  "PEGGY",   "JERRY",   "RALPH",   "HAROLD",  "TERRY",
};

// The widest names, PATRICIA and RICHARDSON, take a login record to 61 columns by the sum asserted
// below, so there are three columns left for a longer name.
constexpr std::array<std::string_view, 62> kLastNames = {
    "SMITH",    "JOHNSON",  "WILLIAMS", "BROWN",    "JONES",   "MILLER",     "DAVIS",
    "WILSON",   "ANDERSON", "TAYLOR",   "THOMAS",   "MOORE",   "MARTIN",     "JACKSON",
    "THOMPSON", "WHITE",    "HARRIS",   "CLARK",    "LEWIS",   "ROBINSON",   "WALKER",
    "YOUNG",    "ALLEN",    "KING",     "WRIGHT",   "SCOTT",   "HILL",       "GREEN",
    "ADAMS",    "BAKER",    "NELSON",   "CARTER",   "MITCHELL", "ROBERTS",   "TURNER",
    "PHILLIPS", "CAMPBELL", "PARKER",   "EVANS",    "EDWARDS", "COLLINS",    "STEWART",
    "MORRIS",   "MURPHY",   "COOK",     "ROGERS",   "MORGAN",  "COOPER",     "PETERSON",
    "REED",     "BAILEY",   "BELL",     "KELLY",    "HOWARD",  "WARD",       "COX",
    "RICHARDSON", "WOOD",   "WATSON",   "BROOKS",   "ATKINS",  "SULLIVAN",
};

// The size drives the simulated transfer time and is never printed in a record.
struct FileEntry {
  std::string_view name;  // DOS 8.3
  std::uint32_t kilobytes;
};

// Order matters here: pick_file gives half of its draws to the first kPopularFiles entries alone,
// so moving an entry across that boundary changes how often it turns up.
constexpr std::array<FileEntry, 52> kFiles = {{
    {"QMODEM43.ZIP", 212}, {"PKZ110.EXE", 142},  {"PKX35A35.EXE", 58},  {"ARC602.EXE", 88},
    {"PROCOMM.ARC", 188},  {"PCOMM24.ZIP", 276}, {"TELIX315.ZIP", 301}, {"LIST75.ZIP", 34},
    {"SCAN89.ZIP", 96},    {"FLUSHOT.ARC", 41},  {"DSZ0920.ZIP", 79},   {"ZMODEM.DOC", 22},
    {"PCWRITE.ARC", 244},  {"PCFILE.ARC", 198},  {"PCCALC.ARC", 176},   {"GALAXY.ARC", 131},
    {"EMPIRE.ZIP", 117},   {"TREK.ARC", 64},     {"CHESS88.ZIP", 83},   {"TETRIS.ZIP", 47},
    {"LHARC113.EXE", 52},  {"PAK251.EXE", 70},   {"ZOO210.EXE", 61},    {"4DOS30.ZIP", 232},
    {"QEDIT21.ZIP", 91},   {"VDE152.ZIP", 44},   {"BLANKER.COM", 2},    {"CLOCK.COM", 3},
    {"DIRSORT.ZIP", 12},   {"LZEXE91.ZIP", 29},  {"DOSUTIL.ARC", 67},   {"MODEMS.TXT", 18},
    {"BBSLIST.TXT", 39},   {"HAYES.DOC", 26},    {"QWKMAIL.ZIP", 103},  {"GIFVIEW.ZIP", 57},
    {"VGADEMO.ZIP", 164},  {"PIANO.COM", 9},     {"SOUNDS.ARC", 121},   {"ASMLIB.ARC", 74},
    {"PASCAL.ZIP", 138},   {"FRACTINT.ZIP", 286}, {"CSHOW83.ZIP", 109}, {"VPIC30.ZIP", 98},
    {"TAXES88.ZIP", 81},   {"CHECKBK.ARC", 36},  {"GENEALGY.ZIP", 154}, {"LOTTO.BAS", 5},
    {"BIORHYTM.BAS", 7},   {"STARTREK.BAS", 31}, {"HACKER.TXT", 14},    {"NETMAIL.ZIP", 127},
}};
// clang-format on

template <typename List, typename Name>
constexpr std::size_t longest(const List& list, Name name) {
  // An empty list gives 0. The name argument is a function that gets the text out of an entry, so
  // one template serves both plain names and FileEntry.
  std::size_t most = 0;
  for (const auto& entry : list) most = std::max(most, name(entry).size());
  return most;
}
constexpr auto kSelf = [](std::string_view s) { return s; };
constexpr auto kFileName = [](const FileEntry& f) { return f.name; };

// The longest login record: name, " on at ", date, ", ", time, ", ", four digits, " BAUD,N,8,1".
static_assert(longest(kFirstNames, kSelf) + 1 + longest(kLastNames, kSelf) + 7 + 8 + 2 + 8 + 2 + 4 + 11 <=
              kRecordLength);
// The transfer records pad names to 12 columns, and padding does not cut, so a longer name would
// shift the date and time after it.
static_assert(longest(kFiles, kFileName) <= 12, "file names are DOS 8.3");

// Index-aligned with kModemShare and sorted from slow to fast: Caller::modem is an index into
// both, and a noisy line falls back by taking one from that index. The shares must add up to 100.
constexpr std::array<std::uint32_t, 4> kBauds = {300, 1200, 2400, 9600};
// Percent of callers whose modem reaches each baud rate.
constexpr std::array<std::uint32_t, 4> kModemShare = {10, 35, 40, 15};

constexpr std::size_t kCallerPool = 160;
// The regulars are simply the first 12 places of the pool. A place stays regular when churn puts a
// new caller in it.
constexpr std::size_t kRegulars = 12;      // callers who make half of all calls
constexpr std::size_t kPopularFiles = 12;  // files that get half of all transfers
constexpr std::uint32_t kChurnCalls = 40;  // one caller leaves and a new one joins this often
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;

// Columns (from 1) of the brace record.
constexpr std::size_t kBraceLabelColumn = 47;
// Together with the width this covers columns 55 to 63 and leaves the last column of the record
// blank.
constexpr std::size_t kBraceLengthColumn = 55;
constexpr std::size_t kBraceLengthWidth = 9;

// Calendar fields as people write them: month and day count from 1, hours run from 0 to 23. No
// time zone is applied.
struct CivilTime {
  std::uint32_t year;
  std::uint32_t month;
  std::uint32_t day;
  std::uint32_t hour;
  std::uint32_t minute;
  std::uint32_t second;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // January and February count as months 10 and 11 of the year before, so a leap day comes at the
  // end of the counted year and needs no special case. For 1986-01-01 the year becomes 1985.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // Day of a year that begins on 1 March; the 153 comes from the 153 days in each run of five
  // months from March. For 1 January: (153 * 10 + 2) / 5 = 306.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years or 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1986-01-01: 4 * 146097 + 140924 - 719468 = 5844 days.
  return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil with the time of day added. It expects seconds that are not
// negative, because the division and remainder here round toward zero; the generator's clock
// starts in 1986 and only moves forward.
CivilTime civil_from_seconds(std::int64_t seconds) {
  const std::int64_t days = seconds / kSecondsPerDay;
  const std::int64_t of_day = seconds % kSecondsPerDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // The leap days are taken out before dividing by 365, so the last day of an era, 146096, gives
  // (146096 - 100 + 4 - 1) / 365 = 399 and not 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month counted from March as 0. Day 306 gives (1530 + 2) / 153 = 10, which is turned back into
  // month 1, day 1, and the year then gets back the one that January and February had lost.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<std::uint32_t>(year),
          static_cast<std::uint32_t>(month),
          static_cast<std::uint32_t>(day),
          static_cast<std::uint32_t>(of_day / 3600),
          static_cast<std::uint32_t>(of_day / 60 % 60),
          static_cast<std::uint32_t>(of_day % 60)};
}

// Writes one record: blanks first, then texts from left to right. Nothing goes past column 64.
class RecordLine {
 public:
  // The record must have kRecordLength writable bytes, which stay the caller's. Filling them with
  // blanks first lets column and padded skip ahead without writing, and overwrites whatever a
  // reused buffer held.
  explicit RecordLine(char* record) : record_(record) { std::memset(record_, ' ', kRecordLength); }

  RecordLine& text(std::string_view s) {
    for (char c : s) put(c);
    return *this;
  }
  RecordLine& number(std::uint32_t n) {
    // Ten digits hold the largest 32-bit value, 4294967295. Digits come out lowest first and are
    // put in reverse; the do loop makes zero print as "0".
    char digits[10];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count != 0) put(digits[--count]);
    return *this;
  }
  RecordLine& two_digits(std::uint32_t n) {
    // Higher digits are dropped, so 7 becomes "07" and 123 would become "23".
    put(static_cast<char>('0' + n / 10 % 10));
    put(static_cast<char>('0' + n % 10));
    return *this;
  }
  // Moves to a column counted from 1.
  RecordLine& column(std::size_t col) {
    // Columns start at 1, so 0 is not allowed. Moving back is possible, and later text then
    // overwrites what stands there.
    pos_ = col - 1;
    return *this;
  }
  // Text padded with blanks to a width.
  RecordLine& padded(std::string_view s, std::size_t width) {
    // The width is a minimum: a longer text is written whole and moves what follows to the right.
    const std::size_t start = pos_;
    text(s);
    if (pos_ < start + width) pos_ = start + width;
    return *this;
  }
  // MM-DD-YY
  RecordLine& date(const CivilTime& t) {
    two_digits(t.month).text("-").two_digits(t.day).text("-").two_digits(t.year % 100);
    return *this;
  }
  // HH:MM
  RecordLine& short_time(const CivilTime& t) { return two_digits(t.hour).text(":").two_digits(t.minute); }
  // HH:MM:SS
  RecordLine& long_time(const CivilTime& t) { return short_time(t).text(":").two_digits(t.second); }

 private:
  void put(char c) {
    // The position advances even when the character is dropped, so text past the end is cut
    // without disturbing the bytes of the next record in the same buffer.
    if (pos_ < kRecordLength) record_[pos_] = c;
    ++pos_;
  }

  char* record_;
  std::size_t pos_ = 0;
};

// The call length as H:MM:SS, right-aligned in its columns of the brace record.
void put_length(RecordLine& line, std::int64_t seconds) {
  const auto hours = static_cast<std::uint32_t>(seconds / 3600);
  const auto minutes = static_cast<std::uint32_t>(seconds / 60 % 60);
  const auto secs = static_cast<std::uint32_t>(seconds % 60);
  const std::size_t hour_digits = hours >= 10 ? 2 : 1;
  // The six characters ":MM:SS" and the hour digits are counted back from the end of the field.
  // For 3725 seconds the text is "1:02:05", starting at column 57 and ending at 63.
  line.column(kBraceLengthColumn + kBraceLengthWidth - 6 - hour_digits)
      .number(hours)
      .text(":")
      .two_digits(minutes)
      .text(":")
      .two_digits(secs);
}

std::uint32_t transfer_seconds(std::uint32_t kilobytes, std::uint32_t baud) {
  // Ten bits a byte on the line and some protocol overhead.
  const std::uint64_t bits = static_cast<std::uint64_t>(kilobytes) * 1024 * 11;
  // The quotient is rounded down and 20 seconds are added for each transfer. 212 kilobytes at 2400
  // baud: 2387968 / 2400 = 994, so 1014 seconds.
  return static_cast<std::uint32_t>(bits / baud) + 20;
}

}  // namespace

CallersGenerator::CallersGenerator(std::uint64_t seed, std::uint64_t record_count)
    : random_(seed), records_left_(record_count) {
  const std::int64_t first_day = days_from_civil(1986, 1, 1) + random_.below(180);
  // The first login falls between 17:00 and 21:00 on a day in the first half of 1986.
  clock_ = first_day * kSecondsPerDay + 17 * kSecondsPerHour + random_.below(4 * 3600);
  // Drawn after the first login time: the order of the draws fixes the log.
  next_message_ = random_.between(800, 1500);  // NOLINT(cppcoreguidelines-prefer-member-initializer)
  callers_.reserve(kCallerPool);
  for (std::size_t i = 0; i < kCallerPool; ++i) callers_.push_back(new_caller());
}

// Draws a name pair and a modem. Nothing keeps names unique, so two places in the pool can hold
// the same name.
CallersGenerator::Caller CallersGenerator::new_caller() {
  Caller caller{};
  caller.first = static_cast<std::uint16_t>(random_.below(kFirstNames.size()));
  caller.last = static_cast<std::uint16_t>(random_.below(kLastNames.size()));
  std::uint32_t roll = random_.below(100);
  std::size_t modem = 0;
  // Weighted choice: each share is subtracted until the roll falls inside one. A roll of 50 leaves
  // 40 after the 10, then 5 after the 35, and stops at index 2, 2400 baud. The bound on the index
  // gives the last share whatever remains.
  while (modem + 1 < kModemShare.size() && roll >= kModemShare[modem]) {
    roll -= kModemShare[modem];
    ++modem;
  }
  caller.modem = static_cast<std::uint8_t>(modem);
  return caller;
}

std::uint32_t CallersGenerator::pick_file() {
  // The other half of the draws covers the whole list, popular files included.
  if (random_.percent(50)) return random_.below(kPopularFiles);
  return random_.below(kFiles.size());
}

std::uint32_t CallersGenerator::pick_message_to_kill() {
  // One of the last 300 messages, not one killed lately.
  std::uint32_t message = 0;
  // With next_message_ at 1000 the candidates are 700 to 999. The retries are bounded, so after
  // eight hits on recent kills the last candidate is used although it was killed lately.
  for (int tries = 0; tries < 8; ++tries) {
    message = next_message_ - 1 - random_.below(std::min<std::uint32_t>(next_message_ - 1, 300));
    if (std::find(recent_kills_.begin(), recent_kills_.end(), message) == recent_kills_.end()) break;
  }
  // A ring: the new number replaces the oldest remembered one, and kills_ counts on without being
  // reset.
  recent_kills_[kills_++ % recent_kills_.size()] = message;
  return message;
}

// Fills plan in a fixed order, bulletins first and uploads last, and returns how many entries it
// wrote. The upper limits add up to 2 + 1 + 2 + 2 + 2 + 1 + 3 + 2 = 15; add does not check the
// bound, so plan must have room for that many, also after a limit is raised.
std::size_t CallersGenerator::plan_activities(Activity* plan) {
  std::size_t count = 0;
  auto add = [&](Activity kind, std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t times = random_.between(lo, hi);
    for (std::uint32_t i = 0; i < times; ++i) plan[count++] = kind;
  };
  if (random_.percent(30)) add(Activity::kBulletin, 1, 2);
  if (random_.percent(4)) add(Activity::kPageSysop, 1, 1);
  if (random_.percent(60)) add(Activity::kReadMessages, 1, random_.percent(20) ? 2 : 1);
  if (random_.percent(30)) add(Activity::kLeaveMessage, 1, 2);
  if (random_.percent(15)) add(Activity::kKillMessage, 1, 2);
  if (random_.percent(25)) add(Activity::kListFiles, 1, 1);
  if (random_.percent(40)) add(Activity::kDownload, 1, 3);
  if (random_.percent(12)) add(Activity::kUpload, 1, 2);
  return count;
}

// Writes one whole call at out and returns its number of records, or 0 once the requested count is
// reached. Each call gets its activities in time order, then the brace record, then the login
// record, although the login came first in time.
std::size_t CallersGenerator::next_call(char* out) {
  if (records_left_ == 0) return 0;

  // The reference points into the pool, where churn can replace the entry, so it must not be used
  // after advance_to_next_call.
  const Caller& caller =
      callers_[random_.percent(50) ? random_.below(kRegulars) : random_.below(kCallerPool)];
  std::size_t speed = caller.modem;
  if (speed > 0 && random_.percent(5)) --speed;  // a noisy line: the modems fell back one step
  const std::uint32_t baud = kBauds[speed];
  const std::int64_t login = clock_;

  std::array<Activity, kMaxCallRecords> plan{};
  std::size_t activities = 0;
  // Two records are reserved for the brace and the login. With a single record left there is room
  // for the login alone, which happens only when the whole log was asked to be one record long.
  if (records_left_ >= 2) {
    activities = plan_activities(plan.data());
    const std::uint64_t room = std::min<std::uint64_t>(records_left_ - 2, kMaxCallRecords - 2);
    if (activities > room) activities = static_cast<std::size_t>(room);
    // A single record left over could not hold a call of its own: give it to this one.
    if (records_left_ - 2 - activities == 1) plan[activities++] = Activity::kListFiles;
  }

  char* record = out;
  std::int64_t now = login + random_.between(20, 90);
  std::uint32_t read = 0;
  std::uint32_t left = 0;
  std::uint32_t uploads = 0;
  std::uint32_t downloads = 0;
  for (std::size_t i = 0; i < activities; ++i, record += kRecordLength) {
    RecordLine line(record);
    switch (plan[i]) {
      case Activity::kBulletin:
        now += random_.between(15, 120);
        line.text("  Bulletin ").number(random_.between(1, 9)).text(" read");
        break;
      case Activity::kPageSysop:
        now += random_.between(30, 240);
        line.text("  Paged sysop");
        break;
      case Activity::kReadMessages: {
        const std::uint32_t count = random_.between(3, 40);
        // Reaches back at least count messages, so the range ends no later than the newest
        // message. With next_message_ 1000, count 10 and 5 more, back is 15 and the range is
        // 985-994.
        const std::uint32_t back = std::min(next_message_ - 1, count + random_.below(150));
        const std::uint32_t from = next_message_ - back;
        now += static_cast<std::int64_t>(count) * random_.between(8, 25);
        line.text("  Read msgs ").number(from).text("-").number(from + count - 1);
        read += count;
        break;
      }
      case Activity::kLeaveMessage: {
        now += random_.between(60, 420);
        // The number is used up here, so later reads and kills can refer to this message.
        line.text("  Left msg # ").number(next_message_++).text(" to ");
        const std::uint32_t roll = random_.below(100);
        if (roll < 40) {
          line.text("ALL");
        } else if (roll < 60) {
          line.text("SYSOP");
        } else {
          const Caller& to = callers_[random_.below(kCallerPool)];
          line.text(kFirstNames[to.first]).text(" ").text(kLastNames[to.last]);
        }
        ++left;
        break;
      }
      case Activity::kKillMessage: {
        now += random_.between(5, 40);
        line.text("  Killed Msg # ").number(pick_message_to_kill());
        break;
      }
      case Activity::kListFiles:
        now += random_.between(30, 300);
        line.text("  Listed files, dir ").number(random_.between(1, 12));
        break;
      case Activity::kDownload:
      case Activity::kUpload: {
        std::uint32_t file = pick_file();
        // Slow callers pass over the big files.
        for (int tries = 0; tries < 4 && transfer_seconds(kFiles[file].kilobytes, baud) > 1500; ++tries) {
          file = pick_file();
        }
        now += std::min<std::uint32_t>(transfer_seconds(kFiles[file].kilobytes, baud), 2400);
        // Taken after the transfer time has been added, so the record shows when the transfer
        // ended.
        const CivilTime done = civil_from_seconds(now);
        if (plan[i] == Activity::kDownload) {
          line.text("  Downloaded ").padded(kFiles[file].name, 12).text("  ");
          ++downloads;
        } else {
          line.text("  ").padded(kFiles[file].name, 12).text(" >> uploaded  ");
          ++uploads;
        }
        line.date(done).text(" ").short_time(done);
        break;
      }
    }
  }
  const std::int64_t logoff = now + random_.between(10, 90);

  // Must be the same test as the one before planning, with records_left_ still unchanged, so that
  // the brace record is written exactly when room was kept for it.
  if (records_left_ >= 2) {
    RecordLine line(record);
    line.text("  } Msgs read ").number(read).text(" left ").number(left);
    line.text("  Files up ").number(uploads).text(" dn ").number(downloads);
    line.column(kBraceLabelColumn).text("On for");
    put_length(line, logoff - login);
    record += kRecordLength;
  }

  {
    const CivilTime on = civil_from_seconds(login);
    RecordLine line(record);
    line.text(kFirstNames[caller.first]).text(" ").text(kLastNames[caller.last]);
    line.text(" on at ").date(on).text(", ").long_time(on).text(", ");
    line.number(baud).text(" BAUD,N,8,1");
    record += kRecordLength;
  }

  const auto written = static_cast<std::size_t>((record - out) / static_cast<std::ptrdiff_t>(kRecordLength));
  records_left_ -= written;
  // The next call is timed from this logoff, so calls never overlap and login times only increase.
  clock_ = logoff;
  advance_to_next_call();
  return written;
}

void CallersGenerator::advance_to_next_call() {
  // Every fortieth call replaces a random place in the pool, which may be a regular's.
  if (++calls_ % kChurnCalls == 0) callers_[random_.below(kCallerPool)] = new_caller();
  clock_ += random_.between(120, 4 * 3600);
  const std::int64_t of_day = clock_ % kSecondsPerDay;
  // Hardly anyone calls between two and seven in the morning.
  if (of_day >= 2 * kSecondsPerHour && of_day < 7 * kSecondsPerHour) {
    // Moves a login in those hours to 07:00 and then up to two hours on. At 03:30 that adds 3.5
    // hours and the random part. Only the login is moved; a call begun before two may run past it.
    clock_ += 7 * kSecondsPerHour - of_day + random_.below(2 * 3600);
  }
}

bool write_callers(std::FILE* out, std::uint64_t record_count, std::uint64_t seed) {
  constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  // The extra kMaxCallRecords records are there because a call is written whole, starting anywhere
  // below the one-megabyte mark.
  std::vector<char> buffer(kBufferBytes + CallersGenerator::kMaxCallRecords * kRecordLength);
  CallersGenerator generator(seed, record_count);
  std::size_t used = 0;
  for (;;) {
    const std::size_t records = generator.next_call(buffer.data() + used);
    used += records * kRecordLength;
    // The buffer is written out when it reaches the mark and once more at the end for the
    // remainder. A count of 0 writes nothing and still succeeds.
    if (records == 0 || used >= kBufferBytes) {
      if (used != 0 && std::fwrite(buffer.data(), 1, used, out) != used) return false;
      used = 0;
      if (records == 0) break;
    }
  }
  // Buffered bytes may only now meet a full disk or a closed pipe, so success depends on the flush
  // too. The stream stays open for its owner.
  return std::fflush(out) == 0;
}

std::string generate_callers(std::uint64_t record_count, std::uint64_t seed) {
  // Sized exactly: the calls add up to record_count records, so the last one ends at the end of
  // the string. The same count and seed give the same bytes as write_callers.
  std::string log(static_cast<std::size_t>(record_count * kRecordLength), ' ');
  CallersGenerator generator(seed, record_count);
  std::size_t used = 0;
  while (const std::size_t records = generator.next_call(log.data() + used)) {
    used += records * kRecordLength;
  }
  return log;
}

namespace {

constexpr std::string_view kUsage =
    "usage: make_callers [--records N | --bytes N] [--seed S] OUTPUT\n"
    "  Writes a synthetic callers log of fixed 64-byte records to OUTPUT (\"-\": standard output).\n"
    "  --records N  number of records (default 400)\n"
    "  --bytes N    size in bytes, cut to whole records; N may end in K, M or G (powers of 1024)\n"
    "  --seed S     seed of the pseudo-random numbers (default 1986); same seed, same log\n";

// A decimal number, with an optional K, M or G suffix when allowed.
std::optional<std::uint64_t> parse_count(std::string_view text, bool allow_suffix) {
  std::uint64_t scale = 1;
  if (allow_suffix && !text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        scale = std::uint64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        scale = std::uint64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        scale = std::uint64_t{1} << 30;
        break;
      default:
        break;
    }
    // A suffix alone, such as "K", leaves an empty text, which is refused below.
    if (scale != 1) text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be digits: from_chars takes no leading blank or plus sign, and no minus
  // for an unsigned value, and a stop before the end means something else follows, as in "12x".
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  // Checked by division before multiplying, since the product would wrap around. "17179869184G" is
  // exactly 2 to the 64th and is refused.
  if (value > std::numeric_limits<std::uint64_t>::max() / scale) return std::nullopt;
  return value * scale;
}

}  // namespace

// Expects the arguments without the program name. Returns 0 on success or after help, 1 when the
// output cannot be created or written, and 2 for wrong usage.
int run_make_callers(std::span<const std::string_view> args, std::FILE* diagnostics) {
  std::optional<std::uint64_t> records;
  std::optional<std::uint64_t> bytes;
  std::uint64_t seed = kDefaultSeed;
  std::optional<std::string_view> output;

  auto fail = [&](std::string_view message) {
    // The lengths are passed because a string_view need not end in a zero byte.
    std::fprintf(diagnostics, "make_callers: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(kUsage.size()), kUsage.data());
    return 2;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fprintf(stdout, "%.*s", static_cast<int>(kUsage.size()), kUsage.data());
      return 0;
    }
    if (arg == "--records" || arg == "--bytes" || arg == "--seed") {
      if (i + 1 == args.size()) return fail(std::string(arg) + " needs a value");
      const std::string_view value = args[++i];
      const auto number = parse_count(value, arg == "--bytes");
      if (!number) return fail("bad number for " + std::string(arg) + ": " + std::string(value));
      // A repeated option replaces its earlier value.
      if (arg == "--records") records = number;
      if (arg == "--bytes") bytes = number;
      if (arg == "--seed") seed = *number;
      continue;
    }
    // A lone "-" passes this test and is taken as OUTPUT, meaning standard output.
    if (arg.size() > 1 && arg.front() == '-') return fail("unknown option " + std::string(arg));
    if (output) return fail("only one OUTPUT may be given");
    output = arg;
  }
  if (records && bytes) return fail("give --records or --bytes, not both");
  if (!output) return fail("no OUTPUT given");

  // The division drops a partial record: --bytes 1000 gives 15 records, 960 bytes.
  const std::uint64_t record_count = bytes ? *bytes / kRecordLength : records.value_or(kDefaultRecords);

  const bool to_stdout = *output == "-";
  const std::string path(*output);
  // An existing file is emptied at this point, and it is not removed if writing fails later.
  // Binary mode keeps every byte as generated.
  std::FILE* out = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(diagnostics, "make_callers: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = write_callers(out, record_count, seed);
  // The file is closed even after a failed write, and an error on closing counts as a failed
  // write. Standard output is left open.
  if (!to_stdout && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(diagnostics, "make_callers: writing %s failed\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace callview::tools
