#include "listings/listings.h"

namespace callview {

void hold_login_and_brace(State& state, const Record& record) {
  if (contains(record, marker::kLogin)) {
    state.search.held_login.assign(record.text());
    state.search.header_pending = true;
  }
  if (contains(record, marker::kBrace)) state.search.held_brace.assign(record.text());
}

void hold_passed_login_and_brace(State& state, RecordFinder& finder, PassedOver passed) {
  Record record;
  const int32_t login = finder.lowest_holding(kLoginText, passed.low, passed.high);
  if (login != 0) {
    state.file.read(login, record, kRecordReaderLine);
    state.search.held_login.assign(record.text());
    state.search.header_pending = true;
  }
  const int32_t brace = finder.lowest_holding(kBraceText, passed.low, passed.high);
  if (brace != 0) {
    state.file.read(brace, record, kRecordReaderLine);
    state.search.held_brace.assign(record.text());
  }
}

void print_group_header(State& state) {
  pager(state, state.search.held_login);
  pager(state, state.search.held_brace);
  state.search.header_pending = false;
}

void marker_listing(State& state, std::string_view listing_marker) {
  RecordFinder finder(state.file, {marker::kLogin, marker::kBrace, listing_marker});
  scan_records(
      state, finder, [] { return want(kMarkerText); },
      [&](PassedOver passed) { hold_passed_login_and_brace(state, finder, passed); },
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
