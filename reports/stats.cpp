#include "reports/stats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "callers/record.h"
#include "reports/record_batches.h"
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

// The `most` first entries of `table` in the order `before` (strict and total), first first, as
// `to` makes each. Only those are kept while the table is read.
template <class Table, class Before, class To>
auto top_of(const Table& table, size_t most, Before before, To to) {
  std::vector<const typename Table::value_type*> top;
  const auto goes_before = [&](const auto* a, const auto* b) { return before(*a, *b); };
  for (const auto& entry : table) {
    if (top.size() == most) {
      if (most == 0 || !before(entry, *top.back())) continue;
      top.pop_back();
    }
    top.insert(std::upper_bound(top.begin(), top.end(), &entry, goes_before), &entry);
  }
  std::vector<decltype(to(*table.begin()))> made;
  made.reserve(top.size());
  for (const auto* entry : top) made.push_back(to(*entry));
  return made;
}

// Looks a name up by its view: a name is copied only when it is new to its table.
struct NameHash {
  // NOLINTNEXTLINE(readability-identifier-naming): the name the standard tables look for.
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class Value>
using NameTable = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// The entry of `name` in `table`, added when it is new.
template <class Value>
Value& entry_of(NameTable<Value>& table, std::string_view name) {
  const auto found = table.find(name);
  return found != table.end() ? found->second : table.try_emplace(std::string(name)).first->second;
}

// The calls of a caller or of a month, and their time online.
struct CallFigure {
  uint64_t calls = 0;
  int64_t seconds = 0;
  CallFigure& operator+=(const CallFigure& other) {
    calls += other.calls;
    seconds += other.seconds;
    return *this;
  }
};

// The files of a table, most counted first, and by their names for the same count.
std::vector<Bin> top_files(const NameTable<uint64_t>& files) {
  return top_of(
      files, Stats::kTopSize,
      [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      },
      [](const auto& entry) {
        return Bin{entry.first, entry.second};
      });
}

// Each entry of `from` added to its entry in `to`, and `from` emptied: the entries new to `to`
// move over as they stand, so that a name is never held twice on the way.
template <class Table>
void move_table(Table& to, Table& from) {
  if (to.empty()) {
    to.swap(from);
    return;
  }
  to.merge(from);
  for (const auto& [key, value] : from) to.find(key)->second += value;
  from = Table();
}
}  // namespace

// The figures that one thread counted, before the tables are ranked. Each on lines of its own:
// the threads count side by side.
class alignas(64) StatsTally::Counts {
 public:
  // Counts a record of `text` (its look `look`) of the call `call`.
  void count(std::string_view text, const RecordLook& look, const Call& call);
  // Adds the figures that another counted, whose tables are emptied.
  void add(Counts& other);
  Stats figures() const;

 private:
  // Counts the call of a login record.
  void count_call(const Call& call);

  Stats totals_;  // the totals, hours and weekdays; the tables are below
  NameTable<CallFigure> callers_;
  NameTable<uint64_t> uploaded_;
  NameTable<uint64_t> downloaded_;
  NameTable<CallFigure> months_;  // by YYYY-MM
  std::unordered_map<int64_t, uint64_t> speeds_;
  GlyphWriter glyphs_{GlyphSet::kUtf8};
  std::string file_;  // the glyphs of a file, for its table
};

// The batches of records that the workers count, and what each counted.
struct StatsTally::Batches {
  Batches(CallTracker& calls, size_t threads, RecordBatches::Work work, RecordBatches::Taken taken)
      : workers(threads),
        failures(RecordBatches::slots_for(threads)),
        records(calls, threads, std::move(work), std::move(taken)) {}

  std::vector<Counts> workers;               // each worker's own
  std::vector<std::exception_ptr> failures;  // what went wrong counting the batch of each slot
  RecordBatches records;                     // last: its workers end before their counts go
};

StatsTally::StatsTally(CallTracker& calls, DateRange dates, size_t threads)
    : calls_(calls), dates_(std::move(dates)), counts_(std::make_unique<Counts>()) {
  if (threads == 0) return;
  batches_ = std::make_unique<Batches>(
      calls_, threads, [this](size_t worker, size_t slot) { count_batch(worker, slot); },
      [this](size_t slot) {
        if (const std::exception_ptr failure = std::exchange(batches_->failures[slot], nullptr)) {
          std::rethrow_exception(failure);
        }
      });
  if (batches_->records.start(threads) == 0) batches_.reset();
}

StatsTally::~StatsTally() = default;

Paging StatsTally::print(const ListingLine& line) {
  if (batches_) {
    batches_->records.add(line);
  } else {
    count_here(line);
  }
  return Paging::kGoOn;
}

void StatsTally::count_here(const ListingLine& line) {
  if (line.role == LineRole::kGroupHeader) {
    calls_.follow(line, RecordKind::kOther, 0);
    return;
  }
  const std::string_view text = line.record_text.substr(0, kRecordLength);
  const RecordLook look = text.size() == kRecordLength ? look_(text.data(), '"') : look_at_record(text, '"');
  const Call& call = calls_.follow(line, look.kind, look.marker);
  if (dates_.keeps(call)) counts_->count(text, look, call);
}

