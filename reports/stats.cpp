#include "reports/stats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "callers/record.h"
#include "reports/stats_html.h"
#include "reports/stats_json.h"
#include "reports/stats_text.h"

namespace callview {

namespace {
// The two digits at `at` of `text` as a number; none unless both are digits.
std::optional<int> two_digits(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return {};
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return {};
  return ((tens - '0') * 10) + (ones - '0');
}

// The day of the week of a date YYYY-MM-DD, 0 for Monday.
size_t weekday_of(std::string_view iso_date) {
  int year = 0;
  std::from_chars(iso_date.data(), iso_date.data() + 4, year);
  const int month = two_digits(iso_date, 5).value_or(1);
  const int day = two_digits(iso_date, 8).value_or(1);
  // Sakamoto's rule counts from Sunday; January and February count with the year before.
  static constexpr std::array<int, 12> kMonthShift = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  const int sunday_first =
      (year + (year / 4) - (year / 100) + (year / 400) + kMonthShift[static_cast<size_t>(month - 1)] + day) %
      7;
  return static_cast<size_t>((sunday_first + 6) % 7);
}

// The month after `month` (YYYY-MM).
std::string next_month(const std::string& month) {
  int year = 0;
  std::from_chars(month.data(), month.data() + 4, year);
  int number = two_digits(month, 5).value_or(1) + 1;
  if (number > 12) {
    number = 1;
    ++year;
  }
  std::array<char, 16> text{};
  const int size = std::snprintf(text.data(), text.size(), "%04d-%02d", year, number);
  return {text.data(), static_cast<size_t>(size)};
}

// The `most` largest of `table`, by `larger`, as `to` makes each.
template <class Table, class Larger, class To>
auto top_of(const Table& table, size_t most, Larger larger, To to) {
  std::vector<decltype(to(*table.begin()))> all;
  all.reserve(table.size());
  for (const auto& entry : table) all.push_back(to(entry));
  const size_t kept = std::min(most, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), larger);
  all.resize(kept);
  return all;
}

// The files of a table, most counted first, and by their names for the same count.
std::vector<Bin> top_files(const std::unordered_map<std::string, uint64_t>& files) {
  return top_of(
      files, Stats::kTopSize,
      [](const Bin& a, const Bin& b) { return a.count != b.count ? a.count > b.count : a.label < b.label; },
      [](const auto& entry) {
        return Bin{entry.first, entry.second};
      });
}
}  // namespace

Paging StatsTally::print(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    calls_.follow(line, RecordKind::kOther, 0);
    return Paging::kGoOn;
  }
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const RecordLook look = text.size() == kRecordLength ? look_(text.data(), '"') : look_at_record(text, '"');
  const Call& call = calls_.follow(line, look.kind, look.marker);
  if (!dates_.keeps(call)) return Paging::kGoOn;
  switch (look.kind) {
    case RecordKind::kLogin:
      count_call(call);
      break;
    case RecordKind::kUpload:
    case RecordKind::kDownload: {
      ++(look.kind == RecordKind::kUpload ? counts_.uploads : counts_.downloads);
      const std::string_view file = file_of(text, look);
      if (file.empty()) break;
      file_.resize(file.size() * GlyphWriter::kMostBytes);
      file_.resize(static_cast<size_t>(glyphs_.write(codes_of(file), file_.data()) - file_.data()));
      ++(look.kind == RecordKind::kUpload ? uploaded_ : downloaded_)[file_];
      break;
    }
    case RecordKind::kKilled:
      ++counts_.killed_messages;
      break;
    case RecordKind::kBrace:
    case RecordKind::kOther:
      break;
  }
  return Paging::kGoOn;
}

void StatsTally::count_call(const Call& call) {
  ++counts_.calls;
  const int64_t seconds = call.length_seconds.value_or(0);
  counts_.seconds_online += seconds;
  if (!call.caller.empty()) {
    auto [entry, added] = callers_.try_emplace(std::string(call.caller));
    if (added) entry->second.name = entry->first;
    ++entry->second.calls;
    entry->second.seconds += seconds;
  }
  // The start YYYY-MM-DDTHH:MM:SS of a call with a valid date and time.
  if (!call.start.empty()) ++counts_.hours[static_cast<size_t>(two_digits(call.start, 11).value_or(0))];
  if (!call.iso_date.empty()) {
    ++counts_.weekdays[weekday_of(call.iso_date)];
    MonthFigure& month = months_[std::string(call.iso_date.substr(0, 7))];
    ++month.calls;
    month.seconds += seconds;
  }
  if (!call.start.empty()) {
    if (counts_.first_call.empty() || call.start < counts_.first_call) counts_.first_call = call.start;
    if (counts_.last_call.empty() || call.start > counts_.last_call) counts_.last_call = call.start;
  }
  if (call.bps) ++speeds_[*call.bps];
}

