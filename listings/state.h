#pragma once

#include <cstdint>
#include <string>

#include "callers/callers_file.h"
#include "callers/record.h"
#include "console/keys.h"
#include "listings/listing_output.h"

namespace callview {

// What the listings remember from one scan to the next. Nothing resets it: not a new listing,
// not the menu, not another callers file.
struct SearchState {
  std::string held_login;         // the last login record met, or empty
  std::string held_brace;         // the last brace record met, or empty
  int32_t held_login_number = 0;  // their record numbers, 0 while they are empty
  int32_t held_brace_number = 0;
  bool header_pending = false;  // from a login record until its group header is printed
  // For an output that wants the pairs of the calls: the record below the held login record,
  // kept once the scan has met it (held_below_number is then held_login_number - 1), else 0.
  std::string held_below;
  int32_t held_below_number = 0;
  int16_t match_position = 0;
};

// How a search text matches: as a part of what it is looked for in (the screens' search), or as
// the whole of it (a caller's whole name, a file's whole name).
enum class SearchMatch { kPart, kWhole };

// What the listings share: every listing is handed this one object. Its output and its key
// polls are the screen's in the program, a report's when one listing is printed as text.
struct State {
  State(ListingOutput& out, KeyPoll& key_poll) : output(out), keys(key_poll), pairs(out.wants_pairs()) {}

  // First, for its alignment to a cache line.
  Record record;  // the record read last
  ListingOutput& output;
  KeyPoll& keys;
  bool pairs;  // whether the output wants the pairs of the calls with the lines
  SearchMatch search_match = SearchMatch::kPart;
  CallersFile file;
  int32_t record_number = 0;   // the number of the record read last
  int32_t current_record = 0;  // the loop variable of every scan
  // The records a scan walks, from `scan_top` (or the record count, when lower) down to
  // `scan_bottom`: the whole log, unless a report that follows a growing log lists one new call.
  int32_t scan_top = INT32_MAX;
  int32_t scan_bottom = 1;
  std::string search_text;
  SearchState search;
};

}  // namespace callview
