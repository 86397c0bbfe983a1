// The listings B to J: group headers, searches, logins and the call summary, and the search state
// that one listing leaves to the next.
#include <gtest/gtest.h>

#include <algorithm>

#include "listings/listings.h"
#include "tests/harness.h"
#include "version.h"

namespace callview::testing {
namespace {

using Rows = std::vector<std::string>;

// A callers file from records listed the way a listing meets them: newest (highest number) first.
std::string newest_first(std::vector<std::string> records) {
  std::reverse(records.begin(), records.end());
  std::string log;
  for (const auto& r : records) log += record(r);
  return log;
}

// One run: the log, then for each listing its menu letter and (for searches) the search text.
struct Session {
  ScratchDir dir;
  ProgramRun run;

  explicit Session(const std::string& log) {
    dir.write("CALLERS", log);
    run.keys.line("");
    run.keys.line("");
  }
  void listing(std::string_view letter, std::string_view search = {}) {
    run.keys.line(letter);
    if (!search.empty()) run.keys.line(search);
    run.keys.line("");
  }
  void finish() {
    run.keys.line("x");
    ASSERT_EQ(run.run(), 0);
  }
  // The lines printed by the k-th listing of the session: from below the menu prompt (or two
  // rows below the search prompt) down to the end pause's blank row.
  Rows lines(size_t k) const {
    const auto& p = run.keys.prompts;
    size_t found = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i].rows[p[i].row - 1].rfind("That's all. Enter to continue.", 0) != 0 || found++ != k) continue;
      const Rows all = run.transcript(i);
      size_t end = all.size() - 2;  // the blank row of the end pause
      size_t start = end;
      while (start > 1) {
        const std::string& r = all[start - 1];
        if (r.rfind("                   Enter letter to do ==>", 0) == 0) break;
        if (r.find("search for ?") != std::string::npos) {
          ++start;  // the search answer's own line end, then an empty line
          break;
        }
        --start;
      }
      return Rows(all.begin() + static_cast<std::ptrdiff_t>(start),
                  all.begin() + static_cast<std::ptrdiff_t>(end));
    }
    ADD_FAILURE() << "no listing " << k;
    return {};
  }
};

const std::string kLoginBob = "BOB BROWN on at 12-24-86, 20:00:00, 1200 BAUD,N,8,1";
const std::string kBraceBob = "  } Msgs read 2                               On for    0:05:00";
const std::string kLoginAnn = "ANN ADAMS on at 12-23-86, 19:00:00, 2400 BAUD,N,8,1";
const std::string kBraceAnn = "  } Msgs read 5                               On for    0:15:00";

TEST(MarkerListing, EachGroupGetsItsHeaderOnceBeforeItsFirstMatch) {
  Session s(newest_first({
      kLoginBob,
      kBraceBob,
      "  GAME.ZIP     >> uploaded  12-24-86 20:03",
      "  Downloaded DOC.TXT",
      "  TOOL.ARC     >> uploaded  12-24-86 20:04",
      kLoginAnn,
      kBraceAnn,
      "  Downloaded GAME.ZIP",
      "  PIC.GIF      >> uploaded  12-23-86 19:10",
  }));
  s.listing("b");
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, kBraceBob, "  GAME.ZIP     >> uploaded  12-24-86 20:03",
                              "  TOOL.ARC     >> uploaded  12-24-86 20:04", kLoginAnn, kBraceAnn,
                              "  PIC.GIF      >> uploaded  12-23-86 19:10"}));
}

TEST(MarkerListing, RecordsAboveTheNewestLoginAtProgramStartHaveNoHeaderAndAnEmptyBrace) {
  Session s(newest_first({
      "  Killed Msg # 12",
      kLoginBob,
      "  Killed Msg # 11",
  }));
  s.listing("J");
  s.finish();
  // No brace record met yet: the header's second line is an empty line.
  EXPECT_EQ(s.lines(0), (Rows{"  Killed Msg # 12", kLoginBob, "", "  Killed Msg # 11"}));
}

TEST(MarkerListing, APendingHeaderCarriesOverToTheNextListing) {
  Session s(newest_first({
      "  Downloaded TOP.ZIP",
      kLoginBob,
      kBraceBob,
      "  GAME.ZIP     >> uploaded",
      kLoginAnn,
      kBraceAnn,
  }));
  s.listing("B");
  s.listing("C");
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, kBraceBob, "  GAME.ZIP     >> uploaded"}));
  // B ended with ANN's header pending: C prints it above the download over BOB's login.
  EXPECT_EQ(s.lines(1), (Rows{kLoginAnn, kBraceAnn, "  Downloaded TOP.ZIP"}));
}

