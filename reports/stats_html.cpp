/*
 * Builds the figures of a log into one HTML string: the head with its style, a sentence on the
 * dates covered, the totals, then a grid with one section per chart. The totals and charts come
 * from totals_of and charts_of; a chart over a scale is drawn as SVG bars, a ranking as a table.
 * Each helper returns its own finished markup, added in page order, and nothing is kept between
 * two writes. Labels and values of the figures pass through escaped on their way in, while ids,
 * column headings and names of totals go in as they stand.
 */
#include "reports/stats_html.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace callview {

namespace {
// The style of the page: one column that narrows with the window, a light and a dark scheme.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --text: #1b1f24; --muted: #57606a; --back: #ffffff;
  --panel: #f3f5f8; --bar: #2f6fb3; --line: #d0d7de; }
@media (prefers-color-scheme: dark) {
  :root { --text: #e6edf3; --muted: #9aa6b2; --back: #0f1419; --panel: #1a2129;
    --bar: #5fa8f0; --line: #303a46; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--back); color: var(--text);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
main { max-width: 980px; margin: 0 auto; padding: 16px; }
h1 { font-size: 1.6em; margin: 0.2em 0 0.1em; }
h2 { font-size: 1.15em; margin: 0 0 0.5em; }
.range { color: var(--muted); margin: 0 0 1em; }
.totals { display: grid; grid-template-columns: repeat(auto-fit, minmax(150px, 1fr)); gap: 8px;
  margin: 0 0 16px; padding: 0; }
.totals div { background: var(--panel); border-radius: 6px; padding: 8px 10px; }
.totals dt { color: var(--muted); font-size: 0.85em; }
.totals dd { margin: 0; font-size: 1.2em; font-weight: 600; overflow-wrap: anywhere; }
.grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(300px, 1fr)); gap: 16px;
  align-items: start; }
section { background: var(--panel); border-radius: 6px; padding: 12px; min-width: 0; }
svg.chart { display: block; width: 100%; font-size: 13px; }
svg.chart text { fill: var(--text); }
svg.chart .bar { fill: var(--bar); }
svg.chart .track { fill: var(--line); opacity: 0.35; }
table { width: 100%; border-collapse: collapse; font-size: 0.95em; }
th, td { text-align: left; padding: 3px 6px; border-bottom: 1px solid var(--line); overflow-wrap: anywhere; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.none { color: var(--muted); }
)";

// The height of a line of a chart, in pixels.
constexpr int kRowHeight = 22;

// A text of the figures inside the page: the characters HTML gives a meaning, as references.
std::string escaped(std::string_view text) {
  // Works byte by byte on UTF-8: the bytes of a character beyond ASCII are all 0x80 or above, so
  // they match no case and pass unchanged. The result is a separate string, so the ampersand of a
  // reference just written is not escaped again.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Quotes count too, because labels and titles also go into attributes such as data-label
        // and aria-label, where a bare double quote would end the value.
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Adds the pieces to the end of `out`.
void append(std::string& out, std::initializer_list<std::string_view> pieces) {
  // The pieces may view temporaries of the caller, such as the result of std::to_string. Those
  // live until the call ends, so the bytes have to be copied here and no view kept.
  for (const std::string_view piece : pieces) out += piece;
}

// A share from 0 to 1 as a CSS length with two decimals: 0.25 gives 25.00%. A text too long for
// the buffer would be cut, not written past its end.
std::string percent(double share) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.2f%%", share * 100.0);
  return text.data();
}

// A chart as lines of horizontal bars, each with its label and its number: the lengths are
// shares of the width, so the text keeps its size at any width of the window.
std::string svg_chart(const Chart& chart) {
  std::string out = "<section><h2>" + escaped(chart.title) + "</h2>\n";
  if (chart.bins.empty()) return out + "<p class=\"none\">None.</p></section>\n";
  // The largest count sets the scale: its bar fills the track and the others are measured against
  // it.
  uint64_t most = 0;
  for (const Bin& bin : chart.bins) most = std::max(most, bin.count);
  // SVG does not grow with its content, so the height is fixed from the rows: 24 bins of 22 pixels
  // make 528.
  const size_t height = chart.bins.size() * kRowHeight;
  out += "<svg class=\"chart\" id=\"" + std::string(chart.id) + "\" height=\"" + std::to_string(height) +
         "\" role=\"img\" aria-label=\"" + escaped(chart.title) + "\">\n";
  const std::string row_height = std::to_string(kRowHeight);
  for (size_t i = 0; i < chart.bins.size(); ++i) {
    const Bin& bin = chart.bins[i];
    const std::string y = std::to_string(i * kRowHeight);
    // The y of an SVG text is its baseline, not its top, hence the 15 pixels below the top of the
    // row: row 2 starts at 44 and its text stands on 59.
    const std::string text_y = std::to_string((i * kRowHeight) + 15);
    const std::string count = std::to_string(bin.count);
    // All counts can be 0, as for the hours of a log without calls; the test avoids 0 / 0, which
    // would put a NaN into the width. With counts 5 and 20 the first share is 0.25.
    const double share = most == 0 ? 0.0 : static_cast<double>(bin.count) / static_cast<double>(most);
    const std::string label = escaped(bin.label);
    append(out, {"<g><title>", label, ": ", count, "</title>"});
    append(out, {"<text x=\"0\" y=\"", text_y, "\">", label, "</text>"});
    append(out, {"<text x=\"40%\" y=\"", text_y, "\" text-anchor=\"end\">", count, "</text>"});
    // The nested svg makes a new frame for percentages: a bar of 100% fills these 58% of the
    // chart, not the whole chart, and so cannot run over the label and the number.
    append(out, {"<svg x=\"42%\" y=\"", y, "\" width=\"58%\" height=\"", row_height, "\">"});
    // The track comes before the bar because SVG paints in document order, the later shape on top.
    // Its 16 pixels leave 3 free above and below in a row of 22.
    out += "<rect class=\"track\" x=\"0\" y=\"3\" width=\"100%\" height=\"16\"/>";
    append(out, {"<rect class=\"bar\" data-label=\"", label, "\" data-value=\"", count,
                 "\" x=\"0\" y=\"3\" width=\"", percent(share), "\" height=\"16\"/></svg></g>\n"});
  }
  return out + "</svg></section>\n";
}

// A ranking as a table of names and their numbers.
std::string table(const Chart& chart, std::string_view name, std::string_view number) {
  std::string out = "<section><h2>" + escaped(chart.title) + "</h2>\n";
  if (chart.bins.empty()) return out + "<p class=\"none\">None.</p></section>\n";
  out += "<table id=\"" + std::string(chart.id) + "\"><thead><tr><th class=\"number\">#</th><th>" +
         std::string(name) + "</th><th class=\"number\">" + std::string(number) +
         "</th></tr></thead><tbody>\n";
  // The rank is just the position, so the bins must arrive in ranked order; equal counts still get
  // different ranks.
  for (size_t i = 0; i < chart.bins.size(); ++i) {
    append(out,
           {"<tr><td class=\"number\">", std::to_string(i + 1), "</td><td>", escaped(chart.bins[i].label),
            "</td><td class=\"number\">", std::to_string(chart.bins[i].count), "</td></tr>\n"});
  }
  return out + "</tbody></table></section>\n";
}

// Holds no state, so one writer can write any number of pages.
class HtmlStatsWriter : public StatsWriter {
 public:
  std::string write(const Stats& stats, const DateRange& range) const override {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<title>Calls to the board</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<main>\n<h1>Calls to the board</h1>\n";
    std::string covered = "Every call of the log";
    // Either bound may be empty by itself: with only `since` set to 1995-03-01 the line reads "The
    // calls from 1995-03-01".
    if (range.limits()) {
      covered = "The calls";
      if (!range.since.empty()) covered += " from " + range.since;
      if (!range.until.empty()) covered += " until " + range.until;
    }
    out += "<p class=\"range\">" + escaped(covered) + "</p>\n<dl class=\"totals\">\n";
    for (const Total& total : totals_of(stats)) {
      out += "<div><dt>" + std::string(total.name) + "</dt><dd>" + escaped(total.value) + "</dd></div>\n";
    }
    out += "</dl>\n<div class=\"grid\">\n";
    for (const Chart& chart : charts_of(stats)) {
      if (!chart.ranking) {
        out += svg_chart(chart);
      } else if (chart.id.starts_with("callers")) {
        out += table(chart, "Caller", chart.id == "callers-most-time" ? "Minutes" : "Calls");
      } else {
        out += table(chart, "File", "Times");
      }
    }
    return out + "</div>\n</main>\n</body>\n</html>\n";
  }
};
}  // namespace

std::unique_ptr<StatsWriter> html_stats_writer() { return std::make_unique<HtmlStatsWriter>(); }

}  // namespace callview
