#include "listings/listings.h"

namespace callview {

namespace {
// For an output that wants the pairs: `below` (or nullptr) as the record below the held login
// record. Kept while the scan has it at hand, it spares the group header a second read of a
// block that the scan has left when the record below is no brace record (a call whose line
// dropped before its brace record was written).
void hold_below(SearchState& search, const char* below) {
  if (below == nullptr) return;
  search.held_below.assign(below, kRecordLength);
  search.held_below_number = search.held_login_number - 1;
}
}  // namespace

void hold_read_below(State& state) {
  const SearchState& search = state.search;
  if (state.pairs && search.held_below_number == 0 && search.held_login_number == state.record_number + 1) {
    hold_below(state.search, state.record.bytes.data());
  }
}

void hold_read_login(State& state) {
  const int32_t login = state.record_number;
  hold_login(state.search, state.record.text(), login);
  // Below record 1 stand blanks, which the header makes without a read. Below the first record
  // of a block, the record below comes later: read next, or passed over.
  if (state.pairs && login > 1) hold_below(state.search, state.file.record_in_memory(login - 1));
}

void hold_login_and_brace(State& state, const Record& record) {
  hold_read_below(state);
  if (contains(record, marker::kLogin)) hold_read_login(state);
  if (contains(record, marker::kBrace)) hold_brace(state.search, record.text(), state.record_number);
}

void hold_passed_login_and_brace(State& state, const GroupFinder& group, const PassedOver& passed) {
  const RecordFinder::Noted& login = passed.notes[group.login];
  SearchState& search = state.search;
  if (login.record != 0) {
    hold_login(search, login.bytes.text(), login.record);
    // The finder kept the record below when the scan passed it too; else it is the record the
    // scan reads next.
    if (state.pairs && login.record > 1) {
      hold_below(search, login.below_record == login.record - 1
                             ? login.below.bytes.data()
                             : state.file.record_in_memory(login.record - 1));
    }
  } else if (state.pairs && search.held_below_number == 0 && passed.notes.top_record() != 0 &&
             search.held_login_number == passed.notes.top_record() + 1) {
    // The login record read last stood right above the records passed over.
    hold_below(search, passed.notes.top().bytes.data());
  }
  const RecordFinder::Noted& brace = passed.notes[group.brace];
  if (brace.record != 0) hold_brace(state.search, brace.bytes.text(), brace.record);
}

void hold_login(SearchState& search, std::string_view text, int32_t number) {
  search.held_login.assign(text);
  search.held_login_number = number;
  search.held_below_number = 0;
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
    // The record below was kept on the way, or is the brace record that the scan met next and
    // holds since; a login record held by an earlier scan may need a read.
    const bool kept = search.held_below_number == login.record - 1 && login.record > 1;
    const bool brace_below = search.held_brace_number == login.record - 1 && login.record > 1;
    login.record_below = kept          ? std::string_view(search.held_below)
                         : brace_below ? std::string_view(search.held_brace)
                                       : record_below(state, login.record);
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
