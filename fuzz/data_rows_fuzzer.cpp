// Fuzz target: the rows of data that a report writes of any records. Each listing runs over the
// same log as CSV, as JSON Lines and as tab-separated values: every CSV record (RFC 4180) has as
// many fields as the header, every JSON line parses as an object with those fields, every TSV
// line has as many fields between its tabs (so no field holds a tab or a line end), all give as
// many rows, and the report ends as one that reads its log (no failure, no message but the
// warning of a log without logins and the count of the bytes at its end that are not listed).
// CSV without its header row is the same rows.
//
// Input: a byte choosing the letter (A to J); a byte choosing the first and the last date of the
// calls kept (its low four bits) and whether the search matches whole names (the next bit); a
// byte with the length of the search text (for the letters that search), the search text; then
// the bytes of the log.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/letters.h"
#include "driver/report.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace callview {
namespace {

// The ends of the range of dates: none, or a date among the logs' years.
constexpr std::array<std::string_view, 4> kDates = {"", "1986-07-01", "1999-12-31", "2000-01-01"};

// The number of fields of each record of an RFC 4180 text, every record ending in CR LF.
std::vector<size_t> csv_field_counts(std::string_view text) {
  std::vector<size_t> counts;
  size_t fields = 1;
  bool quoted = false;
  bool field_start = true;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c != '"') continue;
      if (at + 1 < text.size() && text[at + 1] == '"') {
        ++at;
        continue;
      }
      quoted = false;
      // A closing quote ends its field.
      FUZZ_CHECK(at + 1 < text.size() && (text[at + 1] == ',' || text[at + 1] == '\r'));
      continue;
    }
    switch (c) {
      case '"':
        // A quote in a field that does not start with one.
        FUZZ_CHECK(field_start);
        quoted = true;
        break;
      case ',':
        ++fields;
        field_start = true;
        continue;
      case '\r':
        FUZZ_CHECK(at + 1 < text.size() && text[at + 1] == '\n');
        ++at;
        counts.push_back(fields);
        fields = 1;
        field_start = true;
        continue;
      case '\n':
        // A line end without its CR.
        FUZZ_CHECK(false);
        break;
      default:
        break;
    }
    field_start = false;
  }
  FUZZ_CHECK(!quoted && field_start && fields == 1);
  return counts;
}

// The report of `report` in `format`: what it wrote; checks that it ended as a report on a
// readable log does.
std::string report_in(Report report, ReportFormat format) {
  report.format = format;
  const int out = ::memfd_create("rows", MFD_CLOEXEC);
  FUZZ_CHECK(out >= 0);
  MessageStream errors;
  FUZZ_CHECK(errors.stream() != nullptr);
  const int status = print_report(report, out, errors.stream());
  FUZZ_CHECK(status == report_status::kPrinted || status == report_status::kNoneFound);
  // The warning of a log without a login record, and the bytes at its end that are not listed.
  FUZZ_CHECK(message_lines(errors.text()) <= 2);
  std::string rows = read_whole(out);
  ::close(out);
  return rows;
}

// The report that the input asks for, of the log that follows its choices.
Report report_of(std::string_view input, std::string_view& log) {
  const ListingLetter& entry = kListingLetters[static_cast<uint8_t>(input[0]) % kListingLetters.size()];
  const auto dates = static_cast<uint8_t>(input[1]);
  const size_t search_length = std::min<size_t>(static_cast<uint8_t>(input[2]), input.size() - 3);
  Report report;
  report.letter = entry.letter;
  report.paths = {"CALLERS"};
  report.dates.since = kDates[dates % kDates.size()];
  report.dates.until = kDates[(dates / kDates.size()) % kDates.size()];
  report.search_match = (dates & 16U) != 0 ? SearchMatch::kWhole : SearchMatch::kPart;
  if (entry.asks == Asks::kSearchText) {
    // A search text as the prompt forms it: printable codes, not empty.
    for (const char c : input.substr(3, search_length)) {
      if (static_cast<uint8_t>(c) >= ' ' && c != '\x7f') report.search_text += c;
    }
    if (report.search_text.empty()) report.search_text = "SMITH";
  }
  log = input.substr(3 + search_length);
  return report;
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 3 || !enter_scratch_dir()) return 0;
  std::string_view log;
  const Report report = report_of(input, log);
  FUZZ_CHECK(write_file("CALLERS", log));

  const std::string csv = report_in(report, ReportFormat::kCsv);
  const std::vector<size_t> fields = csv_field_counts(csv);
  FUZZ_CHECK(!fields.empty());
  for (const size_t count : fields) FUZZ_CHECK(count == fields.front());
  Report headless = report;
  headless.header_row = HeaderRow::kLeftOut;
  FUZZ_CHECK(report_in(headless, ReportFormat::kCsv) == csv.substr(csv.find("\r\n") + 2));

  const std::string json = report_in(report, ReportFormat::kJson);
  size_t rows = 0;
  for (size_t at = 0; at < json.size(); ++rows) {
    const size_t end = json.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);
    const nlohmann::json row = nlohmann::json::parse(json.substr(at, end - at), nullptr, false);
    FUZZ_CHECK(row.is_object());
    FUZZ_CHECK(row.size() == fields.front());
    at = end + 1;
  }
  FUZZ_CHECK(rows == fields.size() - 1);

  const std::string tsv = report_in(report, ReportFormat::kTsv);
  FUZZ_CHECK(tsv.find('\r') == std::string::npos);
  size_t lines = 0;
  for (size_t at = 0; at < tsv.size(); ++lines) {
    const size_t end = tsv.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(static_cast<size_t>(std::count(tsv.begin() + static_cast<std::ptrdiff_t>(at),
                                              tsv.begin() + static_cast<std::ptrdiff_t>(end), '\t')) ==
               fields.front() - 1);
    at = end + 1;
  }
  FUZZ_CHECK(lines == fields.size());
  return 0;
}
