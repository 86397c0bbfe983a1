/*
 * Turns the argument vector into one CommandLine and carries it out: the screen, a report, the
 * help or version text, or a message about what is wrong. parse_command_line works in two passes,
 * first reading the options in the order given, then judging how they go together, since an option
 * may come before the one it depends on. Wrong input comes back as a value made by mistake(), and
 * run_parsed prints it and chooses the exit status. run_command_line sets up the process before
 * either step and runs both inside run_guarded. Much of the wording, in messages and help, is
 * built from the tables of letters and formats, so it follows them when they change.
 */
#include "driver/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptors.h"
#include "base/failure.h"
#include "base/glyphs.h"
#include "callers/callers_file.h"
#include "console/console.h"
#include "console/key_parser.h"
#include "console/prompted_input.h"
#include "driver/letters.h"
#include "driver/program.h"
#include "driver/quoting.h"
#include "version.h"

namespace callview {

namespace {
// A wrong command line ends with the same status as trouble in a report, whether or not a report
// was asked for.
constexpr int kUsageStatus = report_status::kTrouble;
// The texts joined with ", ", the last two with `last_joint`, as in "D, E, F, G or I".
std::string joined(const std::vector<std::string_view>& texts, std::string_view last_joint) {
  std::string text;
  for (size_t at = 0; at < texts.size(); ++at) {
    // The last joint is tested at the final text, so two texts get only `last_joint`, and one text
    // or none gets no joint at all.
    if (at != 0) text += at + 1 == texts.size() ? last_joint : ", ";
    text += texts[at];
  }
  return text;
}

// The letters of the listings that ask for a search text, as in "D, E, F, G or I".
std::string search_letters(std::string_view last_joint) {
  std::vector<std::string_view> letters;
  for (const ListingLetter& entry : kListingLetters) {
    // The view points at the letter inside the table itself, which works because `entry` is a
    // reference; a copy would leave the view dangling after each turn of the loop.
    if (entry.asks == Asks::kSearchText) letters.emplace_back(&entry.letter, 1);
  }
  return joined(letters, last_joint);
}

// The letters of the listings, as in "A to J".
std::string letter_range() {
  // Only the first and last entries are read, so the range is true only while the table stays in
  // letter order without gaps.
  return std::string(1, kListingLetters.front().letter) + " to " + kListingLetters.back().letter;
}

// The listings of --help in two columns, each line ending in a line end.
std::string listing_usage() {
  constexpr size_t kIndent = 20;
  constexpr size_t kColumn = 24;
  // Rounded up, so an odd count leaves the last row without a second entry: ten listings make (10
  // + 1) / 2 = 5 rows, and nine make 5 as well.
  const size_t rows = (kListingLetters.size() + 1) / 2;
  std::string text;
  for (size_t row = 0; row < rows; ++row) {
    std::string line(kIndent, ' ');
    // Stepping by `rows` reads the table down the columns: with ten entries, row 0 holds entries 0
    // and 5, and row 4 holds entries 4 and 9.
    for (size_t at = row; at < kListingLetters.size(); at += rows) {
      const ListingLetter& entry = kListingLetters[at];
      // Pads to the start of the entry's column: 20 for the first, 20 + 24 = 44 for the second.
      // resize also cuts, so in the first column the letter, the blank and the usage text must
      // together stay under 24 characters to keep their end and a gap.
      line.resize(kIndent + ((at / rows) * kColumn), ' ');
      line += entry.letter;
      line += ' ';
      line += entry.usage;
    }
    text += line + "\n";
  }
  return text;
}

// The names of the report formats for which `chosen` holds, as in "text, csv or json".
template <class Chosen>
std::string format_names(Chosen chosen) {
  std::vector<std::string_view> names;
  for (const ReportFormatName& entry : kReportFormats) {
    // The names keep the order of the table, and `chosen` sees only the format, so has_header_row
    // can be passed as it stands.
    if (chosen(entry.format)) names.push_back(entry.name);
  }
  return joined(names, " or ");
}

enum Option {
  // Options with only a long name start above every character value, so their codes cannot meet a
  // short option's letter or the ':' and '?' that getopt_long returns itself.
  kList = 256,
  kStats,
  kSearch,
  kFormat,
  kSince,
  kUntil,
  kExact,
  kNoHeader,
  kOutput,
  // These two equal their short letters, so -m and --max-count, or -f and --follow, arrive at the
  // same case.
  kMaxCount = 'm',
  kFollow = 'f'
};

// Starts from a fresh CommandLine, so nothing parsed before the mistake travels with it.
CommandLine mistake(std::string text) {
  CommandLine command;
  command.action = CommandLine::Action::kMistake;
  command.mistake = std::move(text);
  return command;
}

// What is wrong with a range of dates that holds no day; none for a range that holds one.
std::optional<std::string> empty_range(const DateRange& dates) {
  // Dates written YYYY-MM-DD are in the order of their texts.
  if (dates.since.empty() || dates.until.empty() || dates.since <= dates.until) return {};
  // Only a `since` later than `until` gets here: equal dates hold one day, and an open end cannot
  // make a range empty.
  return "--since " + dates.since + " is after --until " + dates.until + ": no day is in that range";
}

// The options of a listing report that the figures take too.
constexpr std::array<std::string_view, 4> kStatsOptions = {"--format", "--since", "--until", "--output"};

// The figures of the log that `command` asks for with --stats: the format named `format`, and
// `searching` with --search or --exact.
CommandLine stats_command(CommandLine command, const std::optional<std::string>& format, bool searching) {
  // Refers to the by-value copy of the command that is returned at the end. The checks that follow
  // refuse the options that only a listing takes.
  Report& report = command.report;
  if (searching) return mistake("--stats counts every record: it takes no --search or --exact");
  if (report.header_row == HeaderRow::kLeftOut) return mistake("--no-header goes with --list");
  if (report.max_count) return mistake("--max-count goes with --list");
  if (report.follow) return mistake("--follow goes with --list");
  if (format) {
    // --stats has its own table of formats, so a name known to --list may be refused here, and the
    // message lists only the names of this table. Without --format the report keeps its default.
    const auto* const named = std::ranges::find(kStatsFormats, *format, &StatsFormatName::name);
    if (named == kStatsFormats.end()) {
      std::vector<std::string_view> names;
      names.reserve(kStatsFormats.size());
      for (const StatsFormatName& entry : kStatsFormats) names.push_back(entry.name);
      return mistake("--stats --format takes " + joined(names, " or ") + ", not " + quoted(*format));
    }
    report.stats_format = named->format;
  }
  if (const std::optional<std::string> empty = empty_range(report.dates)) return mistake(*empty);
  report.stats = true;
  command.action = CommandLine::Action::kReport;
  return command;
}

// The search text is what the screen takes when `given` is typed at its prompt: the characters
// as the terminal's keys give them (UTF-8 as code page 437 codes), then the answer formed as
// from a typed line. Empty when `mistake` says why there is none.
struct SearchAnswer {
  std::string text;
  std::string mistake;
};

// The order of the steps matters: control characters are refused in the raw text, the length is
// measured in converted codes, and emptiness is judged only on the formed answer. Exactly one of
// the two returned strings is filled.
SearchAnswer search_answer(std::string_view given) {
  // Without the cast, a signed char would make the bytes of UTF-8 beyond ASCII negative, thus
  // below 32, and every accented letter would count as a control character.
  const auto control = [](char c) { return static_cast<uint8_t>(c) < 32 || c == '\x7f'; };
  if (std::ranges::any_of(given, control)) return {"", "--search holds a control character"};
  // The bytes of the argument are in the encoding of the user's locale, so they must be read as
  // the keys of that terminal would be.
  const KeyParser::Encoding encoding =
      user_locale().latin1 ? KeyParser::Encoding::kLatin1 : KeyParser::Encoding::kUtf8;
  const std::optional<std::string> codes = typed_codes(given, encoding);
  if (!codes) return {"", "--search " + quoted(given) + " holds a character that code page 437 has not"};
  // Counted after conversion, so a character that takes two bytes in UTF-8 counts once. Quotes and
  // blanks that form_answer may take away still count.
  if (codes->size() > kMaxLineLength) {
    return {"", "--search takes at most " + std::to_string(kMaxLineLength) + " characters"};
  }
  std::optional<std::string> answer = form_answer(*codes);
  if (!answer) {
    return {"",
            "--search " + quoted(given) +
                " is refused as at the prompt: a comma outside double quotes, or more after the closing one"};
  }
  // Tests the formed answer, not `given`, so a text that forming reduces to nothing is refused as
  // well.
  if (answer->empty()) return {"", "--search needs a text that is not empty"};
  return {std::move(*answer), ""};
}
}  // namespace

CommandLine parse_command_line(int argc, char* argv[]) {
  // With a null flag pointer, getopt_long returns the last value of the row, which the switch
  // below selects on. The row of zeros ends the table and must stay last.
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"list", required_argument, nullptr, kList},
      {"stats", no_argument, nullptr, kStats},
      {"search", required_argument, nullptr, kSearch},
      {"format", required_argument, nullptr, kFormat},
      {"since", required_argument, nullptr, kSince},
      {"until", required_argument, nullptr, kUntil},
      {"exact", no_argument, nullptr, kExact},
      {"no-header", no_argument, nullptr, kNoHeader},
      {"output", required_argument, nullptr, kOutput},
      {"max-count", required_argument, nullptr, kMaxCount},
      {"follow", no_argument, nullptr, kFollow},
      {nullptr, 0, nullptr, 0},
  };
  // Every field that no option sets keeps the default of a new CommandLine; the action left by
  // default is the one returned for the screen.
  CommandLine command;
  bool listing = false;
  bool searching = false;
  // The options that only a report takes, given so far.
  std::string report_option;
  // Kept as a name until all options are read, because --stats may come later and its table of
  // formats differs from that of --list.
  std::optional<std::string> format;  // the name given to --format
  bool stats = false;
  bool exact = false;
  bool output = false;
  // The messages are the program's own; getopt_long starts afresh at each call.
  opterr = 0;
  // Zero, where glibc starts its scan anew; 1 could leave it inside a group of short letters when
  // an earlier parse returned halfway, as -hV does at its h.
  optind = 0;
  for (;;) {
    // The leading ':' makes a missing value return ':' instead of '?', which keeps its message
    // apart from that of an unknown option. By default glibc also moves the FILEs behind the
    // options, so options after a FILE are still found.
    const int opt = getopt_long(argc, argv, ":hVm:f", kOptions, nullptr);
    if (opt == -1) break;
    // The argument that getopt_long has just read.
    const std::string given = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    switch (opt) {
      // Returns before later arguments are looked at: `--help --bogus` shows the help, while
      // `--bogus --help` reports the unknown option.
      case 'h':
        command.action = CommandLine::Action::kHelp;
        return command;
      case 'V':
        command.action = CommandLine::Action::kVersion;
        return command;
      case kList: {
        const std::string letter = upper_cased(optarg);
        // The size is tested first, so letter[0] exists for an empty value and "DE" is not taken
        // as D. Case does not matter, since the value is already upper-cased.
        if (letter.size() != 1 || listing_letter(letter[0]) == nullptr) {
          return mistake("--list takes one letter from " + letter_range() + ", not " + quoted(optarg));
        }
        if (listing) return mistake("--list is given twice");
        listing = true;
        command.report.letter = letter[0];
        break;
      }
      case kSearch:
        if (searching) return mistake("--search is given twice");
        searching = true;
        // Stored raw; search_answer converts it after the loop, once the listing is known to
        // search. `searching` records that it was given, which an empty text could not show.
        command.report.search_text = optarg;
        break;
      case kStats:
        if (stats) return mistake("--stats is given twice");
        stats = true;
        break;
      case kFormat:
        if (format) return mistake("--format is given twice");
        format = optarg;
        report_option = "--format";
        break;
      case kOutput:
        // A flag of its own is needed because `--output -` leaves report.output empty, so the
        // field cannot tell that the option was already given.
        if (output) return mistake("--output is given twice");
        output = true;
        report_option = "--output";
        // An empty report.output stands for standard output, so an empty name must be refused here
        // or it would silently mean that.
        if (*optarg == '\0') return mistake("--output needs a file name");
        // "-" is standard output, as a FILE "-" is standard input.
        if (optarg != kStandardInput) command.report.output = optarg;
        break;
      case kMaxCount: {
        if (command.report.max_count) return mistake("--max-count is given twice");
        report_option = "--max-count";
        const std::string_view number = optarg;
        uint64_t count = 0;
        // For an unsigned count from_chars takes digits only, with no sign or leading blank. It
        // stops at the first other character, so "12x" is caught by the test of `end`, and a
        // number beyond 64 bits by `error`.
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
        if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
          return mistake("--max-count takes a number of rows, 0 or more, not " + quoted(optarg));
        }
        command.report.max_count = count;
        break;
      }
      case kFollow:
        if (command.report.follow) return mistake("--follow is given twice");
        report_option = "--follow";
        command.report.follow = true;
        break;
      case kSince:
      case kUntil: {
        const std::string name = opt == kSince ? "--since" : "--until";
        // One case serves both ends through this reference. A non-empty end means the option was
        // given before, because is_iso_date refuses an empty value.
        std::string& end = opt == kSince ? command.report.dates.since : command.report.dates.until;
        if (!end.empty()) return mistake(name + " is given twice");
        // The day must exist in the calendar: 2023-02-29 is refused because 2023 is no leap year,
        // while 2024-02-29 passes.
        if (!is_iso_date(optarg)) return mistake(name + " takes a date as YYYY-MM-DD, not " + quoted(optarg));
        end = optarg;
        report_option = name;
        break;
      }
      case kExact:
        command.report.search_match = SearchMatch::kWhole;
        // Kept apart from report_option because --exact depends on a search, not just on a report,
        // and has messages of its own below.
        exact = true;
        break;
      case kNoHeader:
        command.report.header_row = HeaderRow::kLeftOut;
        report_option = "--no-header";
        break;
      case ':':
        return mistake(quoted(given) + " needs a value");
      default:
        // A long option known by its name that was given a value: optopt then holds its code,
        // which is no name the user typed.
        if (given.starts_with("--") && given.find('=') != std::string::npos && optopt != 0) {
          return mistake(quoted(given.substr(0, given.find('='))) + " takes no value");
        }
        // optopt holds the letter of an unknown short option, and 0 for a long name that is not
        // known; the argument itself is then quoted.
        return mistake("unknown option " +
                       quoted(optopt != 0 ? std::string("-") + static_cast<char>(optopt) : given));
    }
  }
  // All options are behind optind now, so what remains are the FILEs. Without any, report.paths
  // keeps its default, which the reports use.
  const int files = argc - optind;
  if (files > 0) command.report.paths.assign(argv + optind, argv + argc);
  if (stats) {
    if (listing) return mistake("--stats and --list are two reports: give one of them");
    return stats_command(std::move(command), format, searching || exact);
  }
  // Checked before asking whether --list was given, so a misspelt format is reported as such even
  // when the letter is missing too.
  if (format) {
    const auto* const named = std::ranges::find(kReportFormats, *format, &ReportFormatName::name);
    if (named == kReportFormats.end()) {
      return mistake("--format takes " + format_names([](ReportFormat) { return true; }) + ", not " +
                     quoted(*format));
    }
    command.report.format = named->format;
  }
  // Neither report was asked for, so the log goes to the screen and any option that belongs to a
  // report is a mistake.
  if (!listing) {
    if (searching || exact) {
      return mistake(std::string(searching ? "--search" : "--exact") + " goes with --list " +
                     search_letters(" or "));
    }
    if (!report_option.empty()) {
      // report_option names the last such option given: after `--since 2024-01-01 --follow` the
      // message is about --follow, which goes with --list alone.
      const bool both = std::ranges::find(kStatsOptions, report_option) != kStatsOptions.end();
      return mistake(report_option + (both ? " goes with --list or --stats" : " goes with --list"));
    }
    for (const std::string& path : command.report.paths) {
      if (files > 0 && path == kStandardInput) {
        return mistake(
            "the log on the screen cannot be standard input, which carries the keys; "
            "give --list LETTER to print a listing of it");
      }
    }
    // The screen must not receive the default path that a report falls back on; an empty list says
    // that no FILE was named.
    if (files == 0) command.report.paths.clear();
    return command;
  }
  // The pointer cannot be null: `listing` is set only after listing_letter has found this same
  // letter.
  const bool needs_search = listing_letter(command.report.letter)->asks == Asks::kSearchText;
  if (needs_search && !searching) {
    return mistake(std::string("--list ") + command.report.letter + " needs --search TEXT");
  }
  if (!needs_search && (searching || exact)) {
    return mistake(std::string("--list ") + command.report.letter + " takes no " +
                   (searching ? "--search" : "--exact"));
  }
  if (const std::optional<std::string> empty = empty_range(command.report.dates)) return mistake(*empty);
  // Tested once --format has been resolved, so the two options may come in either order; without
  // --format the default format decides.
  if (command.report.header_row == HeaderRow::kLeftOut && !has_header_row(command.report.format)) {
    return mistake("--no-header goes with --format " + format_names(has_header_row));
  }
  // `--output -` also leaves the name empty and is therefore refused here, while the next check
  // lets it pass with --follow.
  if (command.report.format == ReportFormat::kSqlite && command.report.output.empty()) {
    return mistake("--format sqlite needs --output FILE: a database is never written to standard output");
  }
  if (command.report.follow && !command.report.output.empty()) {
    return mistake(
        "--follow cannot go with --output: the file is written whole, and a followed log has no end");
  }
  if (searching) {
    SearchAnswer search = search_answer(command.report.search_text);
    if (!search.mistake.empty()) return mistake(std::move(search.mistake));
    // From here on the search text is in code page 437 codes, no longer in the bytes typed on the
    // command line.
    command.report.search_text = std::move(search.text);
  }
  command.action = CommandLine::Action::kReport;
  return command;
}

