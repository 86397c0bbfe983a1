#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "callers/callers_file.h"

namespace callview {

// When the calls of one input of a log took place: the date and time of its oldest and of its
// newest login record, each as YYYY-MM-DDTHH:MM:SS (the date by the century window of the data
// reports' iso_date, the time with hours 0 to 23), empty where that record's date or time does
// not parse.
struct InputCalls {
  bool has_login = false;
  std::string oldest;
  std::string newest;
  // Whether the input can be put in order by its calls.
  bool dated() const { return !oldest.empty() && !newest.empty(); }
};

// The calls of each input of `file`, as file.inputs() lists them, found from the ends of each:
// its newest login record from its end down, and with kFind its oldest from its start up, so
// that an input is read whole only when it holds no login record. Raises the failures of reading
// at `line`.
enum class Dates { kLeaveOut, kFind };
std::vector<InputCalls> calls_of_inputs(CallersFile& file, Dates dates, int32_t line);

// The inputs in the order of their calls, oldest first: order[k] is the place, as given, of the
// input that comes k-th. An input comes before another when its oldest call is older than the
// other's and their calls do not overlap in time (each one's oldest call older than the other's
// newest). Inputs that this does not order keep the order given between them, as far as the
// others let them: two with the same oldest call, and two whose calls overlap, which
// `overlapping` names (the places as given, the one given first first). An input that cannot be
// dated (no login record, a date or time that does not parse) keeps its place.
struct InputOrder {
  std::vector<size_t> order;
  std::vector<std::pair<size_t, size_t>> overlapping;
};
InputOrder order_of_calls(const std::vector<InputCalls>& calls);

}  // namespace callview
