#include "listings/listings.h"

namespace callview {

RecordSieve group_sieve(std::string_view listing_marker) {
  return RecordSieve{marker::kLogin, marker::kBrace, listing_marker};
}

void hold_login_and_brace(State& state, const Record& record, SieveHints hints) {
  if ((hints & kMayHoldLogin) != 0 && contains(record, marker::kLogin)) {
    state.search.held_login.assign(record.text());
    state.search.header_pending = 1;
  }
  if ((hints & kMayHoldBrace) != 0 && contains(record, marker::kBrace)) {
    state.search.held_brace.assign(record.text());
  }
}

void print_group_header(State& state) {
  pager(state, state.search.held_login);
  pager(state, state.search.held_brace);
  state.search.header_pending = 0;
}

void marker_listing(State& state) {
  const RecordSieve sieve = group_sieve(state.listing_marker);
  scan_records(state, sieve, [&](SieveHints hints) {
    read_current(state);
    const Record& record = state.record;
    hold_login_and_brace(state, record, hints);
    if ((hints & kMayHoldMarker) != 0 && contains(record, state.listing_marker)) {
      if (state.search.header_pending == 1) print_group_header(state);
      pager(state, record.text());
    }
  });
}

void all_uploads(State& state) {
  state.listing_marker = marker::kUpload;
  marker_listing(state);
}

void all_downloads(State& state) {
  state.listing_marker = marker::kDownload;
  marker_listing(state);
}

void killed_messages(State& state) {
  state.listing_marker = marker::kKilledMessage;
  marker_listing(state);
}

}  // namespace callview