TEST(MarkerListing, ARecordCanBeItsOwnHeaderLine) {
  const std::string login_upload = "CAT COLE on at 12-25-86 ZZ.ZIP >> uploaded";
  const std::string brace_login_upload = "} DAN DYER on at 12-26-86 YY.ZIP >> uploaded";
  const std::string brace_upload = "  } XX.ZIP >> uploaded";
  Session s(newest_first({
      brace_login_upload,
      kLoginBob,
      kBraceBob,
      login_upload,
      kLoginAnn,
      brace_upload,
  }));
  s.listing("b");
  s.finish();
  EXPECT_EQ(s.lines(0),
            (Rows{
                brace_login_upload, brace_login_upload, brace_login_upload,  // login, brace, itself
                login_upload, kBraceBob, login_upload,                       // login, held brace, itself
                kLoginAnn, brace_upload, brace_upload,                       // held login, itself twice
            }));
}

TEST(MarkerListing, MarkersMatchOnlyInTheirOwnLetterCase) {
  Session s(
      newest_first({kLoginBob, "  downloaded A.ZIP", "  DOWNLOADED B.ZIP", "  ON AT", "  Downloaded C.ZIP"}));
  s.listing("c");
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, "", "  Downloaded C.ZIP"}));
}

TEST(MarkerListing, NAtAPauseOnTheHeaderLineStillPrintsTheRestOfThePass) {
  std::vector<std::string> records;
  records.reserve(22 + 4);
  for (int i = 0; i < 22; ++i) records.push_back("  Killed Msg # " + std::to_string(100 - i));
  records.push_back(kLoginBob);
  records.push_back(kBraceBob);
  records.emplace_back("  Killed Msg # 1");
  records.emplace_back("  Killed Msg # 0");
  ScratchDir dir;
  dir.write("CALLERS", newest_first(records));
  ProgramRun run;
  run.keys.lines({"", "", "j", "n", "", "x"});
  ASSERT_EQ(run.run(), 0);
  const auto& pause = run.keys.prompt("--more--");
  EXPECT_EQ(pause.rows[22], kLoginBob);  // the 23rd line of the page
  const auto& end = run.keys.prompt("That's all.");
  EXPECT_EQ(end.rows[19], "--more--[y]/n? n");
  EXPECT_EQ(end.rows[20], kBraceBob);
  EXPECT_EQ(end.rows[21], "  Killed Msg # 1");
  EXPECT_EQ(end.rows[22], "");
  EXPECT_EQ(run.state.search.header_pending, 0);
}

TEST(CallerSearch, ListsTheCallersUploadsUnderTheirLogin) {
  Session s(newest_first({
      kLoginBob,
      kBraceBob,
      "  B1.ZIP >> uploaded",
      "  B2.ZIP >> uploaded",
      "  Downloaded B3.ZIP",
      kLoginAnn,
      kBraceAnn,
      "  A1.ZIP >> uploaded",
  }));
  s.run.keys.line("d");
  s.run.keys.line("");       // an empty answer asks again
  s.run.keys.line("  bob");  // searched upper-cased, blanks dropped
  s.run.keys.line("");
  s.listing("e", "ann");
  s.listing("D", "12-23");  // matches in the date of ANN's login record
  s.finish();
  const auto& asked = s.run.keys.after("d");
  EXPECT_EQ(asked.rows[16], "         Use the ESC key to halt search.> d");
  EXPECT_EQ(asked.rows[17], "         Name of caller to search for ?");
  EXPECT_EQ(asked.col, 41);
  const auto& asked_again = s.run.keys.prompt("Name of caller to search for ?", 2);
  EXPECT_EQ(asked_again.rows[17], "         Name of caller to search for ?");
  EXPECT_EQ(asked_again.rows[18], "");
  EXPECT_EQ(asked_again.rows[19], "");
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, kBraceBob, "  B1.ZIP >> uploaded", "  B2.ZIP >> uploaded"}));
  EXPECT_EQ(s.lines(1), Rows{});
  EXPECT_EQ(s.lines(2), (Rows{kLoginAnn, kBraceAnn, "  A1.ZIP >> uploaded"}));
}

TEST(CallerSearch, AMatchLeftByTheLastSearchListsEverythingAboveTheNewestLogin) {
  Session s(newest_first({
      "  TOP.ZIP >> uploaded",
      kLoginBob,
      kBraceBob,
      "  B1.ZIP >> uploaded",
      kLoginAnn,
      kBraceAnn,
      "  A1.ZIP >> uploaded",
  }));
  s.listing("d", "ANN");     // ANN's header printed: flag 0, match position left set
  s.listing("d", "NOBODY");  // so TOP.ZIP is listed, without header
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginAnn, kBraceAnn, "  A1.ZIP >> uploaded"}));
  EXPECT_EQ(s.lines(1), (Rows{"  TOP.ZIP >> uploaded"}));
  EXPECT_EQ(s.run.state.search_text, "NOBODY");
}

