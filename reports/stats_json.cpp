/*
 * Writes the figures of a log as one JSON object on a single line, its keys in a fixed order. The
 * writer adds the plain totals itself and passes each list to array_of with a function that turns
 * one entry into JSON. The object is put together as text, so each helper must return a complete
 * JSON value.
 */
#include "reports/stats_json.h"

#include <string>

namespace callview {

namespace {
// A text as a JSON string; the glyphs of the texts hold no control character.
std::string quoted_text(std::string_view text) {
  // Only the quote and the backslash need a backslash before them; bytes of UTF-8 beyond ASCII
  // never equal either and are copied as they are.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The entries joined as a JSON array.
template <class Entries, class Entry>
std::string array_of(const Entries& entries, Entry entry) {
  std::string out = "[";
  for (const auto& each : entries) {
    // Above 1 means an entry already follows the bracket, so the comma goes between entries only.
    // This relies on `entry` never returning an empty text; no entries give [].
    if (out.size() > 1) out += ",";
    out += entry(each);
  }
  return out + "]";
}

// Two overloads, since counts are unsigned and seconds signed; a negative value keeps its sign.
std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

std::string callers(const std::vector<NameFigure>& table) {
  return array_of(table, [](const NameFigure& caller) {
    return "{\"caller\":" + quoted_text(caller.name) + ",\"calls\":" + number(caller.calls) +
           ",\"seconds_online\":" + number(caller.seconds) + "}";
  });
}

std::string files(const std::vector<Bin>& table) {
  return array_of(table, [](const Bin& file) {
    return "{\"file\":" + quoted_text(file.label) + ",\"count\":" + number(file.count) + "}";
  });
}

class JsonStatsWriter : public StatsWriter {
 public:
  std::string write(const Stats& stats, const DateRange& range) const override {
    // An empty text stands for no bound or no call, and becomes null rather than an empty string.
    const auto text_or_null = [](const std::string& text) {
      return text.empty() ? "null" : quoted_text(text);
    };
    std::string out = "{";
    out += "\"since\":" + text_or_null(range.since);
    out += ",\"until\":" + text_or_null(range.until);
    out += ",\"calls\":" + number(stats.calls);
    out += ",\"callers\":" + number(stats.callers);
    out += ",\"seconds_online\":" + number(stats.seconds_online);
    out += ",\"first_call\":" + text_or_null(stats.first_call);
    out += ",\"last_call\":" + text_or_null(stats.last_call);
    out += ",\"uploads\":" + number(stats.uploads);
    out += ",\"downloads\":" + number(stats.downloads);
    out += ",\"killed_messages\":" + number(stats.killed_messages);
    out += ",\"months\":" + array_of(stats.months, [](const MonthFigure& month) {
             return "{\"month\":" + quoted_text(month.month) + ",\"calls\":" + number(month.calls) +
                    ",\"seconds_online\":" + number(month.seconds) + "}";
           });
    // The position is the key: entry 0 is the hour from midnight, and in weekdays entry 0 is
    // Monday.
    out += ",\"hours\":" + array_of(stats.hours, [](uint64_t calls) { return number(calls); });
    out += ",\"weekdays\":" + array_of(stats.weekdays, [](uint64_t calls) { return number(calls); });
    out += ",\"most_calls\":" + callers(stats.most_calls);
    out += ",\"most_time\":" + callers(stats.most_time);
    out += ",\"most_uploaded\":" + files(stats.most_uploaded);
    out += ",\"most_downloaded\":" + files(stats.most_downloaded);
    out += ",\"speeds\":" + array_of(stats.speeds, [](const Bin& speed) {
             // The label goes in without quotes, so it must itself be a valid JSON number.
             return "{\"bps\":" + speed.label + ",\"calls\":" + number(speed.count) + "}";
           });
    return out + "}\n";
  }
};
}  // namespace

std::unique_ptr<StatsWriter> json_stats_writer() { return std::make_unique<JsonStatsWriter>(); }

}  // namespace callview
