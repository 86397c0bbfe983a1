#include "reports/stats_text.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace callview {

namespace {
constexpr size_t kWidth = 80;
// Names longer than this are cut, so that the bars keep room.
constexpr size_t kMostLabel = 30;

// The characters of a UTF-8 text, each one column, in `glyphs`: a character that ASCII lacks is
// its ASCII stand-in. At most `most` characters.
std::string shown(std::string_view utf8, GlyphSet glyphs, size_t most) {
  std::string text;
  size_t characters = 0;
  for (size_t at = 0; at < utf8.size() && characters < most; ++characters) {
    const auto lead = static_cast<uint8_t>(utf8[at]);
    const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = utf8.substr(at, size);
    at += size;
    if (glyphs == GlyphSet::kUtf8 || size == 1) {
      text += character;
      continue;
    }
    uint32_t code_point = lead & (0xFFU >> (size + 1));
    for (const char c : character.substr(1))
      code_point = (code_point << 6) | (static_cast<uint8_t>(c) & 0x3FU);
    const int code = code_of_code_point(code_point);
    text += code < 0 ? '?' : glyph_ascii(static_cast<uint8_t>(code));
  }
  return text;
}

size_t columns_of(std::string_view utf8) {
  return static_cast<size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string number_text(uint64_t value) { return std::to_string(value); }

// A bar of `eighths` eighths of a column: whole blocks and one partial block in UTF-8, whole
// '#'s otherwise (a bar of a count above 0 always shows).
std::string bar(uint64_t eighths, bool some, GlyphSet glyphs) {
  if (glyphs != GlyphSet::kUtf8) {
    uint64_t columns = (eighths + 4) / 8;
    if (some && columns == 0) columns = 1;
    return std::string(columns, '#');
  }
  static constexpr std::array<std::string_view, 8> kParts = {"",       "\u258F", "\u258E", "\u258D",
                                                             "\u258C", "\u258B", "\u258A", "\u2589"};
  if (some && eighths == 0) eighths = 1;
  std::string text;
  for (uint64_t whole = 0; whole < eighths / 8; ++whole) text += "\u2588";
  text += kParts[eighths % 8];
  return text;
}

class TextStatsWriter : public StatsWriter {
 public:
  explicit TextStatsWriter(GlyphSet glyphs) : glyphs_(glyphs) {}

  std::string write(const Stats& stats, const DateRange& range) const override {
    std::string text = "Calls to the board";
    if (!range.since.empty()) text += " from " + range.since;
    if (!range.until.empty()) text += " until " + range.until;
    text += "\n\n";
    for (const Total& total : totals_of(stats)) {
      std::string line(total.name);
      line.resize(20, ' ');
      text += line + total.value + "\n";
    }
    for (const Chart& chart : charts_of(stats)) write_chart(text, chart);
    return text;
  }

 private:
  // The chart as a title, then a line for each bin: its label, its number, its bar.
  void write_chart(std::string& text, const Chart& chart) const {
    text += "\n";
    text += chart.title;
    text += "\n";
    if (chart.bins.empty()) {
      text += "  (none)\n";
      return;
    }
    std::vector<std::string> labels;
    size_t label_width = 0;
    size_t number_width = 0;
    uint64_t most = 0;
    for (const Bin& bin : chart.bins) {
      labels.push_back(shown(bin.label, glyphs_, kMostLabel));
      label_width = std::max(label_width, columns_of(labels.back()));
      number_width = std::max(number_width, number_text(bin.count).size());
      most = std::max(most, bin.count);
    }
    // Two blanks before the label, one between it and the number, two before the bar.
    const size_t bar_width = kWidth - 2 - label_width - 1 - number_width - 2;
    for (size_t i = 0; i < chart.bins.size(); ++i) {
      const uint64_t count = chart.bins[i].count;
      std::string line = "  " + labels[i];
      line.append(label_width - columns_of(labels[i]) + 1, ' ');
      const std::string number = number_text(count);
      line.append(number_width - number.size(), ' ');
      line += number;
      const uint64_t eighths =
          most == 0 ? 0
                    : static_cast<uint64_t>((static_cast<double>(count) / static_cast<double>(most)) *
                                            static_cast<double>(bar_width * 8));
      const std::string drawn = bar(eighths, count != 0, glyphs_);
      if (!drawn.empty()) line += "  " + drawn;
      text += line + "\n";
    }
  }

  GlyphSet glyphs_;
};
}  // namespace

std::unique_ptr<StatsWriter> text_stats_writer(GlyphSet glyphs) {
  return std::make_unique<TextStatsWriter>(glyphs);
}

}  // namespace callview
