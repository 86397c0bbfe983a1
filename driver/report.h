#pragma once

#include <cstdio>
#include <string>

namespace callview {

// One listing printed as plain text, for scripts: the letter (A to J), the search text as
// given (for D, E, F, G and I) and the path of the log on this host.
struct Report {
  char letter = 'A';
  std::string search_text;
  std::string path = "./CALLERS";
};

// Writes the lines that the listing prints through its pager, each character as its glyph, one
// text line each, to `out`; failures as one line on `errors`. The exit status: 0, or 1 after a failure.
// Output that cannot be written raises OutputLost, with the errno of the write.
int print_report(const Report& report, int out, std::FILE* errors);

}  // namespace callview