void StatsTally::count_batch(size_t worker, size_t slot) noexcept {
  Counts& counts = batches_->workers[worker];
  const Call no_call;
  const Call* call = &no_call;
  bool kept = dates_.keeps(no_call);
  try {
    batches_->records.for_each_record(
        worker, slot,
        [&](const Call& started) {
          call = &started;
          kept = dates_.keeps(started);
        },
        [&](int32_t /*record*/, std::string_view codes) {
          if (kept) counts.count(codes, look_(codes.data(), '"'), *call);
        });
  } catch (const std::bad_alloc&) {
    // A table without room: the listing's thread raises it when it takes the batch back.
    batches_->failures[slot] = std::current_exception();
  }
}

void StatsTally::finish() {
  if (!batches_) return;
  batches_->records.give(true);
  for (Counts& counts : batches_->workers) counts_->add(counts);
  batches_.reset();
}

Stats StatsTally::figures() const { return counts_->figures(); }

void StatsTally::Counts::count(std::string_view text, const RecordLook& look, const Call& call) {
  switch (look.kind) {
    case RecordKind::kLogin:
      count_call(call);
      break;
    case RecordKind::kUpload:
    case RecordKind::kDownload: {
      ++(look.kind == RecordKind::kUpload ? totals_.uploads : totals_.downloads);
      const std::string_view file = file_of(text, look);
      if (file.empty()) break;
      file_.resize(file.size() * GlyphWriter::kMostBytes);
      file_.resize(static_cast<size_t>(glyphs_.write(codes_of(file), file_.data()) - file_.data()));
      ++entry_of(look.kind == RecordKind::kUpload ? uploaded_ : downloaded_, file_);
      break;
    }
    case RecordKind::kKilled:
      ++totals_.killed_messages;
      break;
    case RecordKind::kBrace:
    case RecordKind::kOther:
      break;
  }
}

void StatsTally::Counts::count_call(const Call& call) {
  ++totals_.calls;
  const CallFigure figure{1, call.length_seconds.value_or(0)};
  totals_.seconds_online += figure.seconds;
  if (!call.caller.empty()) entry_of(callers_, call.caller) += figure;
  // The start YYYY-MM-DDTHH:MM:SS of a call with a valid date and time.
  if (!call.start.empty()) ++totals_.hours[static_cast<size_t>(two_digits(call.start, 11).value_or(0))];
  if (!call.iso_date.empty()) {
    ++totals_.weekdays[weekday_of(call.iso_date)];
    entry_of(months_, call.iso_date.substr(0, 7)) += figure;
  }
  if (!call.start.empty()) {
    if (totals_.first_call.empty() || call.start < totals_.first_call) totals_.first_call = call.start;
    if (totals_.last_call.empty() || call.start > totals_.last_call) totals_.last_call = call.start;
  }
  if (call.bps) ++speeds_[*call.bps];
}

void StatsTally::Counts::add(Counts& other) {
  const Stats& more = other.totals_;
  totals_.calls += more.calls;
  totals_.seconds_online += more.seconds_online;
  totals_.uploads += more.uploads;
  totals_.downloads += more.downloads;
  totals_.killed_messages += more.killed_messages;
  for (size_t hour = 0; hour < totals_.hours.size(); ++hour) totals_.hours[hour] += more.hours[hour];
  for (size_t day = 0; day < totals_.weekdays.size(); ++day) totals_.weekdays[day] += more.weekdays[day];
  if (!more.first_call.empty() && (totals_.first_call.empty() || more.first_call < totals_.first_call)) {
    totals_.first_call = more.first_call;
  }
  if (more.last_call > totals_.last_call) totals_.last_call = more.last_call;
  move_table(callers_, other.callers_);
  move_table(uploaded_, other.uploaded_);
  move_table(downloaded_, other.downloaded_);
  move_table(months_, other.months_);
  move_table(speeds_, other.speeds_);
}

Stats StatsTally::Counts::figures() const {
  Stats stats = totals_;
  stats.callers = callers_.size();
  if (!months_.empty()) {
    const auto [first, last] =
        std::ranges::minmax_element(months_, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::string month = first->first;; month = next_month(month)) {
      const auto found = months_.find(month);
      const CallFigure figure = found != months_.end() ? found->second : CallFigure{};
      stats.months.push_back({month, figure.calls, figure.seconds});
      if (month == last->first) break;
    }
  }
  const auto caller = [](const auto& entry) {
    return NameFigure{entry.first, entry.second.calls, entry.second.seconds};
  };
  stats.most_calls = top_of(
      callers_, Stats::kTopSize,
      [](const auto& a, const auto& b) {
        return a.second.calls != b.second.calls ? a.second.calls > b.second.calls : a.first < b.first;
      },
      caller);
  stats.most_time = top_of(
      callers_, Stats::kTopSize,
      [](const auto& a, const auto& b) {
        return a.second.seconds != b.second.seconds ? a.second.seconds > b.second.seconds : a.first < b.first;
      },
      caller);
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
