#include "listings/listings.h"

#include "base/code_masks.h"

namespace callview {

namespace {
// Whether a code parts the words of a record, as code 32 and code 0 do.
bool blank(char c) { return c == ' ' || c == '\0'; }

// Where `found` (a piece of `text`) starts in it, counted from 1, when it is the search text of
// `state`; else 0.
int whole_match(const State& state, std::string_view text, std::string_view found) {
  return found == state.search_text ? static_cast<int>(found.data() - text.data()) + 1 : 0;
}
}  // namespace

std::string_view caller_name(std::string_view login_record) {
  const int name_count = text_position(login_record, marker::kLogin) - 2;
  std::string_view name = login_record.substr(0, static_cast<size_t>(std::max(name_count, 0)));
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

int caller_match(const State& state, std::string_view login_record) {
  if (state.search_match == SearchMatch::kPart) return text_position(login_record, state.search_text);
  return whole_match(state, login_record, caller_name(login_record));
}

int file_match(const State& state, const Record& record, std::string_view listing_marker) {
  if (state.search_match == SearchMatch::kPart) return text_position(record, state.search_text);
  const RecordKind kind = listing_marker == marker::kUpload ? RecordKind::kUpload : RecordKind::kDownload;
  const auto marker = static_cast<size_t>(text_position(record, listing_marker) - 1);
  const uint64_t blanks = code_masks().classes(record.bytes.data()).blank;
  return whole_match(state, record.text(), file_word(record.text(), kind, marker, blanks));
}

namespace {
void caller_search(State& state, std::string_view listing_marker) {
  ask_search_text(state, kCallerPrompt);
  SearchState& search = state.search;
  GroupFinder group(state);
  const RecordFinder::Text marked = group.finder.add(listing_marker);
  const RecordFinder::Text searched = group.finder.add(state.search_text);
  // While a header is pending the match comes from the held login record, afresh in every pass.
  const auto match = [&] {
    return search.header_pending ? caller_match(state, search.held_login) : search.match_position;
  };
  // Without a match only a login record that holds the search text starts listing; with one,
  // every record with the marker is listed until the next login record.
  const auto wanted = [&] {
    return std::optional{match() == 0 ? RecordFinder::TextSet(searched) : group.login | marked};
  };
  scan_records(
      state, group.finder, group.login | group.brace, wanted,
      [&](const PassedOver& passed) {
        hold_passed_login_and_brace(state, group, passed);
        if (search.header_pending) search.match_position = static_cast<int16_t>(match());
      },
      [&] {
        read_current(state);
        const Record& record = state.record;
        hold_read_below(state);
        if (contains(record, marker::kLogin)) hold_read_login(state);
        if (search.header_pending) search.match_position = static_cast<int16_t>(match());
        if (contains(record, marker::kBrace)) hold_brace(search, record.text(), state.record_number);
        if (search.match_position == 0 || !contains(record, listing_marker)) return;
        if (search.header_pending) print_group_header(state);
        pager(state, record_line(state));
      });
}

void file_search(State& state, std::string_view listing_marker) {
  ask_search_text(state, kFilePrompt);
  SearchState& search = state.search;
  GroupFinder group(state);
  const RecordFinder::Text marked = group.finder.add(listing_marker);
  const RecordFinder::Text searched = group.finder.add(state.search_text);
  scan_records(
      state, group.finder, group.login | group.brace | marked,
      [&] { return std::optional{RecordFinder::TextSet(searched)}; },
      [&](const PassedOver& passed) {
        hold_passed_login_and_brace(state, group, passed);
        // A record with the marker but without the search text leaves no match.
        if (passed.notes[marked].record != 0) search.match_position = 0;
      },
      [&] {
        read_current(state);
        const Record& record = state.record;
        hold_login_and_brace(state, record);
        if (!contains(record, listing_marker)) return;
        search.match_position = static_cast<int16_t>(file_match(state, record, listing_marker));
        if (search.match_position == 0) return;
        if (search.header_pending) print_group_header(state);
        pager(state, record_line(state));
      });
}
}  // namespace

void caller_uploads(State& state) { caller_search(state, marker::kUpload); }
void caller_downloads(State& state) { caller_search(state, marker::kDownload); }
void file_uploaded(State& state) { file_search(state, marker::kUpload); }
void file_downloaded(State& state) { file_search(state, marker::kDownload); }

}  // namespace callview
