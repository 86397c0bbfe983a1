#include "driver/input_order.h"

#include <array>
#include <cstring>
#include <string_view>

#include "listings/listings.h"
#include "reports/calls.h"

namespace callview {

namespace {

std::string_view without_blanks(std::string_view text) {
  const size_t from = text.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// Whether `time` is HH:MM:SS with hours 0 to 23, minutes and seconds 0 to 59.
bool is_time_of_day(std::string_view time) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  const auto two = [&](size_t at, int most) {
    const char tens = time[at];
    const char ones = time[at + 1];
    return tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9' &&
           ((tens - '0') * 10) + (ones - '0') <= most;
  };
  return two(0, 23) && two(3, 59) && two(6, 59);
}

// The date and time of login record `login` of `file` as YYYY-MM-DDTHH:MM:SS, cut from its pair
// as the call summary cuts them (blanks below the first record of its input), or empty.
std::string when_of(CallersFile& file, int32_t login, int32_t input_first, int32_t line) {
  std::array<char, size_t{2} * kRecordLength> pair{};
  std::memcpy(pair.data(), file.record_at(login, line), kRecordLength);
  if (login > input_first) {
    std::memcpy(pair.data() + kRecordLength, file.record_at(login - 1, line), kRecordLength);
  } else {
    std::memset(pair.data() + kRecordLength, ' ', kRecordLength);
  }
  const SummaryParts parts = summary_parts({pair.data(), pair.size()});
  const std::string date = iso_date_of(without_blanks(parts.date));
  const std::string_view time = without_blanks(parts.time);
  if (date.empty() || !is_time_of_day(time)) return {};
  return date + "T" + std::string(time);
}

}  // namespace

std::vector<InputCalls> calls_of_inputs(CallersFile& file, Dates dates, int32_t line) {
  std::vector<InputCalls> calls;
  for (const CallersFile::InputRecords& input : file.inputs()) {
    InputCalls& call = calls.emplace_back();
    if (input.count == 0) continue;
    const int32_t last = input.first + (input.count - 1);
    const int32_t newest = file.highest_holding(marker::kLogin, input.first, last, line);
    if (newest == 0) continue;
    call.has_login = true;
    if (dates == Dates::kLeaveOut) continue;
    call.newest = when_of(file, newest, input.first, line);
    call.oldest =
        when_of(file, file.lowest_holding(marker::kLogin, input.first, newest, line), input.first, line);
  }
  return calls;
}

InputOrder order_of_calls(const std::vector<InputCalls>& calls) {
  InputOrder result;
  std::vector<size_t> dated;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].dated()) dated.push_back(i);
  }
  const auto overlap = [&](size_t a, size_t b) {
    return calls[a].oldest < calls[b].newest && calls[b].oldest < calls[a].newest;
  };
  const auto before = [&](size_t a, size_t b) { return calls[a].oldest < calls[b].oldest && !overlap(a, b); };
  for (size_t x = 0; x < dated.size(); ++x) {
    for (size_t y = x + 1; y < dated.size(); ++y) {
      if (overlap(dated[x], dated[y])) result.overlapping.emplace_back(dated[x], dated[y]);
    }
  }
  // The dated inputs, each time the first as given of those that no other one left must come
  // before (one that must has the older oldest call, so one always is): for each, how many of
  // those left must.
  std::vector<size_t> waiting(dated.size(), 0);
  for (size_t x = 0; x < dated.size(); ++x) {
    for (size_t y = 0; y < dated.size(); ++y) waiting[x] += before(dated[y], dated[x]) ? 1 : 0;
  }
  std::vector<size_t> sorted;
  std::vector<bool> taken(dated.size(), false);
  while (sorted.size() < dated.size()) {
    size_t x = 0;
    while (taken[x] || waiting[x] != 0) ++x;
    taken[x] = true;
    sorted.push_back(dated[x]);
    for (size_t y = 0; y < dated.size(); ++y) waiting[y] -= before(dated[x], dated[y]) ? 1 : 0;
  }
  // Into the places of the dated inputs; the others stay where they were given.
  result.order.resize(calls.size());
  size_t next = 0;
  for (size_t i = 0; i < calls.size(); ++i) result.order[i] = calls[i].dated() ? sorted[next++] : i;
  return result;
}

}  // namespace callview
