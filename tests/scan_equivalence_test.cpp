// Every listing against the same listing written as the plain loop, one record read and one key
// poll per pass, over many random logs, search states and key scripts: the screens, the keys
// taken and the search state left behind must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "base/failure.h"
#include "driver/letters.h"
#include "driver/stages.h"
#include "listings/listings.h"
#include "tests/harness.h"

namespace callview::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// The plain listings: each pass reads its record from a copy of the log and polls once.
// ---------------------------------------------------------------------------------------------

struct Plain {
  State& state;
  const std::string& log;
  std::string below;

  bool holds(std::string_view what) const { return text_position(state.record.text(), what) != 0; }
  void read() {
    const size_t at = static_cast<size_t>(state.current_record - 1) * kRecordLength;
    state.record.bytes.fill('\0');
    if (at < log.size())
      std::memcpy(state.record.bytes.data(), log.data() + at, std::min<size_t>(64, log.size() - at));
    state.record_number = state.current_record;
    poll_for_halt(state.keys, state.current_record);
  }
  template <class Body>
  void scan(Body&& body) {
    for (state.current_record = state.file.record_count(); state.current_record >= 1; --state.current_record)
      body();
    end_pause(state);
  }
  // The record below record `login` from the copy of the log, when the output wants the pairs.
  std::string_view below_of(int32_t login) {
    below.clear();
    if (!state.pairs || login < 1) return below;
    below =
        login == 1 ? std::string(kRecordLength, ' ') : log.substr(static_cast<size_t>(login - 2) * 64, 64);
    return below;
  }
  ListingLine line() {
    const std::string_view text = state.record.text();
    return {text, state.record_number, text, LineRole::kListed,
            holds(marker::kLogin) ? below_of(state.record_number) : std::string_view()};
  }
  void header() {
    const SearchState& s = state.search;
    pager(state, {s.held_login, s.held_login_number, s.held_login, LineRole::kGroupHeader,
                  below_of(s.held_login_number)});
    pager(state, {s.held_brace, s.held_brace_number, s.held_brace, LineRole::kGroupHeader, {}});
    state.search.header_pending = false;
  }
  void hold_login() {
    state.search.held_login.assign(state.record.text());
    state.search.held_login_number = state.record_number;
    state.search.header_pending = true;
  }
  void hold_brace() {
    state.search.held_brace.assign(state.record.text());
    state.search.held_brace_number = state.record_number;
  }
  void hold_login_and_brace() {
    if (holds(marker::kLogin)) hold_login();
    if (holds(marker::kBrace)) hold_brace();
  }

  void list_all() {
    scan([&] {
      read();
      pager(state, line());
    });
  }
  void marker_listing(std::string_view listing_marker) {
    scan([&] {
      read();
      hold_login_and_brace();
      if (holds(listing_marker)) {
        if (state.search.header_pending) header();
        pager(state, line());
      }
    });
  }
  // The match of the search text in a login record, for D, E and I: matching the whole, the
  // caller's name (what stands before the character in front of the login marker, blanks
  // around it dropped) must be the search text.
  int caller_match(std::string_view login) const {
    if (state.search_match == SearchMatch::kPart) return text_position(login, state.search_text);
    const size_t marker = login.find(marker::kLogin);
    if (marker == std::string_view::npos || marker < 2) return 0;
    return whole_match(login, 0, marker - 1);
  }
  // The same for F and G: the word before the upload marker, or after the download marker.
  int file_match(std::string_view listing_marker) const {
    const std::string_view text = state.record.text();
    if (state.search_match == SearchMatch::kPart) return text_position(text, state.search_text);
    const size_t marker = text.find(listing_marker);
    if (listing_marker == marker::kUpload) {
      size_t end = marker;
      while (end > 0 && is_blank(text[end - 1])) --end;
      size_t start = end;
      while (start > 0 && !is_blank(text[start - 1])) --start;
      return whole_match(text, start, end);
    }
    size_t start = marker + listing_marker.size();
    while (start < text.size() && is_blank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !is_blank(text[end])) ++end;
    return whole_match(text, start, end);
  }
  static bool is_blank(char c) { return c == ' ' || c == '\0'; }
  // Where the text from `start` to `end`, blanks around it dropped, starts when it is the search
  // text; else 0.
  int whole_match(std::string_view text, size_t start, size_t end) const {
    while (start < end && is_blank(text[start])) ++start;
    while (end > start && is_blank(text[end - 1])) --end;
    return text.substr(start, end - start) == state.search_text ? static_cast<int>(start) + 1 : 0;
  }

