#include "reports/calls.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/code_masks.h"
#include "base/glyphs.h"
#include "callers/record.h"
#include "listings/listings.h"

namespace callview {

namespace {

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

PairLook look_at_pair(const char* codes) {
  // Spaces and 'B's for " BAUD"; quotes, backslashes and commas for the writers' escapes.
  static constexpr PairQuery kQuery = {{' ', 'B'}, {{'"', '\\'}, {'"', ','}}};
  const PairMasks masks = code_masks().pair(codes, kQuery);
  PairLook look;
  look.blank = (static_cast<unsigned __int128>(masks.blank[1]) << kRecordLength) | masks.blank[0];
  look.outside = masks.special;
  look.escaped = masks.sets[0];
  look.commas = masks.sets[1];
  look.baud =
      baud_place(codes, {masks.codes[0][0], masks.codes[0][1]}, {masks.codes[1][0], masks.codes[1][1]});
  return look;
}

}  // namespace

namespace {
// put_iso_date() of the codes MM-DD-YY at `mm_dd_yy`, whose numbers are `month`, `day` and `yy`.
size_t put_iso_of(const char* mm_dd_yy, int month, int day, int yy, char* out) {
  const bool last_century = yy >= 70;
  if (!valid_day(yy + (last_century ? 1900 : 2000), month, day)) return 0;
  const std::array<char, 10> iso = {last_century ? '1' : '2',
                                    last_century ? '9' : '0',
                                    mm_dd_yy[6],
                                    mm_dd_yy[7],
                                    '-',
                                    mm_dd_yy[0],
                                    mm_dd_yy[1],
                                    '-',
                                    mm_dd_yy[3],
                                    mm_dd_yy[4]};
  std::memcpy(out, iso.data(), iso.size());
  return iso.size();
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
  return put_iso_of(mm_dd_yy.data(), (digit(0) * 10) + digit(1), (digit(3) * 10) + digit(4),
                    (digit(6) * 10) + digit(7), out);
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

namespace {
// The number of the two digits at `at` of `text`; -1 where either is no digit.
int two_digits(std::string_view text, size_t at) {
  const unsigned tens = static_cast<unsigned char>(text[at]) - unsigned{'0'};
  const unsigned ones = static_cast<unsigned char>(text[at + 1]) - unsigned{'0'};
  return tens > 9 || ones > 9 ? -1 : static_cast<int>((tens * 10) + ones);
}

// The seconds since midnight of a time of day; none where hours, minutes or seconds are out of
// their range (or -1, no number).
std::optional<int> seconds_of_clock(int hours, int minutes, int seconds) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return {};
  return (hours * 3600) + (minutes * 60) + seconds;
}

// The seconds since midnight of a valid HH:MM:SS (hours 00 to 23) at `time`; none for another text.
std::optional<int> seconds_of_day(std::string_view time) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return {};
  return seconds_of_clock(two_digits(time, 0), two_digits(time, 3), two_digits(time, 6));
}

char* put_two_digits(char* out, int value) {
  *out++ = static_cast<char>('0' + (value / 10));
  *out++ = static_cast<char>('0' + (value % 10));
  return out;
}

// Writes the time of day `seconds` after midnight as HH:MM:SS at `out`; the end of what was written.
char* put_clock(char* out, int seconds) {
  out = put_two_digits(out, seconds / 3600);
  *out++ = ':';
  out = put_two_digits(out, (seconds / 60) % 60);
  *out++ = ':';
  return put_two_digits(out, seconds % 60);
}

constexpr int kSecondsPerDay = 86400;
constexpr size_t kIsoDateLength = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// put_end() of a start whose time of day is `of_day` seconds after midnight.
size_t put_end_of_day(std::string_view start, int of_day, int64_t seconds, char* out) {
  if (seconds < 0) return 0;
  // Most calls end on the day they began: the date stays, only the clock moves on.
  if (seconds < kSecondsPerDay - of_day) {
    std::memcpy(out, start.data(), kIsoDateLength + 1);
    put_clock(out + kIsoDateLength + 1, of_day + static_cast<int>(seconds));
    return kIsoTimeLength;
  }
  // Across midnight the calendar of the C library counts the days, in universal time: the
  // board's local time has no zone to apply and no summer time to skip.
  std::tm day{};
  day.tm_year = number(start.substr(0, 4)) - 1900;
  day.tm_mon = number(start.substr(5, 2)) - 1;
  day.tm_mday = number(start.substr(8, 2));
  const time_t midnight = ::timegm(&day);
  time_t at = 0;
  if (midnight == static_cast<time_t>(-1) || __builtin_add_overflow(midnight, of_day, &at) ||
      __builtin_add_overflow(at, seconds, &at)) {
    return 0;
  }
  std::tm end{};
  if (::gmtime_r(&at, &end) == nullptr || end.tm_year + 1900 > 9999) return 0;
  char* to = put_two_digits(put_two_digits(out, (end.tm_year + 1900) / 100), (end.tm_year + 1900) % 100);
  *to++ = '-';
  to = put_two_digits(to, end.tm_mon + 1);
  *to++ = '-';
  to = put_two_digits(to, end.tm_mday);
  *to++ = 'T';
  put_clock(to, (end.tm_hour * 3600) + (end.tm_min * 60) + end.tm_sec);
  return kIsoTimeLength;
}

// put_start() of a date and a time known to be valid.
size_t put_valid_start(std::string_view iso_date, std::string_view time, char* out) {
  std::memcpy(out, iso_date.data(), kIsoDateLength);
  out[kIsoDateLength] = 'T';
  std::memcpy(out + kIsoDateLength + 1, time.data(), kIsoTimeLength - kIsoDateLength - 1);
  return kIsoTimeLength;
}
}  // namespace

size_t put_start(std::string_view iso_date, std::string_view time, char* out) {
  if (iso_date.size() != kIsoDateLength || !seconds_of_day(time)) return 0;
  return put_valid_start(iso_date, time, out);
}

size_t put_end(std::string_view start, int64_t seconds, char* out) {
  if (start.size() != kIsoTimeLength) return 0;
  const std::optional<int> of_day = seconds_of_day(start.substr(kIsoDateLength + 1));
  return of_day ? put_end_of_day(start, *of_day, seconds, out) : 0;
}

std::optional<int64_t> bps_of(std::string_view baud) {
  int64_t bps = 0;
  size_t count = 0;
  for (; count < baud.size(); ++count) {
    const unsigned digit = static_cast<unsigned char>(baud[count]) - unsigned{'0'};
    if (digit > 9) break;
    // More digits than a 64-bit number holds make no speed.
    if (count == 18) return {};
    bps = (bps * 10) + digit;
  }
  if (count == 0) return {};
  return bps;
}

size_t put_time_after_marker(std::string_view record, const RecordLook& look, char* out) {
  const size_t from = look.marker + kKindMarkers[static_cast<size_t>(look.kind)].marker.size();
  // A date and a time MM-DD-YY HH:MM take 14 codes: each dash with room for them after it may be
  // the first of a date, whose month stands just before it.
  const size_t size = record.size();
  for (size_t dash = record.find('-', from + 2); dash != std::string_view::npos && dash + 12 <= size;
       dash = record.find('-', dash + 1)) {
    const size_t date = dash - 2;
    if (record[date + 5] != '-' || record[date + 8] != ' ' || record[date + 11] != ':') continue;
    const int month = two_digits(record, date);
    const int day = two_digits(record, date + 3);
    const int yy = two_digits(record, date + 6);
    const int hours = two_digits(record, date + 9);
    const int minutes = two_digits(record, date + 12);
    if ((month | day | yy | hours | minutes) < 0 || (date > 0 && is_digit(record[date - 1]))) {
      continue;
    }
    size_t end = date + 14;
    // Seconds count when two digits follow a colon, and no more digits after them.
    const int seconds = end + 3 <= size && record[end] == ':' ? two_digits(record, end + 1) : -1;
    const bool with_seconds = seconds >= 0 && !(end + 3 < size && is_digit(record[end + 3]));
    if (with_seconds) {
      end += 3;
    } else if (end < size && is_digit(record[end])) {
      continue;
    }
    // The first date and time counts, valid or not.
    if (put_iso_of(record.data() + date, month, day, yy, out) == 0 ||
        !seconds_of_clock(hours, minutes, with_seconds ? seconds : 0)) {
      return 0;
    }
    out[kIsoDateLength] = 'T';
    const size_t clock = end - date - 9;
    std::memcpy(out + kIsoDateLength + 1, record.data() + date + 9, clock);
    return kIsoDateLength + 1 + clock;
  }
  return 0;
}

RecordLookFunction record_look() { return look_at_codes; }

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
  const uint64_t filled = ~static_cast<uint64_t>(pair_blank_ >> at) & places_below(codes.size());
  const size_t from = std::min(lowest_place(filled), codes.size());
  const size_t to = past_highest_place(filled);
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
  if (starts_call(line, kind, marker, login_position) && take_line_pair(line)) {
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
  if (!take_line_pair(line)) return false;
  login_position_ = login_position;
  return true;
}

bool CallTracker::take_line_pair(const ListingLine& line) {
  if (line.record == login_) return false;
  login_ = line.record >= 1 && line.record_text.size() == kRecordLength ? line.record : 0;
  if (login_ == 0) return true;
  // The summary line of the login record joined with the record below it, as the call summary
  // makes it.
  std::memcpy(pair_.data(), line.record_text.data(), kRecordLength);
  char* below = pair_.data() + kRecordLength;
  if (line.record_below.size() == kRecordLength) {
    std::memcpy(below, line.record_below.data(), kRecordLength);
  } else {
    std::memset(below, ' ', kRecordLength);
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
  const PairLook look = look_at_pair(pair_.data());
  const std::string_view pair(pair_.data(), kPairLength);
  // The first login marker of the pair is the login record's own.
  if (login_position == 0) login_position = text_position_in(pair_.data(), 2, marker::kLogin);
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
  take_times();
}

void CallTracker::take_times() {
  // The time of day is read once, for the start and the end.
  const std::optional<int> of_day =
      call_.iso_date.size() == kIsoDateLength ? seconds_of_day(call_.time) : std::nullopt;
  if (of_day) {
    char* start = times_.data();
    call_.start = {start, put_valid_start(call_.iso_date, call_.time, start)};
    if (call_.length_seconds) {
      char* end = times_.data() + kTextRoom;
      call_.end = {end, put_end_of_day(call_.start, *of_day, *call_.length_seconds, end)};
    }
  }
  call_.bps = bps_of(call_.baud);
}

std::string_view file_of(std::string_view record, const RecordLook& look) {
  return file_word(record, look.kind, look.marker, look.blank);
}

}  // namespace callview
