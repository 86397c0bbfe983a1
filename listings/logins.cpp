#include <algorithm>
#include <array>
#include <cstring>

#include "base/code_masks.h"
#include "listings/listings.h"

namespace callview {

void caller_logins(State& state) {
  ask_search_text(state, kCallerPrompt);
  SearchState& search = state.search;
  RecordFinder finder(state.file, &state.keys);
  const RecordFinder::Text searched = finder.add(state.search_text);
  // While no match holds and no header is pending, a record changes nothing unless it is a login
  // record that holds the search text; otherwise every record gets its pass.
  const auto wanted = [&]() -> std::optional<RecordFinder::TextSet> {
    if (search.header_pending || search.match_position != 0) return std::nullopt;
    return searched;
  };
  scan_records(
      state, finder, {}, wanted, [](const PassedOver& /*passed*/) {},
      [&] {
        read_current(state);
        const Record& record = state.record;
        if (contains(record, marker::kLogin)) {
          search.header_pending = true;
          search.match_position = 0;
        }
        if (search.header_pending) {
          search.match_position = static_cast<int16_t>(caller_match(state, record.text()));
        }
        if (search.match_position != 0) pager(state, record_line(state));
        search.header_pending = false;
      });
}

namespace {
using summary::kBaudWidth;
using summary::kLengthWidth;
using summary::kNameWidth;

// What the baud text of a call summary ends in.
constexpr std::string_view kBaud = " BAUD";

// text_position(text, what) in a record or a pair of them, through the masks of their codes.
__attribute__((always_inline)) inline int short_text_position(std::string_view text, std::string_view what) {
  if (!what.empty() && (text.size() == kRecordLength || text.size() == size_t{2} * kRecordLength)) {
    return text_position_in(text.data(), text.size() / kRecordLength, what);
  }
  return text_position(text, what);
}

}  // namespace

SummaryParts summary_parts(std::string_view pair) {
  return summary_parts(pair, short_text_position(pair, marker::kLogin));
}

SummaryParts summary_parts(std::string_view pair, int login_position) {
  return summary_parts(pair, login_position, short_text_position(pair, kBaud));
}

namespace {
// Writes `part`, of kUsual characters or fewer, at `out`; the end of what was written.
template <size_t kUsual>
char* put(char* out, std::string_view part) {
  // Most parts have their usual size: a copy of fixed size is a few instructions.
  if (part.size() == kUsual) {
    std::memcpy(out, part.data(), kUsual);
  } else if (!part.empty()) {
    std::memcpy(out, part.data(), part.size());
  }
  return out + part.size();
}

char* put_gap(char* out) {
  out[0] = ' ';
  out[1] = ' ';
  return out + 2;
}
}  // namespace

SummaryLine summary_line(std::string_view pair) {
  return summary_line(pair, short_text_position(pair, marker::kLogin));
}

SummaryLine summary_line(std::string_view pair, int login_position) {
  return summary_line(pair, login_position, short_text_position(pair, kBaud));
}

SummaryLine summary_line(std::string_view pair, int login_position, int baud_position) {
  const SummaryParts parts = summary_parts(pair, login_position, baud_position);
  SummaryLine line;
  line.name_count = parts.name_count;
  char* const start = line.chars.data();
  std::memset(start, ' ', kNameWidth);
  put<kNameWidth>(start, parts.name);
  char* out = put<8>(start + kNameWidth, parts.date);
  out = put<8>(put_gap(out), parts.time);
  out = put<kLengthWidth>(put_gap(out), parts.length);
  out = put<kBaudWidth>(put_gap(out), parts.baud);
  static_assert(SummaryLine::kMostSize == kNameWidth + 8 + 2 + 8 + 2 + kLengthWidth + 2 + kBaudWidth);
  line.size = static_cast<size_t>(out - start);
  return line;
}

void call_summary(State& state) {
  std::array<char, size_t{2} * kRecordLength> pair{};
  // Only a login record is summarised; the record below it is read as the second half of its pair.
  RecordFinder finder(state.file, &state.keys);
  const RecordFinder::Text login = finder.add(marker::kLogin);
  const CodeMaskBuild& masks = code_masks();
  scan_records(
      state, finder, {}, [&] { return std::optional{RecordFinder::TextSet(login)}; },
      [](const PassedOver& /*passed*/) {},
      [&] {
        const int32_t n = state.current_record;
        read_current(state);
        // The baud text of most calls stands in the login record, found by the same look as the
        // login marker: there it is the pair's first, as one that reaches into the record below
        // starts later.
        const TwoPositions in_record =
            text_positions_in(masks, state.record.bytes.data(), marker::kLogin, kBaud);
        const int login_position = in_record.first;
        if (login_position == 0) return;
        const bool halted = state.current_record != n;
        std::memcpy(pair.data(), state.record.bytes.data(), kRecordLength);
        if (n == 1) {
          // There is no record below record 1: the pair is completed with blanks.
          std::memset(pair.data() + kRecordLength, ' ', kRecordLength);
        } else {
          // The record below is read even when ESC was taken on the login record; the scan then
          // ends after this pair.
          state.current_record = n - 1;
          read_current(state);
          if (halted) state.current_record = 1;
          std::memcpy(pair.data() + kRecordLength, state.record.bytes.data(), kRecordLength);
        }
        // The first login marker of the pair is the login record's own.
        const std::string_view whole(pair.data(), pair.size());
        const int baud_position =
            in_record.second != 0 ? in_record.second : short_text_position(whole, kBaud);
        const SummaryLine line = summary_line(whole, login_position, baud_position);
        state.search.match_position = static_cast<int16_t>(line.name_count);
        const std::string_view below =
            state.pairs ? std::string_view(pair.data() + kRecordLength, kRecordLength) : std::string_view();
        pager(state, {line.text(), n, {pair.data(), kRecordLength}, LineRole::kListed, below});
      });
}

}  // namespace callview