// The list of listings and the letters that search come from kListingLetters through listing_usage
// and search_letters. The rest is fixed text, to be kept in step with the options by hand.
std::string usage_text() {
  return std::string(
             "Usage: callview [FILE...]\n"
             "       callview --list LETTER [--search TEXT [--exact]]\n"
             "                [--format text|csv|json|tsv|sqlite] [--no-header]\n"
             "                [--since DATE] [--until DATE] [--max-count N] [--follow]\n"
             "                [--output FILE] [FILE...]\n"
             "       callview --stats [--format text|json|html] [--since DATE] [--until DATE]\n"
             "                [--output FILE] [FILE...]\n"
             "Lists the callers log of an RBBS bulletin board on an 80x25 text screen.\n"
             "\n"
             "Without arguments callview asks for the log on its screen and shows its menu;\n"
             "with FILE... it opens them as the log and shows the menu at once.\n"
             "With --list it prints one listing of the log (./CALLERS when no FILE is given)\n"
             "as plain text on standard output, with no pauses, and ends. With --stats it\n"
             "prints the figures of the log instead: calls, callers, hours online, calls by\n"
             "month, hour, day of week and speed, the callers and files most seen.\n"
             "\n"
             "Several FILEs are one log, put in the order of their calls, oldest first\n"
             "(by the date and time of each one's oldest login record; in the order given\n"
             "where the dates cannot tell, and with a warning where their calls overlap).\n"
             "A gzip-compressed FILE is read as its content; - is standard input (with\n"
             "--list or --stats), read as cat reads it, one input: a second - is empty.\n"
             "\n"
             "  --list LETTER   the listing of that menu letter:\n") +
         listing_usage() + "  --search TEXT   the caller or file that " + search_letters(" and ") +
         " search for\n"
         "  --stats         the figures of every call of the log, or of --since/--until\n"
         "  --exact         match whole names: D, E and I the caller named TEXT, F and G\n"
         "                  the file named TEXT, not every one whose record holds it\n"
         "  --format FORM   text (the lines of the listing, the default), or csv, json or\n"
         "                  tsv: one row per listed record with the call it belongs to\n"
         "                  (record, kind, text, file, caller, date, time, length, baud,\n"
         "                  iso_date, length_seconds, call, start, end, bps, at); json is\n"
         "                  one object per line, tsv tab-separated with a header line;\n"
         "                  sqlite: a database of typed tables, with --output only\n"
         "                  with --stats: text (bars of block characters, or # outside\n"
         "                  UTF-8), json (one object) or html (one page, nothing fetched)\n"
         "  --no-header     no header row of the column names (csv, tsv)\n"
         "  --since DATE    only the records of calls on or after DATE (YYYY-MM-DD)\n"
         "  --until DATE    only the records of calls on or before DATE\n"
         "  -m, --max-count N  at most N rows (N lines of the call summary), newest first\n"
         "  -f, --follow    then, as the board writes, the rows of each call it ends,\n"
         "                  oldest first, until Ctrl+C, SIGTERM, SIGHUP or a closed pipe\n"
         "                  (status 0); the last FILE is followed, through rotation, and\n"
         "                  -m counts the first listing only; a gzip FILE or - cannot\n"
         "                  grow: the report then ends with its data; not with --output\n"
         "  --output FILE   written to FILE instead of standard output: to a new file\n"
         "                  that replaces FILE once complete, with a progress line on\n"
         "                  standard error when it is a terminal\n"
         "  -h, --help      show this text and end\n"
         "  -V, --version   show the version and end\n"
         "\n"
         "Exit status of --list and --stats, as grep's: 0 when a record was printed (or\n"
         "the listing has no search and no dates), 1 when a listing with --search,\n"
         "--since or --until printed none (--stats: counted no call in the dates), 2 for\n"
         "trouble: a wrong command line, a file that cannot be read, a failure to write;\n"
         "128 + the signal's number after one that ends it (130 after Ctrl+C). Without\n"
         "--list or --stats: 0, 1 after an error, 2 for a wrong command line or a FILE\n"
         "that cannot be read. Either way 70 when memory runs out.\n"
         "See callview(1).\n";
}

