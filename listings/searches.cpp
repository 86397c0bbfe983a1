#include "listings/listings.h"

namespace callview {

namespace {
void caller_search(State& state, std::string_view listing_marker) {
  ask_search_text(state, kCallerPrompt);
  SearchState& search = state.search;
  // While the header is pending every pass takes the match from the held login record, which
  // only a login record changes: a record passed over would have set it to the same value.
  if (search.header_pending == 1 && state.file.record_count() >= 1) {
    search.match_position = static_cast<int16_t>(text_position(search.held_login, state.search_text));
  }
  const RecordSieve sieve = group_sieve(listing_marker);
  scan_records(state, sieve, [&](SieveHints hints) {
    read_current(state);
    const Record& record = state.record;
    if ((hints & kMayHoldLogin) != 0 && contains(record, marker::kLogin)) {
      search.held_login.assign(record.text());
      search.header_pending = 1;
    }
    if (search.header_pending == 1) {
      search.match_position = static_cast<int16_t>(text_position(search.held_login, state.search_text));
    }
    if ((hints & kMayHoldBrace) != 0 && contains(record, marker::kBrace)) {
      search.held_brace.assign(record.text());
    }
    if ((hints & kMayHoldMarker) == 0 || search.match_position == 0 || !contains(record, listing_marker)) {
      return;
    }
    if (search.header_pending != 0) print_group_header(state);
    pager(state, record.text());
  });
}

void file_search(State& state, std::string_view listing_marker) {
  ask_search_text(state, kFilePrompt);
  SearchState& search = state.search;
  const RecordSieve sieve = group_sieve(listing_marker);
  scan_records(state, sieve, [&](SieveHints hints) {
    read_current(state);
    const Record& record = state.record;
    hold_login_and_brace(state, record, hints);
    if ((hints & kMayHoldMarker) == 0 || !contains(record, listing_marker)) return;
    search.match_position = static_cast<int16_t>(text_position(record, state.search_text));
    if (search.match_position == 0) return;
    if (search.header_pending != 0) print_group_header(state);
    pager(state, record.text());
  });
}
}  // namespace

void caller_uploads(State& state) { caller_search(state, marker::kUpload); }
void caller_downloads(State& state) { caller_search(state, marker::kDownload); }
void file_uploaded(State& state) { file_search(state, marker::kUpload); }
void file_downloaded(State& state) { file_search(state, marker::kDownload); }

}  // namespace callview
