#include <algorithm>

#include "listings/listings.h"

namespace callview {

void caller_logins(State& state) {
  ask_search_text(state, kCallerPrompt);
  SearchState& search = state.search;
  RecordFinder finder(state.file);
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
          search.match_position = static_cast<int16_t>(text_position(record, state.search_text));
        }
        if (search.match_position != 0) pager(state, record_line(state));
        search.header_pending = false;
      });
}

namespace {
constexpr int kNameWidth = 30;
constexpr int kLengthPosition = 119;  // positions 55 to 63 of the second record
constexpr int kLengthWidth = 9;
constexpr int kBaudWidth = 15;

// `count` characters from position `from` (counted from 1, at least 1), cut at the end.
std::string_view span_from(std::string_view text, int from, int count) {
  const auto start = static_cast<size_t>(from - 1);
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<size_t>(count));
}
}  // namespace

SummaryLine summary_line(std::string_view pair) {
  SummaryLine line;
  summary_line(pair, line);
  return line;
}

void summary_line(std::string_view pair, SummaryLine& line) {
  line.name_count = text_position(pair, marker::kLogin) - 2;
  std::string& text = line.text;
  text.clear();
  text.reserve(76);
  // A login marker in the first column leaves no name: the name is all blanks.
  if (line.name_count > 0) text.append(pair.substr(0, std::min<size_t>(line.name_count, kNameWidth)));
  text.resize(kNameWidth, ' ');
  text.append(span_from(pair, line.name_count + 8, 8));
  text.append("  ");
  text.append(span_from(pair, line.name_count + 18, 8));
  text.append("  ");
  text.append(span_from(pair, kLengthPosition, kLengthWidth));
  text.append("  ");
  // The baud text starts 4 before " BAUD"; a window that would start before the pair keeps the
  // part inside it, and a pair without " BAUD" has no baud text.
  const int baud = text_position(pair, " BAUD");
  if (baud != 0) {
    const int from = baud - 4;
    text.append(from >= 1 ? span_from(pair, from, kBaudWidth) : span_from(pair, 1, kBaudWidth + from - 1));
  }
}

void call_summary(State& state) {
  std::string pair;
  pair.reserve(2 * static_cast<size_t>(kRecordLength));
  // Only a login record is summarised; the record below it is read as the second half of its pair.
  RecordFinder finder(state.file);
  const RecordFinder::Text login = finder.add(marker::kLogin);
  scan_records(
      state, finder, {}, [&] { return std::optional{RecordFinder::TextSet(login)}; },
      [](const PassedOver& /*passed*/) {},
      [&] {
        const int32_t n = state.current_record;
        read_current(state);
        if (!contains(state.record, marker::kLogin)) return;
        const bool halted = state.current_record != n;
        pair.assign(state.record.text());
        if (n == 1) {
          // There is no record below record 1: the pair is completed with blanks.
          pair.append(kRecordLength, ' ');
        } else {
          // The record below is read even when ESC was taken on the login record; the scan then
          // ends after this pair.
          state.current_record = n - 1;
          read_current(state);
          if (halted) state.current_record = 1;
          pair.append(state.record.text());
        }
        const SummaryLine line = summary_line(pair);
        state.search.match_position = static_cast<int16_t>(line.name_count);
        pager(state, {line.text, n, std::string_view(pair).substr(0, kRecordLength), LineRole::kListed});
      });
}

}  // namespace callview