// The pieces are joined at compile time, so CALLVIEW_VERSION must expand to a string literal.
std::string version_text() { return "callview " CALLVIEW_VERSION "\n"; }

namespace {

// Writes the text of --help or --version; a write that fails is reported as any other.
int print_text(const std::string& text) {
  // Cleared so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  // The flush belongs to the test: stdout is buffered, so a full disk or a closed pipe may show
  // only when the bytes are really written.
  if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0) return 0;
  // EIO stands in when the failed write set no errno, so the exception never carries 0.
  throw OutputLost{errno != 0 ? errno : EIO};
}

// Returns the exit status of the process. Only kMistake leaves the switch, to reach the message
// below it.
int run_parsed(const CommandLine& command) {
  switch (command.action) {
    case CommandLine::Action::kInteractive:
      return run_on_standard_streams(command.report.paths);
    case CommandLine::Action::kHelp:
      return print_text(usage_text());
    case CommandLine::Action::kVersion:
      return print_text(version_text());
    case CommandLine::Action::kReport:
      return print_report(command.report, STDOUT_FILENO, stderr);
    case CommandLine::Action::kMistake:
      break;
  }
  // The message goes in as an argument, not as the format, because it may quote a percent sign
  // from the user's own text.
  std::fprintf(stderr, "callview: %s (see callview --help)\n", command.mistake.c_str());
  return kUsageStatus;
}
}  // namespace

int run_command_line(int argc, char* argv[]) {
  // A log of a few thousand rotated files opens under the default limits.
  raise_open_file_limit();
  // A failed write says EPIPE where the signal would end the program with a raw terminal, or a
  // report without its message.
  struct sigaction ignore {};
  // Has to be in place before anything is written, since both the report and print_text rely on a
  // closed pipe coming back as an error.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    std::fputs("callview: cannot ignore SIGPIPE\n", stderr);
    return kInternalErrorStatus;
  }
  // Parsing runs inside the guard too, because it builds strings and may run out of memory, just
  // as the work that follows may throw OutputLost.
  return run_guarded([&] { return run_parsed(parse_command_line(argc, argv)); });
}

}  // namespace callview