TEST(CallerSearch, RightAfterStartRecordsAboveTheNewestLoginAreNotListed) {
  Session s(newest_first({"  TOP.ZIP >> uploaded", kLoginBob, kBraceBob, "  B1.ZIP >> uploaded"}));
  s.listing("d", "BOB");
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, kBraceBob, "  B1.ZIP >> uploaded"}));
}

TEST(FileSearch, ListsMatchingRecordsWithTheHeaderOfTheirCall) {
  Session s(newest_first({
      kLoginBob,
      kBraceBob,
      "  OTHER.ZIP >> uploaded",
      "  GAME.ZIP  >> uploaded",
      "  GAME.ZIP  >> uploaded again",
      kLoginAnn,
      kBraceAnn,
      "  Downloaded GAME.ZIP",
      "  GAME.ZIP  >> uploaded",
      "CAT GAME.ZIP on at >> uploaded",
  }));
  s.listing("f", "game.zip");
  s.listing("G", "BOB");  // only in a login record: nothing
  s.finish();
  const auto& asked = s.run.keys.after("f");
  EXPECT_EQ(asked.rows[17], "         Name of file to search for ?");
  EXPECT_EQ(asked.col, 39);
  EXPECT_EQ(s.lines(0), (Rows{
                            kLoginBob,
                            kBraceBob,
                            "  GAME.ZIP  >> uploaded",
                            "  GAME.ZIP  >> uploaded again",
                            kLoginAnn,
                            kBraceAnn,
                            "  GAME.ZIP  >> uploaded",
                            "CAT GAME.ZIP on at >> uploaded",
                            kBraceAnn,
                            "CAT GAME.ZIP on at >> uploaded",
                        }));
  EXPECT_EQ(s.lines(1), Rows{});
}

TEST(FileSearch, ACommaCanOnlyBeSearchedForBetweenQuotes) {
  Session s(newest_first({kLoginBob, "  A,B.ZIP >> uploaded"}));
  s.run.keys.lines({"f", "a,b", "\"a,b\"", ""});
  s.finish();
  const auto& redo = s.run.keys.after("a,b");
  EXPECT_EQ(redo.rows[18], "");
  EXPECT_EQ(redo.rows[19], "Redo from start");
  EXPECT_EQ(redo.rows[20], "?");
  EXPECT_EQ(redo.col, 3);
  // The header's empty brace line leaves row 24 as it was: the credit line stays in view.
  EXPECT_EQ(s.lines(0), (Rows{"Redo from start", "? \"a,b\"", "", kLoginBob,
                              // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the version joined in
                              "       callview " CALLVIEW_VERSION " - callers log viewer for BBS operators",
                              "  A,B.ZIP >> uploaded"}));
}

TEST(LoginListing, AMatchingLoginWithTheRecordsThatFollowIt) {
  Session s(newest_first({
      "  Read msgs 1-5",
      kLoginBob,
      kBraceBob,
      "  Read msgs 6-9",
      "  Killed Msg # 3",
      kLoginAnn,
      kBraceAnn,
  }));
  s.listing("i", "bob");
  s.listing("i", "ADAMS");
  s.finish();
  EXPECT_EQ(s.lines(0), (Rows{kLoginBob, kBraceBob, "  Read msgs 6-9", "  Killed Msg # 3"}));
  EXPECT_EQ(s.lines(1), (Rows{kLoginAnn, kBraceAnn}));
}

TEST(LoginListing, AfterAMarkerListingLeftAHeaderPendingTheTopRecordIsTested) {
  Session s(newest_first({"  BOB was here", "  more", kLoginAnn, kBraceAnn}));
  s.listing("b");         // leaves ANN's header pending
  s.listing("i", "BOB");  // the top record holds BOB: it and the one after it are listed
  s.finish();
  EXPECT_EQ(s.lines(1), (Rows{"  BOB was here", "  more"}));
}

const std::string kSecond = std::string(54, '.') + "  0:12:34.";