  void caller_search(std::string_view listing_marker) {
    ask_search_text(state, kCallerPrompt);
    SearchState& s = state.search;
    scan([&] {
      read();
      if (holds(marker::kLogin)) hold_login();
      if (s.header_pending) s.match_position = static_cast<int16_t>(caller_match(s.held_login));
      if (holds(marker::kBrace)) hold_brace();
      const bool marked = holds(listing_marker);
      if (marked && s.header_pending && s.match_position != 0) header();
      if (marked && s.match_position != 0) pager(state, line());
    });
  }
  void file_search(std::string_view listing_marker) {
    ask_search_text(state, kFilePrompt);
    SearchState& s = state.search;
    scan([&] {
      read();
      hold_login_and_brace();
      if (!holds(listing_marker)) return;
      s.match_position = static_cast<int16_t>(file_match(listing_marker));
      if (s.match_position == 0) return;
      if (s.header_pending) header();
      pager(state, line());
    });
  }
  void caller_logins() {
    ask_search_text(state, kCallerPrompt);
    SearchState& s = state.search;
    scan([&] {
      read();
      if (holds(marker::kLogin)) {
        s.header_pending = true;
        s.match_position = 0;
      }
      if (s.header_pending) s.match_position = static_cast<int16_t>(caller_match(state.record.text()));
      if (s.match_position != 0) pager(state, line());
      s.header_pending = false;
    });
  }
  void call_summary() {
    scan([&] {
      const int32_t n = state.current_record;
      read();
      if (!holds(marker::kLogin)) return;
      const bool halted = state.current_record != n;
      std::string pair(state.record.text());
      if (n == 1) {
        pair.append(kRecordLength, ' ');
      } else {
        state.current_record = n - 1;
        read();
        if (halted) state.current_record = 1;
        pair.append(state.record.text());
      }
      const SummaryLine line = summary_line(pair);
      state.search.match_position = static_cast<int16_t>(line.name_count);
      pager(state, {line.text(), n, std::string_view(pair).substr(0, 64), LineRole::kListed,
                    state.pairs ? std::string_view(pair).substr(64) : std::string_view()});
    });
  }

