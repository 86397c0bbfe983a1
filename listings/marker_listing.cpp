#include "listings/listings.h"

namespace callview {

void hold_login_and_brace(State& state, const Record& record) {
  if (contains(record, marker::kLogin)) {
    state.search.held_login.assign(record.text());
    state.search.header_pending = true;
  }
  if (contains(record, marker::kBrace)) state.search.held_brace.assign(record.text());
}

void hold_passed_login_and_brace(State& state, const GroupFinder& group, const PassedOver& passed) {
  const RecordFinder::Noted& login = passed.notes[group.login];
  if (login.record != 0) {
    state.search.held_login.assign(login.bytes.text());
    state.search.header_pending = true;
  }
  const RecordFinder::Noted& brace = passed.notes[group.brace];
  if (brace.record != 0) state.search.held_brace.assign(brace.bytes.text());
}

void print_group_header(State& state) {
  pager(state, state.search.held_login);
  pager(state, state.search.held_brace);
  state.search.header_pending = false;
}

void marker_listing(State& state, std::string_view listing_marker) {
  GroupFinder group(state.file);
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
          pager(state, record.text());
        }
      });
}

void all_uploads(State& state) { marker_listing(state, marker::kUpload); }
void all_downloads(State& state) { marker_listing(state, marker::kDownload); }
void killed_messages(State& state) { marker_listing(state, marker::kKilledMessage); }

}  // namespace callview