Stats StatsTally::figures() const {
  Stats stats = counts_;
  stats.callers = callers_.size();
  if (!months_.empty()) {
    const auto [first, last] =
        std::ranges::minmax_element(months_, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::string month = first->first;; month = next_month(month)) {
      const auto found = months_.find(month);
      stats.months.push_back(found != months_.end() ? found->second : MonthFigure{});
      stats.months.back().month = month;
      if (month == last->first) break;
    }
  }
  const auto same = [](const auto& entry) { return entry.second; };
  stats.most_calls = top_of(
      callers_, Stats::kTopSize,
      [](const NameFigure& a, const NameFigure& b) {
        return a.calls != b.calls ? a.calls > b.calls : a.name < b.name;
      },
      same);
  stats.most_time = top_of(
      callers_, Stats::kTopSize,
      [](const NameFigure& a, const NameFigure& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.name < b.name;
      },
      same);
  stats.most_uploaded = top_files(uploaded_);
  stats.most_downloaded = top_files(downloaded_);
  std::vector<std::pair<int64_t, uint64_t>> speeds(speeds_.begin(), speeds_.end());
  std::ranges::sort(speeds);
  for (const auto& [bps, calls] : speeds) stats.speeds.push_back({std::to_string(bps), calls});
  return stats;
}

std::vector<Total> totals_of(const Stats& stats) {
  std::array<char, 32> hours{};
  std::snprintf(hours.data(), hours.size(), "%.1f", static_cast<double>(stats.seconds_online) / 3600.0);
  // A date and a time of day, as a person reads them.
  const auto start = [](std::string start) {
    if (start.empty()) return std::string("-");
    start[10] = ' ';
    return start;
  };
  return {{"Calls", std::to_string(stats.calls)},
          {"Callers", std::to_string(stats.callers)},
          {"Hours online", hours.data()},
          {"First call", start(stats.first_call)},
          {"Last call", start(stats.last_call)},
          {"Uploads", std::to_string(stats.uploads)},
          {"Downloads", std::to_string(stats.downloads)},
          {"Killed messages", std::to_string(stats.killed_messages)}};
}

std::vector<Chart> charts_of(const Stats& stats) {
  std::vector<Chart> charts;
  // Each chart is filled where it stands.
  charts.reserve(9);
  Chart& calls = charts.emplace_back(Chart{"calls-per-month", "Calls per month", {}});
  Chart& minutes = charts.emplace_back(Chart{"minutes-per-month", "Minutes online per month", {}});
  for (const MonthFigure& month : stats.months) {
    calls.bins.push_back({month.month, month.calls});
    minutes.bins.push_back({month.month, static_cast<uint64_t>(whole_minutes(month.seconds))});
  }
  Chart& hours = charts.emplace_back(Chart{"calls-by-hour", "Calls by hour of day", {}});
  for (size_t hour = 0; hour < stats.hours.size(); ++hour) {
    std::array<char, 4> label{};
    std::snprintf(label.data(), label.size(), "%02zu", hour);
    hours.bins.push_back({label.data(), stats.hours[hour]});
  }
  Chart& days = charts.emplace_back(Chart{"calls-by-weekday", "Calls by day of week", {}});
  for (size_t day = 0; day < kWeekdays.size(); ++day) {
    days.bins.push_back({std::string(kWeekdays[day]), stats.weekdays[day]});
  }
  Chart& most_calls = charts.emplace_back(Chart{"callers-most-calls", "Callers with most calls", {}, true});
  for (const NameFigure& caller : stats.most_calls) most_calls.bins.push_back({caller.name, caller.calls});
  Chart& most_time =
      charts.emplace_back(Chart{"callers-most-time", "Callers with most minutes online", {}, true});
  for (const NameFigure& caller : stats.most_time) {
    most_time.bins.push_back({caller.name, static_cast<uint64_t>(whole_minutes(caller.seconds))});
  }
  charts.push_back(Chart{"files-most-uploaded", "Files most uploaded", stats.most_uploaded, true});
  charts.push_back(Chart{"files-most-downloaded", "Files most downloaded", stats.most_downloaded, true});
  Chart& speeds = charts.emplace_back(Chart{"calls-by-speed", "Calls by speed (bps)", {}});
  for (const Bin& speed : stats.speeds) speeds.bins.push_back(speed);
  return charts;
}

std::unique_ptr<StatsWriter> stats_writer(StatsFormat format, GlyphSet glyphs) {
  switch (format) {
    case StatsFormat::kText:
      return text_stats_writer(glyphs);
    case StatsFormat::kJson:
      return json_stats_writer();
    case StatsFormat::kHtml:
      return html_stats_writer();
  }
  return json_stats_writer();
}

}  // namespace callview
