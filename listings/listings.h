#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "listings/frame.h"

namespace callview {

// The finder of every scan that keeps group headers, with its texts of the login and the brace
// records; a listing adds its own texts.
struct GroupFinder {
  explicit GroupFinder(State& state)
      : finder(state.file, &state.keys),
        login(finder.add(marker::kLogin)),
        brace(finder.add(marker::kBrace)) {}
  RecordFinder finder;
  RecordFinder::Text login;
  RecordFinder::Text brace;
};

// The login and brace tests of every scan that keeps group headers: a login record is held and
// its header becomes pending; a brace record is held.
void hold_login_and_brace(State& state, const Record& record);
// The same for records passed over: the lowest login record and the lowest brace record among
// them (the last ones the scan met), as the finder noted them, are held.
void hold_passed_login_and_brace(State& state, const GroupFinder& group, const PassedOver& passed);
// For an output that wants the pairs: the record read last, when it is the record below the held
// login record, is kept with it. Every scan that keeps group headers does this first for each
// record it reads.
void hold_read_below(State& state);
// The record read last, a login record, becomes the held login record and its header pending;
// for an output that wants the pairs, with the record below it when that is in memory.
void hold_read_login(State& state);
// A login record (its text and number) becomes the held login record and its header pending;
// a brace record becomes the held brace record.
void hold_login(SearchState& search, std::string_view text, int32_t number);
void hold_brace(SearchState& search, std::string_view text, int32_t number);
// The held login record and the held brace record, through the pager; the header is printed.
void print_group_header(State& state);

// B, C and J: every record that holds the listing marker, each group under its login record and
// the brace record met last.
void marker_listing(State& state, std::string_view listing_marker);
void all_uploads(State& state);
void all_downloads(State& state);
void killed_messages(State& state);

// D and E: one caller's uploads or downloads; F and G: the uploads or downloads of one file.
void caller_uploads(State& state);
void caller_downloads(State& state);
void file_uploaded(State& state);
void file_downloaded(State& state);

// The match position of the search text in a login record, for D and E (the held login record)
// and I (the record itself): its text position; matching the whole (SearchMatch::kWhole), where
// the caller's name starts when the name is the search text, else 0.
int caller_match(const State& state, std::string_view login_record);
// The same for F and G in a record that holds `listing_marker`: matching the whole, where its
// file (file_word) starts when the file is the search text, else 0.
int file_match(const State& state, const Record& record, std::string_view listing_marker);
// The caller's name in a login record: the characters in front of the login marker but the one
// just before it (those the call summary counts as the name), without the blanks around them;
// empty for none.
std::string_view caller_name(std::string_view login_record);

// I: one caller's logins, each with the records that follow it.
void caller_logins(State& state);
// H: one line per call: name, date, time, length, baud.
void call_summary(State& state);

// Where the parts of a summary line stand in a pair of records.
namespace summary {
constexpr int kNameWidth = 30;
constexpr int kLengthPosition = 119;  // positions 55 to 63 of the second record
constexpr int kLengthWidth = 9;
constexpr int kBaudWidth = 15;

// `count` characters from position `from` (counted from 1, at least 1), cut at the end.
inline std::string_view span_from(std::string_view text, int from, int count) {
  const auto start = static_cast<size_t>(from - 1);
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<size_t>(count));
}
}  // namespace summary

// The parts of the summary line of a login record joined with the record below it, each as it
// stands in the pair: the name (up to 30 characters, none when the login marker stands in the
// first column), the date, the time, the length and the baud text (none without " BAUD"); the
// line is them in columns of 30, 10, 10, 11 and 15 characters. Also the name count.
struct SummaryParts {
  std::string_view name;
  std::string_view date;
  std::string_view time;
  std::string_view length;
  std::string_view baud;
  int name_count = 0;
};
SummaryParts summary_parts(std::string_view pair);
// The same where text_position(pair, marker::kLogin) is known.
SummaryParts summary_parts(std::string_view pair, int login_position);
// The same where text_position(pair, " BAUD") is known too.
__attribute__((always_inline)) inline SummaryParts summary_parts(std::string_view pair, int login_position,
                                                                 int baud_position) {
  using summary::kBaudWidth;
  using summary::kLengthPosition;
  using summary::kLengthWidth;
  using summary::kNameWidth;
  using summary::span_from;
  SummaryParts parts;
  parts.name_count = login_position - 2;
  // A login marker in the first column leaves no name: the name is all blanks.
  if (parts.name_count > 0) parts.name = pair.substr(0, std::min<size_t>(parts.name_count, kNameWidth));
  parts.date = span_from(pair, parts.name_count + 8, 8);
  parts.time = span_from(pair, parts.name_count + 18, 8);
  parts.length = span_from(pair, kLengthPosition, kLengthWidth);
  // The baud text starts 4 before " BAUD"; a window that would start before the pair keeps the
  // part inside it, and a pair without " BAUD" has no baud text.
  if (baud_position != 0) {
    const int from = baud_position - 4;
    parts.baud = from >= 1 ? span_from(pair, from, kBaudWidth) : span_from(pair, 1, kBaudWidth + from - 1);
  }
  return parts;
}

// The summary line of a login record joined with the record below it, trailing blanks and all;
// also the name count.
struct SummaryLine {
  static constexpr size_t kMostSize = 76;
  std::array<char, kMostSize> chars{};
  size_t size = 0;
  int name_count = 0;
  std::string_view text() const { return {chars.data(), size}; }
};
SummaryLine summary_line(std::string_view pair);
SummaryLine summary_line(std::string_view pair, int login_position);
// The same where text_position(pair, " BAUD") is known too.
SummaryLine summary_line(std::string_view pair, int login_position, int baud_position);

}  // namespace callview
