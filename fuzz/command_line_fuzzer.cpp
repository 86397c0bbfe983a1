// Fuzz target: any command line. It must read as options or as one clear mistake, and what it
// asks for, run, must end with one of its statuses: a mistake as its one line, --help and
// --version with no message, a report with the program's own lines only.
//
// Input: the arguments after the program's name, each ending at a byte 0. The run happens in a
// scratch directory that holds the sample log as CALLERS; a command line that names a file
// elsewhere (a name with a slash), that would start the program on its screens, or that follows
// its log (which goes on until a signal ends it) is only read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/prompted_input.h"
#include "driver/command_line.h"
#include "driver/letters.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace callview {
namespace {

// The arguments as main() gets them; getopt_long reorders the pointers, so each use makes its own.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& words) {
    pointers_.push_back(const_cast<char*>("callview"));
    for (const std::string& word : words) pointers_.push_back(const_cast<char*>(word.c_str()));
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<char*> pointers_;
};

// What the command line would have printed on standard error, while it lives: the stream of the
// messages is kept in memory then. Standard output goes nowhere for the whole process.
class CapturedErrors {
 public:
  CapturedErrors() : saved_(stderr) {
    FUZZ_CHECK(errors_.stream() != nullptr);
    stderr = errors_.stream();
  }
  ~CapturedErrors() { stderr = saved_; }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;
  // Ends the capture; what was written.
  std::string text() {
    stderr = saved_;
    return errors_.text();
  }

 private:
  MessageStream errors_;
  std::FILE* saved_;
};

bool set_up() {
  if (!enter_scratch_dir()) return false;
  std::error_code failed;
  std::filesystem::copy_file(CALLVIEW_SAMPLE_LOG, "CALLERS", failed);
  const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  return !failed && nowhere >= 0 && ::dup2(nowhere, STDOUT_FILENO) >= 0 && ::dup2(nowhere, STDIN_FILENO) >= 0;
}

void check_parsed(const CommandLine& command) {
  switch (command.action) {
    case CommandLine::Action::kMistake:
      FUZZ_CHECK(!command.mistake.empty());
      FUZZ_CHECK(command.mistake.find('\n') == std::string::npos);
      break;
    case CommandLine::Action::kReport: {
      const ListingLetter* entry = listing_letter(command.report.letter);
      FUZZ_CHECK(entry != nullptr);
      FUZZ_CHECK(!command.report.paths.empty());
      const bool searching = !command.report.search_text.empty();
      FUZZ_CHECK(searching == (entry->asks == Asks::kSearchText));
      FUZZ_CHECK(command.report.search_text.size() <= kMaxLineLength);
      // Whole names only for a search, a header row left out only of a format that has one, and
      // no range of dates that ends before it starts.
      FUZZ_CHECK(searching || command.report.search_match == SearchMatch::kPart);
      FUZZ_CHECK(command.report.header_row == HeaderRow::kWritten || has_header_row(command.report.format));
      const DateRange& dates = command.report.dates;
      FUZZ_CHECK(dates.since.empty() || dates.until.empty() || dates.since <= dates.until);
      break;
    }
    case CommandLine::Action::kInteractive:
      FUZZ_CHECK(std::ranges::find(command.report.paths, "-") == command.report.paths.end());
      break;
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
      break;
  }
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  static const bool ready = set_up();
  FUZZ_CHECK(ready);
  constexpr size_t kMostWords = 64;
  std::vector<std::string> words;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < bytes.size() && words.size() < kMostWords;) {
    const size_t end = std::min(bytes.find('\0', at), bytes.size());
    words.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }

  Arguments arguments(words);
  const CommandLine command = parse_command_line(arguments.argc(), arguments.argv());
  check_parsed(command);
  if (command.action == CommandLine::Action::kInteractive) return 0;
  if (command.action == CommandLine::Action::kReport && command.report.follow) return 0;
  const auto elsewhere = [](const std::string& path) { return path.find('/') != std::string::npos; };
  if (std::ranges::any_of(command.report.paths, elsewhere)) return 0;

  Arguments again(words);
  CapturedErrors errors;
  const int status = run_command_line(again.argc(), again.argv());
  const std::string lines = errors.text();
  switch (command.action) {
    case CommandLine::Action::kMistake:
      FUZZ_CHECK(status == 2);
      FUZZ_CHECK(lines == "callview: " + command.mistake + " (see callview --help)\n");
      break;
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
      FUZZ_CHECK(status == 0);
      FUZZ_CHECK(lines.empty());
      break;
    default:
      FUZZ_CHECK(status == 0 || status == 1 || status == 2);
      message_lines(lines);
      break;
  }
  return 0;
}
