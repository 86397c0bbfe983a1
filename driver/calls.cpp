#include "driver/calls.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "callers/record.h"
#include "callers/record_reader.h"
#include "console/glyphs.h"
#include "listings/listings.h"

namespace callview {

namespace {

// Where the fields of a call summary line stand: name, date, time, length and baud.
struct Field {
  size_t at;
  size_t width;
};
constexpr std::array<Field, 5> kSummaryFields = {{{0, 30}, {30, 8}, {40, 8}, {50, 9}, {61, 15}}};

// A blank of a field, as at the end of a row: code 32 or code 0.
bool blank(char c) { return is_blank(static_cast<uint8_t>(c)); }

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
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

// The markers, in the order of the kinds.
constexpr std::array<std::string_view, 5> kKindMarkers = {marker::kLogin, marker::kUpload, marker::kDownload,
                                                          marker::kKilledMessage, marker::kBrace};

// The kind of the 64 codes at `codes`: the first characters of every marker are looked for
// everywhere at once, the whole marker only where they stand.
RecordKind kind_of_record(const char* codes) {
  // Bit i of places_of(c) is set where code i is c.
#if defined(__SSE2__)
  // The record in four lanes, loaded once for all the characters.
  const __m128i lanes0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
  const __m128i lanes1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16));
  const __m128i lanes2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 32));
  const __m128i lanes3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 48));
  const auto places_of = [&](char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    const auto part = [&](__m128i lanes, int shift) {
      return static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, wanted)) & 0xFFFF) << shift;
    };
    return part(lanes0, 0) | part(lanes1, 16) | part(lanes2, 32) | part(lanes3, 48);
  };
#else
  const auto places_of = [codes](char c) {
    uint64_t places = 0;
    for (size_t i = 0; i < kRecordLength; ++i) places |= static_cast<uint64_t>(codes[i] == c) << i;
    return places;
  };
#endif
  // Where the first three characters of each marker stand (both of the brace marker's): a place
  // past the record holds none, so a marker that does not fit is not there.
  const uint64_t o = places_of('o');
  const uint64_t blank = places_of(' ');
  const uint64_t more = places_of('>');
  const std::array<uint64_t, kKindMarkers.size()> starts = {
      o & (places_of('n') >> 1) & (blank >> 2),
      more & (more >> 1) & (blank >> 2),
      places_of('D') & (o >> 1) & (places_of('w') >> 2),
      places_of('K') & (places_of('i') >> 1) & (places_of('l') >> 2),
      places_of('}') & (blank >> 1),
  };
  for (size_t k = 0; k < kKindMarkers.size(); ++k) {
    const std::string_view text = kKindMarkers[k];
    for (uint64_t at = starts[k]; at != 0; at &= at - 1) {
      const auto i = static_cast<size_t>(__builtin_ctzll(at));
      if (i + text.size() > kRecordLength) break;
      if (std::memcmp(codes + i, text.data(), text.size()) == 0) return static_cast<RecordKind>(k);
    }
  }
  return RecordKind::kOther;
}

}  // namespace

std::string iso_date_of(std::string_view mm_dd_yy) {
  const std::string_view date = mm_dd_yy;
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return {};
  const std::string_view mm = date.substr(0, 2);
  const std::string_view dd = date.substr(3, 2);
  const std::string_view yy = date.substr(6, 2);
  if (!digits(mm) || !digits(dd) || !digits(yy)) return {};
  const bool last_century = number(yy) >= 70;
  if (!valid_day(number(yy) + (last_century ? 1900 : 2000), number(mm), number(dd))) return {};
  const std::array<char, 10> iso = {
      last_century ? '1' : '2', last_century ? '9' : '0', yy[0], yy[1], '-', mm[0], mm[1], '-', dd[0], dd[1]};
  return {iso.data(), iso.size()};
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
  const size_t colon = length.find(':');
  if (colon == std::string_view::npos || length.size() != colon + 6 || length[colon + 3] != ':') return {};
  const std::string_view hours = length.substr(0, colon);
  const std::string_view minutes = length.substr(colon + 1, 2);
  const std::string_view seconds = length.substr(colon + 4, 2);
  // More digits of hours than a 64-bit count of seconds can hold is no length.
  if (hours.size() > 12 || !digits(hours) || !digits(minutes) || !digits(seconds)) return {};
  if (number(minutes) > 59 || number(seconds) > 59) return {};
  int64_t h = 0;
  for (char c : hours) h = h * 10 + (c - '0');
  return (h * 3600) + (int64_t{number(minutes)} * 60) + number(seconds);
}

