#include "listings/listings.h"

namespace callview {

void hold_login_and_brace(State& state, const Record& record) {
  if (contains(record, marker::kLogin)) {
    hold_login(state.search, record.text(), state.record_number);
  }
  if (contains(record, marker::kBrace)) hold_brace(state.search, record.text(), state.record_number);
}

void hold_passed_login_and_brace(State& state, const GroupFinder& group, const PassedOver& passed) {
  const RecordFinder::Noted& login = passed.notes[group.login];
  if (login.record != 0) hold_login(state.search, login.bytes.text(), login.record);
  const RecordFinder::Noted& brace = passed.notes[group.brace];
  if (brace.record != 0) hold_brace(state.search, brace.bytes.text(), brace.record);
}

void hold_login(SearchState& search, std::string_view text, int32_t number) {
  search.held_login.assign(text);
  search.held_login_number = number;
  search.header_pending = true;
}

void hold_brace(SearchState& search, std::string_view text, int32_t number) {
  search.held_brace.assign(text);
  search.held_brace_number = number;
}

void print_group_header(State& state) {
  const SearchState& search = state.search;
  ListingLine login{
      search.held_login, search.held_login_number, search.held_login, LineRole::kGroupHeader, {}};
  if (state.pairs && login.record >= 1) {
    // The record below a login record is mostly the brace record that the scan met next and
    // holds since: then the pair needs no second read of a block that the scan has left.
    const bool brace_below = search.held_brace_number == login.record - 1 && login.record > 1;
    login.record_below =
        brace_below ? std::string_view(search.held_brace) : record_below(state, login.record);
  }
  pager(state, login);
  pager(state, {search.held_brace, search.held_brace_number, search.held_brace, LineRole::kGroupHeader, {}});
  state.search.header_pending = false;
}

void marker_listing(State& state, std::string_view listing_marker) {
  GroupFinder group(state);
  const RecordFinder::Text marked = group.finder.add(listing_marker);
  scan_records(
      state, group.finder, group.login | group.brace,
      [&] { return std::optional{RecordFinder::TextSet(marked)}; },
      [&](const PassedOver& passed) { hold_passed_login_and_brace(state, group, passed); },
      [&] {
        read_current(state);
        const Record& record = state.record;
        hold_login_and_brace(state, record);
        if (contains(record, listing_marker)) {
          if (state.search.header_pending) print_group_header(state);
          pager(state, record_line(state));
        }
      });
}

void all_uploads(State& state) { marker_listing(state, marker::kUpload); }
void all_downloads(State& state) { marker_listing(state, marker::kDownload); }
void killed_messages(State& state) { marker_listing(state, marker::kKilledMessage); }

}  // namespace callview
