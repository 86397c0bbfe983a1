#pragma once

#include <array>
#include <string_view>

#include "base/thread_budget.h"
#include "listings/listings.h"

namespace callview {

// Whether a listing asks for a search text before its scan.
enum class Asks { kNothing, kSearchText };

// A menu letter that runs a listing: the one table that the menu, its dispatch, the command
// line and the usage text read.
struct ListingLetter {
  char letter = 'A';
  std::string_view menu_text;  // on the menu after "A - "
  void (*listing)(State&) = nullptr;
  Asks asks = Asks::kNothing;
  std::string_view usage;                      // what --help says it lists
  ThreadedWork work = ThreadedWork::kListing;  // for the threads beside it (base/thread_budget.h)
};

constexpr std::array<ListingLetter, 10> kListingLetters = {{
    {'A', "List all", list_all, Asks::kNothing, "every record"},
    {'B', "List all uploads", all_uploads, Asks::kNothing, "all uploads"},
    {'C', "List all downloads", all_downloads, Asks::kNothing, "all downloads"},
    {'D', "List a callers uploads", caller_uploads, Asks::kSearchText, "a caller's uploads",
     ThreadedWork::kSearch},
    {'E', "List a callers downloads", caller_downloads, Asks::kSearchText, "a caller's downloads",
     ThreadedWork::kSearch},
    {'F', "List a file uploaded", file_uploaded, Asks::kSearchText, "the uploads of a file",
     ThreadedWork::kSearch},
    {'G', "List a file downloaded", file_downloaded, Asks::kSearchText, "the downloads of a file",
     ThreadedWork::kSearch},
    {'H', "List callers date,time,length,baud", call_summary, Asks::kNothing, "one line per call",
     ThreadedWork::kCallSummary},
    {'I', "List a callers logins", caller_logins, Asks::kSearchText, "a caller's logins",
     ThreadedWork::kSearch},
    {'J', "List killed messages", killed_messages, Asks::kNothing, "all killed messages"},
}};

// The entry of a letter (upper case); nullptr for one that runs no listing.
constexpr const ListingLetter* listing_letter(char letter) {
  for (const ListingLetter& entry : kListingLetters) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

}  // namespace callview
