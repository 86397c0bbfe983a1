/*
 * Turns the lines of a listing into rows of CSV or JSON Lines. For each line the listing hands
 * over, the call tracker finds the call it belongs to, then group headers and calls outside the
 * dates are dropped. What remains becomes one row: the record's own fields first, then those of
 * its call, which also close the row. The call's part is kept between rows, since neighbouring
 * records often share a call.
 */
#include "driver/data_report.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace callview {

namespace {
constexpr std::string_view kCsvHeader =
    "record,kind,text,file,caller,date,time,length,baud,iso_date,length_seconds\r\n";

// The longest int64_t takes 20 characters with its sign, so 24 are enough and the conversion
// cannot fail. to_chars writes no terminating zero; result.ptr marks the end.
void append_number(std::string& out, int64_t value) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}
}  // namespace

DataReport::DataReport(ReportBuffer& out, ReportFormat format, std::string search_text, CallTracker& calls,
                       DateRange dates)
    : out_(out), format_(format), search_text_(std::move(search_text)), calls_(calls), dates_(std::move(dates)) {
  // Written on construction, the header stands before the first row and is there even when no row
  // follows. It does not count in rows_.
  if (format_ == ReportFormat::kCsv) {
    char* room = out_.room(kCsvHeader.size());
    std::memcpy(room, kCsvHeader.data(), kCsvHeader.size());
    out_.took(room + kCsvHeader.size());
  }
}

std::string DataReport::search_text(std::string_view prompt_text) {
  (void)prompt_text;
  return search_text_;
}

void DataReport::append_text(std::string& out, std::string_view text) const {
  if (format_ == ReportFormat::kJson) {
    out.push_back('"');
    if (text.find_first_of("\"\\") == std::string_view::npos) {
      out.append(text);
    } else {
      // The glyphs are never control characters: only these two need an escape.
      for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
    }
    out.push_back('"');
    return;
  }
  // The glyphs are never line ends: a comma or a quote makes a field quoted.
  if (text.find_first_of(",\"") == std::string_view::npos) {
    out.append(text);
    return;
  }
  // Inside the quotes a quote is doubled: 5" disk becomes "5"" disk".
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

const std::string& DataReport::call_fields(const Call& call) {
  // The text is built again only when the login record changes. The reference returned is to the
  // shared member, so it holds this call's fields only until another call is asked for.
  if (call.login == call_of_fields_) return call_fields_;
  call_of_fields_ = call.login;
  std::string& out = call_fields_;
  out.clear();
  const bool json = format_ == ReportFormat::kJson;
  const auto text_field = [&](std::string_view key, const std::string& value) {
    out.append(json ? ",\"" : ",");
    if (json) {
      out.append(key);
      out.append("\":");
    }
    // A missing value is null in JSON and nothing between the separators in CSV, so the columns
    // keep their places.
    if (!value.empty()) {
      append_text(out, value);
    } else if (json) {
      out.append("null");
    }
  };
  text_field("caller", call.caller);
  text_field("date", call.date);
  text_field("time", call.time);
  text_field("length", call.length);
  text_field("baud", call.baud);
  text_field("iso_date", call.iso_date);
  out.append(json ? ",\"length_seconds\":" : ",");
  if (call.length_seconds) {
    append_number(out, *call.length_seconds);
  } else if (json) {
    out.append("null");
  }
  out.append(json ? "}\n" : "\r\n");
  return out;
}

Paging DataReport::print(const ListingLine& line) {
  // The tracker is given every line, group headers too, before any is dropped.
  const Call& call = calls_.follow(line);
  if (line.role == LineRole::kGroupHeader || !dates_.keeps(call)) return Paging::kGoOn;
  const bool json = format_ == ReportFormat::kJson;
  const RecordKind kind = kind_of(line.record_text);
  std::string& row = row_;
  row.clear();
  row.append(json ? "{\"record\":" : "");
  append_number(row, line.record);
  row.append(json ? ",\"kind\":\"" : ",");
  row.append(kind_name(kind));
  row.append(json ? "\",\"text\":" : ",");
  // Both texts of a row are converted in this one array, so a view from glyph_text must be
  // appended before the next conversion overwrites it. Cutting the codes to kRecordLength keeps
  // them within it.
  std::array<char, kRecordLength * GlyphWriter::kMostBytes> glyphs{};
  const auto glyph_text = [&](std::string_view codes) {
    return std::string_view(glyphs.data(),
                            static_cast<size_t>(glyphs_.write(codes_of(codes.substr(0, kRecordLength)), glyphs.data()) -
                                                glyphs.data()));
  };
  append_text(row, glyph_text(line.record_text));
  row.append(json ? ",\"file\":" : ",");
  const std::string_view file = file_of(line.record_text, kind);
  if (!file.empty()) {
    append_text(row, glyph_text(file));
  } else if (json) {
    row.append("null");
  }
  row.append(call_fields(call));
  char* room = out_.room(row.size());
  std::memcpy(room, row.data(), row.size());
  out_.took(room + row.size());
  ++rows_;
  return Paging::kGoOn;
}

}  // namespace callview
