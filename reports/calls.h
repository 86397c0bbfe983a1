#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/glyphs.h"
#include "callers/record.h"
#include "listings/listing_output.h"
#include "listings/listings.h"
#include "reports/record_look.h"

namespace callview {

// The call a record belongs to: the fields of the call summary line of its login record (as the
// call summary prints them, blanks trimmed, each character as its glyph in UTF-8), or none. The
// texts stand in the tracker that followed the call, until it follows the next one.
struct Call {
  int32_t login = 0;  // the number of the login record; 0 for none
  // Empty for a field that is blank.
  std::string_view caller;
  std::string_view date;
  std::string_view time;
  std::string_view length;
  std::string_view baud;
  std::string_view iso_date;              // the date as YYYY-MM-DD when it is a valid MM-DD-YY, else empty
  std::optional<int64_t> length_seconds;  // the length H:MM:SS in seconds
  // When the call began, YYYY-MM-DDTHH:MM:SS, from iso_date and a valid time HH:MM:SS; empty
  // unless both are valid.
  std::string_view start;
  // When it ended, start plus length_seconds in the same form; empty unless both are known.
  std::string_view end;
  std::optional<int64_t> bps;  // the number the baud begins with
  // Whether some text may hold a quote or a backslash: none does when this is false.
  bool quotes_or_backslashes = false;
  // Whether some text may hold a quote or a comma: none does when this is false.
  bool quotes_or_commas = false;
};
// Each text of a call can be read this many bytes past its start.
constexpr size_t kTextRoom = 32;

// The date of a valid MM-DD-YY (years 70 to 99 are 19xx, 00 to 69 are 20xx) as YYYY-MM-DD;
// empty for any other text.
std::string iso_date_of(std::string_view mm_dd_yy);
// The same written at `out` (room for 10); its size, 0 for none.
size_t put_iso_date(std::string_view mm_dd_yy, char* out);
// The seconds of a length H:MM:SS (one or more digits of hours); none for any other text.
std::optional<int64_t> seconds_of(std::string_view length);
// Whether `date` is a valid date written YYYY-MM-DD.
bool is_iso_date(std::string_view date);

// The length of a time written YYYY-MM-DDTHH:MM:SS.
constexpr size_t kIsoTimeLength = 19;
// The start of a call on `iso_date` (YYYY-MM-DD, or empty for none) at `time`, a valid HH:MM:SS
// (hours 00 to 23), written at `out` (room for kIsoTimeLength); its size, 0 for none.
size_t put_start(std::string_view iso_date, std::string_view time, char* out);
// The time `seconds` after `start` (as put_start() writes it), across midnight, the ends of
// months and years, written the same way at `out`; its size, 0 when it is past the year 9999.
size_t put_end(std::string_view start, int64_t seconds, char* out);
// The number that a baud text begins with; none when it begins with no digit.
std::optional<int64_t> bps_of(std::string_view baud);

// The call of each line of one listing, followed along its lines in the order they are printed
// (newest record first). A record's login record is the one its group header holds: the last
// login record printed, as the first line of a group header or as a line of its own (the record
// itself, when it is one). Records printed before any login record belong to no call. The pair
// of a call comes with the line of its login record (ListingLine::record_below), from an output
// that wants the pairs: the tracker never reads the log.
class CallTracker {
 public:
  // Follows one printed line, a listed one of a record of `kind` whose first marker of its kind
  // starts at `marker`; the call of its record.
  const Call& follow(const ListingLine& line, RecordKind kind, size_t marker);
  // The same, finding the kind.
  const Call& follow(const ListingLine& line);
  // Follows a line as follow() does, without working out the fields of its call: whether the
  // line's call is another than the last line's. Then login() is the number of its login record
  // (0 for none), pair() that record and the one below it, and login_position() where its login
  // marker starts (counted from 1; 0 when it is not known).
  bool follow_login(const ListingLine& line, RecordKind kind, size_t marker) {
    int login_position = 0;
    return starts_call(line, kind, marker, login_position) && take_login_pair(line, login_position);
  }
  int32_t login() const { return login_; }
  const char* pair() const { return pair_.data(); }
  int login_position() const { return login_position_; }

  // The call of login record `number` (0 for none) from `pair`, that record and the one below it
  // (128 codes), whose login marker starts at `login_position` (counted from 1; 0 when it is not
  // known): the fields as follow() works them out.
  const Call& take_pair(int32_t number, const char* pair, int login_position);

  static constexpr size_t kPairLength = size_t{2} * kRecordLength;