  void run(char letter) {
    switch (letter) {
      case 'A':
        return list_all();
      case 'B':
        return marker_listing(marker::kUpload);
      case 'C':
        return marker_listing(marker::kDownload);
      case 'J':
        return marker_listing(marker::kKilledMessage);
      case 'D':
        return caller_search(marker::kUpload);
      case 'E':
        return caller_search(marker::kDownload);
      case 'F':
        return file_search(marker::kUpload);
      case 'G':
        return file_search(marker::kDownload);
      case 'I':
        return caller_logins();
      default:
        return call_summary();
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Random logs, states and keys
// ---------------------------------------------------------------------------------------------

using Random = std::mt19937;

int pick(Random& random, int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); }

const std::string_view kNames[] = {"JOHN SMYTH", "ANN ADAMS", "Bob Brown", "ZED", "JOHN SMITH"};
const std::string_view kFiles[] = {"GAME.ZIP", "NOSUCHFILE.ZIP", "DOC.TXT", "john.arc", "SMYTH.LZH"};
const std::string_view kSearches[] = {"john smyth", "SMYTH", "game.zip",    "zzznomatch", "ON AT",
                                      "} ",         "A",     ">> UPLOADED", "12-24",      "DOWNLOADED",
                                      "J",          "zed",   "doc.txt"};

// One record: a login, a brace, an upload, a download, a killed message or noise; texts at any
// place, also running over the record's end into the next one.
std::string random_record(Random& random) {
  std::string r(64, ' ');
  auto put = [&](std::string_view text) {
    const int at = pick(random, 64);
    for (size_t i = 0; i < text.size() && at + i < 64; ++i) r[static_cast<size_t>(at) + i] = text[i];
  };
  switch (pick(random, 9)) {
    case 0:
    case 1:
      r = record(std::string(kNames[pick(random, 5)]) + " on at 12-24-86, 20:00:00, 1200 BAUD,N,8,1");
      break;
    case 2:
      r = record("  } Msgs read " + std::to_string(pick(random, 9)) + "    On for    0:05:00");
      break;
    case 3:
      r = record("  " + std::string(kFiles[pick(random, 5)]) + "  >> uploaded  12-24-86 20:03");
      break;
    case 4:
      r = record("  Downloaded " + std::string(kFiles[pick(random, 5)]));
      break;
    case 5:
      r = record("  Killed Msg # " + std::to_string(pick(random, 99)));
      break;
    case 6:
      for (char& c : r) c = static_cast<char>(random());
      break;
    case 7: {
      const std::string_view texts[] = {
          marker::kLogin,         marker::kBrace, marker::kUpload, marker::kDownload,
          marker::kKilledMessage, "JOHN SMYTH",   "GAME.ZIP",      "\x1b\x1b"};
      put(texts[pick(random, 8)]);
      put(texts[pick(random, 8)]);
      break;
    }
    default:
      break;
  }
  if (pick(random, 6) == 0) r[static_cast<size_t>(pick(random, 64))] = static_cast<char>(pick(random, 32));
  return r;
}

std::string random_log(Random& random, int records) {
  std::string log;
  for (int i = 0; i < records; ++i) {
    std::string r = random_record(random);
    // A text cut by the record's end: its first part ends this record, the rest starts the next.
    if (pick(random, 10) == 0 && !log.empty()) {
      const std::string_view texts[] = {marker::kLogin, marker::kUpload, "JOHN SMYTH", marker::kBrace};
      const std::string_view text = texts[pick(random, 4)];
      const size_t cut = 1 + static_cast<size_t>(pick(random, static_cast<int>(text.size()) - 1));
      log.replace(log.size() - cut, cut, text.substr(0, cut));
      r.replace(0, text.size() - cut, text.substr(cut));
    }
    log += r;
  }
  // A partial last record, shorter or longer than half a record.
  if (pick(random, 3) == 0) log += random_record(random).substr(0, static_cast<size_t>(pick(random, 64)));
  return log;
}

// The lines that the listings hand to their output, each with its record and role, and the
// record below it when the output wants the pairs, passed on to the screen.
class RecordedOutput : public ListingOutput {
 public:
  RecordedOutput(ListingOutput& screen, bool pairs) : screen_(screen), pairs_(pairs) {}
  Paging print(const ListingLine& line) override {
    // The record below counts with the lines that must bring it; others may.
    const bool header = line.role == LineRole::kGroupHeader;
    const bool pair = header ? !in_header_ : line.record_text.find(marker::kLogin) != std::string_view::npos;
    in_header_ = header;
    lines.push_back(std::to_string(line.record) + (header ? " header " : " ") +
                    std::string(line.record_text) + "|" + std::string(line.text) + "|" +
                    std::string(pair ? line.record_below : ""));
    return screen_.print(line);
  }
  void end_pause() override { screen_.end_pause(); }
  std::string search_text(std::string_view prompt_text) override { return screen_.search_text(prompt_text); }
  bool wants_pairs() const override { return pairs_; }

  std::vector<std::string> lines;

 private:
  ListingOutput& screen_;
  bool pairs_;
  bool in_header_ = false;
};

// What a listing leaves: the screen and what scrolled off it, the lines with their records, the
// keys taken, the state.
struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> rows;
  std::vector<std::string> scrolled;
  int row = 0;
  int col = 0;
  int polls = 0;
  size_t prompts = 0;
  std::string held_login;
  std::string held_brace;
  bool header_pending = false;
  int match_position = 0;
  int32_t current_record = 0;
  int page_lines = 0;
  std::string answer;
  std::string search_text;
  std::string ending;  // how the run of listings ended
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "ending " << o.ending << ", polls " << o.polls << ", prompts " << o.prompts << ", current "
      << o.current_record << ", pending " << o.header_pending << ", match " << o.match_position << ", page "
      << o.page_lines << "\n  login [" << o.held_login << "]\n  brace [" << o.held_brace << "]\n";
  for (const auto& l : o.lines) out << "  > " << l << "\n";
  for (const auto& r : o.scrolled) out << "  ~ " << r << "\n";
  for (const auto& r : o.rows) out << "  | " << r << "\n";
  return out;
}

// One case: a log, a state to start from, the listings run one after the other, the keys.
struct Case {
  std::string log;
  SearchState search;
  int page_lines = 0;
  std::string letters;
  std::vector<std::string> lines;  // search texts and answers, in the order they are asked
  std::vector<int> polls;
  bool polls_end = false;
  SearchMatch search_match = SearchMatch::kPart;
};

Case random_case(Random& random, int max_records) {
  Case c;
  c.log = random_log(random, pick(random, max_records + 1));
  if (pick(random, 2) == 0) c.search.held_login = random_record(random);
  if (pick(random, 2) == 0) c.search.held_brace = random_record(random);
  c.search.header_pending = pick(random, 2) == 1;
  const int16_t matches[] = {0, 0, 1, 7, -3};
  c.search.match_position = matches[pick(random, 5)];
  c.page_lines = pick(random, 23);
  for (int i = 1 + pick(random, 3); i > 0; --i) {
    const ListingLetter& entry =
        kListingLetters[static_cast<size_t>(pick(random, static_cast<int>(kListingLetters.size())))];
    c.letters += entry.letter;
    if (entry.asks == Asks::kSearchText) {
      c.lines.emplace_back(kSearches[pick(random, static_cast<int>(std::size(kSearches)))]);
    }
    const std::string_view answers[] = {"", "", "", "y", "n", "x"};
    for (int k = pick(random, 8); k > 0; --k) c.lines.emplace_back(answers[pick(random, 6)]);
    // Enough Enters for the rest of the pauses; a run that asks more ends with error 62.
    for (int k = 0; k < 40; ++k) c.lines.emplace_back("");
  }
  // Idle polls, other keys, an ESC; one script for the whole run of listings.
  for (int k = pick(random, 6); k > 0; --k) {
    const int idle = pick(random, 3) == 0 ? pick(random, 5000) : pick(random, 40);
    c.polls.insert(c.polls.end(), static_cast<size_t>(idle), kNoKey);
    const int keys[] = {code::kEsc, 'a', kScanKey + scan::kF1, code::kEsc, 'n'};
    c.polls.push_back(keys[pick(random, 5)]);
  }
  c.polls_end = pick(random, 8) == 0;
  // The searches as the screens make them, or matching whole names as a report can.
  c.search_match = pick(random, 2) == 0 ? SearchMatch::kPart : SearchMatch::kWhole;
  return c;
}

// The state of the page cache in which the fast listings meet the log: as written, or dropped
// from it before each listing (where the system lets a program drop it), read as a search on a
// machine of many processors reads the disk. Dropped, the log is kParts files joined: the
// forward read of a scan's first block brings in the newest of them alone, and the rest of the
// log stays on the disk for the readers.
enum class Cache { kWritten, kDropped };
constexpr int kParts = 4;
std::string part_name(int k) { return "CALLERS." + std::to_string(k); }

template <class Listing>
Outcome outcome_of(const Case& c, bool pairs, Listing&& listing, Cache cache = Cache::kWritten) {
  ProgramRun run;
  for (const auto& l : c.lines) run.keys.line(l);
  for (int k : c.polls) run.keys.poll({k});
  run.keys.polls_end = c.polls_end;
  RecordedOutput output(run.program.screen, pairs);
  State state(output, run.console);
  if (cache == Cache::kDropped) {
    state.file.set_readers(thread_budget(16, ThreadedWork::kSearch));
    state.file.open_host_path(part_name(1), 1000);
    for (int k = 2; k <= kParts; ++k) state.file.append(part_name(k), 1000);
  } else {
    state.file.set_readers(kTestThreads.scan_readers);
    state.file.open("D:CALLERS", 1000);
  }
  state.search = c.search;
  state.search_match = c.search_match;
  run.program.screen.set_page_lines(c.page_lines);
  Outcome o;
  try {
    for (char letter : c.letters) {
      for (int k = 1; cache == Cache::kDropped && k <= kParts; ++k) drop_from_page_cache(part_name(k));
      listing(state, letter);
    }
    o.ending = "done";
  } catch (const Failure& f) {
    o.ending = "error " + std::to_string(f.error) + " at " + std::to_string(f.line);
  } catch (const ProgramEnd& e) {
    o.ending = "end " + std::to_string(e.status);
  }
  o.lines = output.lines;
  o.rows = rows_of(run.screen());
  o.scrolled = run.display.scrolled;
  o.row = run.screen().row();
  o.col = run.screen().col();
  o.polls = run.keys.polls;
  o.prompts = run.keys.prompts.size();
  // The end of the input ends the program in the middle of a pass: only the screen and the keys
  // taken can still be seen.
  if (o.ending.rfind("end", 0) == 0) return o;
  o.held_login = state.search.held_login;
  o.held_brace = state.search.held_brace;
  o.header_pending = state.search.header_pending;
  o.match_position = state.search.match_position;
  o.current_record = state.current_record;
  o.page_lines = run.program.screen.page_lines();
  o.answer = run.program.screen.answer();
  o.search_text = state.search_text;
  return o;
}

void expect_same(const Case& c, int seed, Cache cache = Cache::kWritten) {
  ScratchDir dir;
  dir.write("CALLERS", c.log);
  const size_t part = c.log.size() / kRecordLength / kParts * kRecordLength;
  for (int k = 1; cache == Cache::kDropped && k <= kParts; ++k) {
    dir.write(part_name(k), std::string_view(c.log).substr(part * static_cast<size_t>(k - 1),
                                                           k < kParts ? part : std::string::npos));
  }
  // The listings as the menu runs them, for the screen and for an output that wants the pairs.
  for (const bool pairs : {false, true}) {
    const Outcome fast = outcome_of(
        c, pairs, [](State& state, char letter) { listing_letter(letter)->listing(state); }, cache);
    const Outcome plain = outcome_of(c, pairs, [&](State& state, char letter) {
      Plain{state, c.log, {}}.run(letter);
    });
    EXPECT_EQ(fast, plain) << "seed " << seed << ", letters " << c.letters << ", " << c.log.size() / 64
                           << " records" << (pairs ? ", with pairs" : "")
                           << (c.search_match == SearchMatch::kWhole ? ", whole names" : "")
                           << (cache == Cache::kDropped ? ", from the disk" : "");
  }
}

TEST(ScanEquivalence, SmallLogsGiveTheScreensAndStateOfThePlainLoop) {
  for (int seed = 1; seed <= 1500; ++seed) {
    Random random(static_cast<unsigned>(seed));
    expect_same(random_case(random, 60), seed);
    if (::testing::Test::HasFailure()) return;
  }
}

// Logs over several blocks of the reader, most of whose records no listing needs.
TEST(ScanEquivalence, LargeLogsGiveTheScreensAndStateOfThePlainLoop) {
  for (int seed = 1; seed <= 40; ++seed) {
    Random random(static_cast<unsigned>(seed) + 100000);
    Case c = random_case(random, 10);
    std::string log;
    const int32_t records = 9000 + pick(random, 4000);
    const std::string quiet = record("  nothing in here at all");
    for (int32_t i = 0; i < records; ++i) {
      log += pick(random, 50) == 0 ? random_record(random) : quiet;
    }
    c.log = log + c.log;
    expect_same(c, seed);
    if (::testing::Test::HasFailure()) return;
  }
}

// The case with `records` records below its own log, record i (from 1) a random one where
// `listed(i)` holds and one that no listing needs elsewhere; run as it is and again with no key
// at all, so that the scans run over the whole log.
void expect_same_below(Case c, int seed, Random& random, int32_t records,
                       const std::function<bool(int32_t)>& listed, Cache cache = Cache::kWritten) {
  const std::string quiet = record("  nothing in here at all");
  std::string log;
  log.reserve(static_cast<size_t>(records) * 64 + c.log.size());
  for (int32_t i = 1; i <= records; ++i) log += listed(i) ? random_record(random) : quiet;
  c.log = log + c.log;
  expect_same(c, seed, cache);
  c.polls.clear();
  c.polls_end = false;
  expect_same(c, seed, cache);
}

// Logs longer than one window of the finder (2 MiB): passes on both sides of the windows' edges,
// and passed-over stretches that span windows.
TEST(ScanEquivalence, LogsOverSeveralWindowsGiveTheScreensAndStateOfThePlainLoop) {
  for (int seed = 1; seed <= 6; ++seed) {
    Random random(static_cast<unsigned>(seed) + 200000);
    const Case c = random_case(random, 10);
    const int sparse = seed % 2 == 0 ? 300 : 5000;
    expect_same_below(c, seed, random, 66000 + pick(random, 40000),
                      [&](int32_t /*i*/) { return pick(random, sparse) == 0; });
    if (::testing::Test::HasFailure()) return;
  }
}

// Logs long enough for the blocks below the newest to be read ahead: listed records close
// together near the top (each scan there stops often, and the readers then mark the blocks for
// it), or only far apart; as written, and from the disk, where a search's readers leave the
// blocks to its own thread.
TEST(ScanEquivalence, LogsReadAheadGiveTheScreensAndStateOfThePlainLoop) {
  for (const Cache cache : {Cache::kWritten, Cache::kDropped}) {
    for (int seed = 1; seed <= 4; ++seed) {
      Random random(static_cast<unsigned>(seed) + 300000);
      const Case c = random_case(random, 10);
      const int32_t records =
          CallersFile::kReadAheadRecords + (CallersFile::kBlockRecords * 3) + pick(random, 9000);
      const int close_together = seed % 2 == 0 ? 600 : 0;
      expect_same_below(
          c, seed, random, records,
          [&](int32_t i) { return records - i < close_together || pick(random, 2000) == 0; }, cache);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Login records as the oldest record of each block counted from the newest, and a few random
// records elsewhere: the group headers whose login record's pair lies in the next block, reached
// by the scan or passed over, on logs read with and without the readers.
TEST(ScanEquivalence, LoginsAtTheFootOfABlockGiveTheScreensAndStateOfThePlainLoop) {
  for (int seed = 1; seed <= 4; ++seed) {
    Random random(static_cast<unsigned>(seed) + 400000);
    Case c = random_case(random, 10);
    const int32_t block = CallersFile::kBlockRecords;
    const int32_t records = seed <= 2 ? (block * 3) + pick(random, block)
                                      : CallersFile::kReadAheadRecords + (block * 3) + pick(random, block);
    const std::string quiet = record("  nothing in here at all");
    std::string log;
    for (int32_t i = 1; i <= records; ++i) {
      const int32_t from_foot = (records - i + 1) % block;
      // Below every other such login record, a record that B, C and J list (and F and G for
      // GAME.ZIP), read next; below the others, records passed over.
      const bool listed_below = ((records - i + 1) / block) % 2 == 1;
      if (from_foot == 0) {
        log += record(std::string(kNames[pick(random, 5)]) + " on at 12-24-86, 20:00:00, 1200 BAUD,N,8,1");
      } else if (from_foot == 1 && listed_below) {
        log += record("  GAME.ZIP >> uploaded, Downloaded, Killed Msg # 1");
      } else if (from_foot == 1) {
        log += record("  carrier dropped " + std::to_string(i));
      } else if ((from_foot == 2 && listed_below) || pick(random, 500) == 0) {
        log += random_record(random);
      } else {
        log += quiet;
      }
    }
    c.log = log;
    expect_same(c, seed);
    c.polls.clear();
    c.polls_end = false;
    expect_same(c, seed);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace callview::testing