void CallTracker::glyphs_of_trimmed(std::string_view codes, bool plain, std::string& text) const {
  size_t from = 0;
  size_t to = codes.size();
  while (from < to && blank(codes[from])) ++from;
  while (to > from && blank(codes[to - 1])) --to;
  const std::string_view field = codes.substr(from, to - from);
  if (plain) {
    text.assign(field);
  } else {
    glyphs_.append(codes_of(field), text);
  }
}

const Call& CallTracker::follow(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    // The first line of a group header is its login record, the second its brace record.
    if (!in_header_) take_login(line.record, line.record_text);
    in_header_ = true;
    return call_;
  }
  in_header_ = false;
  kind_ = kind_of(line.record_text);
  if (kind_ == RecordKind::kLogin) take_login(line.record, line.record_text);
  return call_;
}

void CallTracker::take_login(int32_t number, std::string_view login) {
  if (number == call_.login) return;
  // The strings keep their room from one call to the next.
  call_.login = 0;
  for (std::string* field :
       {&call_.caller, &call_.date, &call_.time, &call_.length, &call_.baud, &call_.iso_date}) {
    field->clear();
  }
  call_.length_seconds.reset();
  if (number < 1 || login.size() != kRecordLength) return;
  call_.login = number;
  // The summary line of the login record joined with the record below it, as the call summary
  // makes it.
  pair_.assign(login);
  if (number == 1 || file_ == nullptr) {
    pair_.append(kRecordLength, ' ');
  } else {
    Record below;
    file_->read(number - 1, below, kRecordReaderLine);
    pair_.append(below.text());
  }
  summary_line(pair_, summary_);
  const std::string& summary = summary_.text;
  const std::array<std::string*, kSummaryFields.size()> fields = {&call_.caller, &call_.date, &call_.time,
                                                                  &call_.length, &call_.baud};
  // Most summary lines are plain ASCII, whose glyphs are the codes themselves: one look at the
  // whole line, in a loop that the compiler can make of vector instructions.
  unsigned outside = 0;
  for (char c : summary) outside |= static_cast<unsigned>(c < ' ' || c > '~');
  const bool plain = outside == 0;
  for (size_t k = 0; k < kSummaryFields.size(); ++k) {
    const Field& f = kSummaryFields[k];
    if (f.at < summary.size()) {
      glyphs_of_trimmed(std::string_view(summary).substr(f.at, f.width), plain, *fields[k]);
    }
  }
  call_.iso_date = iso_date_of(call_.date);
  call_.length_seconds = seconds_of(call_.length);
}

std::string_view kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::kLogin:
      return "login";
    case RecordKind::kUpload:
      return "upload";
    case RecordKind::kDownload:
      return "download";
    case RecordKind::kKilled:
      return "killed";
    case RecordKind::kBrace:
      return "brace";
    case RecordKind::kOther:
      break;
  }
  return "other";
}

RecordKind kind_of(std::string_view record) {
  if (record.size() != kRecordLength) {
    for (const auto& [text, kind] :
         {std::pair{marker::kLogin, RecordKind::kLogin}, std::pair{marker::kUpload, RecordKind::kUpload},
          std::pair{marker::kDownload, RecordKind::kDownload},
          std::pair{marker::kKilledMessage, RecordKind::kKilled},
          std::pair{marker::kBrace, RecordKind::kBrace}}) {
      if (record.find(text) != std::string_view::npos) return kind;
    }
    return RecordKind::kOther;
  }
  return kind_of_record(record.data());
}

std::string_view file_of(std::string_view record, RecordKind kind) {
  if (kind == RecordKind::kUpload) {
    size_t end = record.find(marker::kUpload);
    while (end > 0 && blank(record[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !blank(record[start - 1])) --start;
    return record.substr(start, end - start);
  }
  if (kind == RecordKind::kDownload) {
    size_t start = record.find(marker::kDownload) + marker::kDownload.size();
    while (start < record.size() && blank(record[start])) ++start;
    size_t end = start;
    while (end < record.size() && !blank(record[end])) ++end;
    return record.substr(start, end - start);
  }
  return {};
}

}  // namespace callview