TEST(CallSummary, LinesCutFromFixedPlaces) {
  struct Case {
    std::string login;
    std::string second;
    std::string line;
    int name_count;
  } cases[] = {
      {"JOHN SMITH on at 12-22-86, 21:15:03, 2400 BAUD,N,8,1", kSecond,
       "JOHN SMITH                    12-22-86  21:15:03    0:12:34  2400 BAUD,N,8,1", 10},
      // A name longer than 30 is cut; the baud text may come from the second record.
      {"BARTHOLOMEW QUINCY MONTGOMERY-SMY on at 01-02-87, 01:02:03,", " 2400 BAUD,N,8,1" + kSecond.substr(16),
       "BARTHOLOMEW QUINCY MONTGOMERY-01-02-87  01:02:03    0:12:34  2400 BAUD,N,8,1", 33},
      // The marker in column 2: no name at all.
      {"Xon at 03-04-87, 05:06:07, 9600 BAUD", kSecond,
       std::string(30, ' ') + "03-04-87  05:06:07    0:12:34  9600 BAUD", 0},
      // " BAUD" in the second record near its end: the baud text is cut at the end of the pair.
      {"AL on at 03-04-87, 05:06:07", std::string(50, '.') + "1200 BAUD,N,8,1",
       "AL" + std::string(28, ' ') + "03-04-87  05:06:07   BAUD,N,8  1200 BAUD,N,8,", 2},
  };
  for (const auto& c : cases) {
    const SummaryLine line = summary_line(record(c.login) + record(c.second));
    std::string text(line.text());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.line) << c.login;
    EXPECT_EQ(line.name_count, c.name_count) << c.login;
    EXPECT_EQ(text.substr(30, 8), c.line.substr(30, 8));
  }
}

// Records that would make the cutting fail still give a line.
TEST(CallSummary, OddRecordsStillGiveALine) {
  struct Case {
    std::string login;
    std::string line;
    int name_count;
  } cases[] = {
      // The marker in column 1: a name of 30 blanks.
      {"on at 03-04-87, 05:06:07, 9600 BAUD",
       std::string(30, ' ') + "03-04-87  05:06:07    0:12:34  9600 BAUD", -1},
      // No " BAUD" anywhere: no baud text.
      {"ED on at 03-04-87, 05:06:07, 9600 baud",
       "ED" + std::string(28, ' ') + "03-04-87  05:06:07    0:12:34", 2},
      // " BAUD" in columns 1 to 4: the part of the baud window that lies inside the pair.
      {"X BAUD, on at 03-04-87, 05:06:07",
       "X BAUD," + std::string(23, ' ') + "03-04-87  05:06:07    0:12:34  X BAUD, on a", 7},
  };
  for (const auto& c : cases) {
    const SummaryLine line = summary_line(record(c.login) + record(kSecond));
    std::string text(line.text());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.line) << c.login;
    EXPECT_EQ(line.name_count, c.name_count) << c.login;
  }
}

TEST(CallSummary, OneLinePerCallAndTheRecordBelowALoginIsOnlyItsPartner) {
  const std::string login_c = "CAT COLE on at 12-25-86, 18:00:00, 2400 BAUD,N,8,1";
  Session s(newest_first({
      "  TOP.ZIP >> uploaded", kLoginBob,
      kLoginAnn,  // directly below BOB's login: only BOB's partner
      kBraceAnn, "  Read msgs 1-5",
      login_c,  // record 1: paired with blanks
  }));
  s.listing("h");
  s.listing("d", "NOBODY");  // the summary's name count is left in the match position
  s.finish();
  const Rows lines = s.lines(0);
  ASSERT_EQ(lines.size(), 2u);
  // ANN's login record, the partner, holds blanks where a length would stand.
  EXPECT_EQ(lines[0], "BOB BROWN                     12-24-86  20:00:00             1200 BAUD,N,8,1");
  EXPECT_EQ(lines[1], "CAT COLE                      12-25-86  18:00:00             2400 BAUD,N,8,1");
  // The name count (8) left in the match position lists TOP.ZIP, above the newest login.
  EXPECT_EQ(s.lines(1), (Rows{"  TOP.ZIP >> uploaded"}));
}

TEST(CallSummary, EscOnALoginRecordStillPrintsItsLineThenEnds) {
  ScratchDir dir;
  dir.write("CALLERS", newest_first({kLoginBob, kBraceBob, kLoginAnn, kBraceAnn}));
  ProgramRun run;
  run.keys.lines({"", "", "h"});
  run.keys.poll({code::kEsc});
  run.keys.line("");
  run.keys.line("x");
  ASSERT_EQ(run.run(), 0);
  const auto& end = run.keys.prompt("That's all.");
  EXPECT_EQ(end.rows[17], "BOB BROWN                     12-24-86  20:00:00    0:05:00  1200 BAUD,N,8,1");
  EXPECT_EQ(end.rows[18], "");
  EXPECT_EQ(end.rows[19], "That's all. Enter to continue.");
  EXPECT_EQ(run.keys.polls, 2);
}

TEST(CallSummary, EscOnTheOnlyLoginAtRecordTwoPairsItWithRecordOne) {
  ScratchDir dir;
  dir.write("CALLERS", newest_first({kLoginBob, kBraceBob}));
  ProgramRun run;
  run.keys.lines({"", "", "h"});
  run.keys.poll({code::kEsc});
  run.keys.line("");
  run.keys.line("x");
  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.prompt("That's all.").rows[17],
            "BOB BROWN                     12-24-86  20:00:00    0:05:00  1200 BAUD,N,8,1");
}

}  // namespace
}  // namespace callview::testing