 private:
  // Whether `line` starts another call than the last line's; its login marker's place then.
  bool starts_call(const ListingLine& line, RecordKind kind, size_t marker, int& login_position) {
    if (line.role == LineRole::kGroupHeader) {
      // The first line of a group header is its login record, the second its brace record.
      const bool first = !in_header_;
      in_header_ = true;
      login_position = 0;
      return first;
    }
    in_header_ = false;
    login_position = static_cast<int>(marker) + 1;
    return kind == RecordKind::kLogin;
  }
  // Takes the record of `line` as the login record of the call, for follow_login().
  bool take_login_pair(const ListingLine& line, int login_position);
  // Takes the record of `line` as the login record of the call, with the record below it that
  // the line brings: whether it is another call than the last.
  bool take_line_pair(const ListingLine& line);
  // The fields of the call of the pair.
  void take_call(int login_position);
  // The characters of `codes` (of the pair) without the blanks around them.
  std::string_view trimmed(std::string_view codes) const;
  // The glyphs of `codes` in UTF-8, written at the end of the texts of the call.
  std::string_view put_glyphs(std::string_view codes);
  // The start, the end and the speed of the call, from its other fields.
  void take_times();

  GlyphWriter glyphs_{GlyphSet::kUtf8};
  Call call_;
  int32_t login_ = 0;  // the login record of the call followed; 0 for none
  int login_position_ = 0;
  // The login record and the record below it, then room to read the texts of the call a piece
  // past their start.
  std::array<char, kPairLength + kTextRoom> pair_{};
  unsigned __int128 pair_blank_ = 0;  // bit i is set where code i of the pair is blank
  // The texts of the call that are not in the pair as they stand: at most the glyphs of 76
  // characters of the summary line, and a date; then the same room.
  std::array<char, (GlyphWriter::kMostBytes * 76) + 16 + kTextRoom> texts_{};
  size_t texts_size_ = 0;
  // The start of the call, then its end, each with room to be read a piece past its start.
  std::array<char, 2 * kTextRoom> times_{};
  bool in_header_ = false;
};

// The dates of the calls that a report keeps: from `since` to `until`, both included, each
// YYYY-MM-DD; an empty end is open. With either end given, a call without a valid date is not
// kept.
struct DateRange {
  std::string since;
  std::string until;
  bool limits() const { return !since.empty() || !until.empty(); }
  bool keeps(const Call& call) const {
    if (!limits()) return true;
    return !call.iso_date.empty() && (since.empty() || call.iso_date >= since) &&
           (until.empty() || call.iso_date <= until);
  }
};

// The time of an upload, a download or a killed message of the record with that look (`at`): the first
// date and time after its marker written MM-DD-YY HH:MM or MM-DD-YY HH:MM:SS (not within a longer
// run of digits), as YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS, written at `out` (room for
// kIsoTimeLength); its size, 0 for none, for a record of another kind and for a date or time
// that is not valid. Most records of a log are of another kind: only the others pay for a call.
size_t put_time_after_marker(std::string_view record, const RecordLook& look, char* out);
inline size_t put_at(std::string_view record, const RecordLook& look, char* out) {
  const bool timed = look.kind == RecordKind::kUpload || look.kind == RecordKind::kDownload ||
                     look.kind == RecordKind::kKilled;
  return timed ? put_time_after_marker(record, look, out) : 0;
}

// The row of a line that a listing prints, as every data format takes it: the record's number,
// its codes (up to 64, copied where a record can be read past them), the look at them, and the
// call it belongs to, which stands in the tracker until it follows the next line.
struct LineRow {
  std::string_view text;
  RecordLook look;
  const Call* call = nullptr;
};
// Where the codes of a row are copied.
using RowRecord = std::array<char, size_t{2} * kRecordLength>;
// Follows `line` with `calls`; its row, or none for a line of a group header, whose call is in
// the rows below it. `special` as for look_at_record(). Here, to be built into the
// row step of each format, which takes it for every line.
__attribute__((always_inline)) inline std::optional<LineRow> follow_row(const ListingLine& line,
                                                                        CallTracker& calls, RowRecord& record,
                                                                        char special) {
  // One object returned by every path, made where the caller keeps it.
  std::optional<LineRow> row;
  if (line.role == LineRole::kGroupHeader) {
    calls.follow(line, RecordKind::kOther, 0);
    return row;
  }
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const bool whole = text.size() == kRecordLength;
  if (whole) {
    std::memcpy(record.data(), text.data(), kRecordLength);
  } else {
    record = {};
    std::memcpy(record.data(), text.data(), text.size());
  }
  LineRow& made = row.emplace();
  made.text = {record.data(), text.size()};
  made.look = whole ? look_at_codes(record.data(), special) : look_at_record(text, special);
  made.call = &calls.follow(line, made.look.kind, made.look.marker);
  return row;
}

// The file of an upload (the word before the upload marker) or of a download (the word after
// the download marker) of the record with that look, as its characters' codes; empty for none.
std::string_view file_of(std::string_view record, const RecordLook& look);

}  // namespace callview
