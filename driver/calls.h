#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "callers/callers_file.h"
#include "console/glyphs.h"
#include "listings/listing_output.h"
#include "listings/listings.h"

namespace callview {

// What a record is, by the first of these markers that it holds.
enum class RecordKind { kLogin, kUpload, kDownload, kKilled, kBrace, kOther };

// The call a record belongs to: the fields of the call summary line of its login record (as the
// call summary prints them, blanks trimmed, each character as its glyph in UTF-8), or none.
struct Call {
  int32_t login = 0;  // the number of the login record; 0 for none
  // Empty for a field that is blank.
  std::string caller;
  std::string date;
  std::string time;
  std::string length;
  std::string baud;
  std::string iso_date;                   // the date as YYYY-MM-DD when it is a valid MM-DD-YY, else empty
  std::optional<int64_t> length_seconds;  // the length H:MM:SS in seconds
};

// The date of a valid MM-DD-YY (years 70 to 99 are 19xx, 00 to 69 are 20xx) as YYYY-MM-DD;
// empty for any other text.
std::string iso_date_of(std::string_view mm_dd_yy);
// The seconds of a length H:MM:SS (one or more digits of hours); none for any other text.
std::optional<int64_t> seconds_of(std::string_view length);
// Whether `date` is a valid date written YYYY-MM-DD.
bool is_iso_date(std::string_view date);

// The call of each line of one listing, followed along its lines in the order they are printed
// (newest record first). A record's login record is the one its group header holds: the last
// login record printed, as the first line of a group header or as a line of its own (the record
// itself, when it is one). Records printed before any login record belong to no call.
class CallTracker {
 public:
  // The log whose records the listing prints.
  void attach(CallersFile& file) { file_ = &file; }
  // Follows one printed line; the call of its record.
  const Call& follow(const ListingLine& line);
  // The kind of the record of the last line followed that was not a group header's.
  RecordKind kind() const { return kind_; }

 private:
  // The call whose login record is record `number` with the 64 characters `login`.
  void take_login(int32_t number, std::string_view login);
  // Appends the characters of `codes` without the blanks around them, as glyphs in UTF-8;
  // `plain` when every code is plain ASCII, its own glyph.
  void glyphs_of_trimmed(std::string_view codes, bool plain, std::string& text) const;

  CallersFile* file_ = nullptr;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  Call call_;
  std::string pair_;     // the login record and the record below it
  SummaryLine summary_;  // their summary line
  RecordKind kind_ = RecordKind::kOther;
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

std::string_view kind_name(RecordKind kind);
// The kind of the record `record` (64 characters).
RecordKind kind_of(std::string_view record);
// The file of an upload (the word before the upload marker) or of a download (the word after
// the download marker), as its characters' codes; empty for none.
std::string_view file_of(std::string_view record, RecordKind kind);

}  // namespace callview
