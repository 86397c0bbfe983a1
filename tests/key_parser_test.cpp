#include "console/key_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace callview {
namespace {

using Clock = KeyParser::Clock;
using std::chrono::milliseconds;

constexpr int scan_key(int scan_code) { return kScanKey + scan_code; }

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// Feeds the bytes `gap` apart, then lets the lone-ESC wait run out; returns every key.
std::vector<int> parse(std::string_view bytes, milliseconds gap = milliseconds(0),
                       KeyParser::Encoding encoding = KeyParser::Encoding::kUtf8) {
  KeyParser parser(encoding);
  Clock::time_point now = kStart;
  std::vector<int> keys;
  for (char c : bytes) {
    parser.feed(static_cast<uint8_t>(c), now);
    now += gap;
  }
  parser.timeout(now + KeyParser::kEscWait);
  while (parser.has_key()) keys.push_back(parser.take_key());
  return keys;
}

struct Case {
  const char* name;
  std::string_view bytes;
  std::vector<int> keys;
};

const std::vector<Case> kCases = {
    // Single bytes.
    {"cr_is_enter", "\r", {code::kEnter}},
    {"lf_is_enter", "\n", {code::kEnter}},
    {"del_is_backspace", "\x7f", {code::kBackspace}},
    {"bs_is_backspace", "\b", {code::kBackspace}},
    {"ctrl_c", "\x03", {code::kBreak}},
    {"tab_and_ctrl_z", "\t\x1a", {9, 26}},
    {"letters", "aZ ~", {'a', 'Z', ' ', '~'}},
    {"nul", std::string_view("\0", 1), {0}},
    // xterm cursor keys, both forms, with and without modifiers.
    {"up", "\x1b[A", {scan_key(scan::kUp)}},
    {"down", "\x1b[B", {scan_key(scan::kDown)}},
    {"right", "\x1b[C", {scan_key(scan::kRight)}},
    {"left", "\x1b[D", {scan_key(scan::kLeft)}},
    {"ss3_up", "\x1bOA", {scan_key(scan::kUp)}},
    {"ss3_left", "\x1bOD", {scan_key(scan::kLeft)}},
    {"ctrl_up", "\x1b[1;5A", {scan_key(scan::kUp)}},
    {"shift_alt_right", "\x1b[1;4C", {scan_key(scan::kRight)}},
    {"csi_home_end", "\x1b[H\x1b[F", {scan_key(scan::kHome), scan_key(scan::kEnd)}},
    {"ss3_home_end", "\x1bOH\x1bOF", {scan_key(scan::kHome), scan_key(scan::kEnd)}},
    // VT220 editing keys.
    {"home_1", "\x1b[1~", {scan_key(scan::kHome)}},
    {"home_7", "\x1b[7~", {scan_key(scan::kHome)}},
    {"end_4", "\x1b[4~", {scan_key(scan::kEnd)}},
    {"end_8", "\x1b[8~", {scan_key(scan::kEnd)}},
    {"ins", "\x1b[2~", {scan_key(scan::kIns)}},
    {"del", "\x1b[3~", {scan_key(scan::kDel)}},
    {"ctrl_del", "\x1b[3;5~", {scan_key(scan::kDel)}},
    {"pgup", "\x1b[5~", {scan_key(scan::kPgUp)}},
    {"pgdn", "\x1b[6~", {scan_key(scan::kPgDn)}},
    // Function keys in every form.
    {"f1_ss3", "\x1bOP", {scan_key(59)}},
    {"f4_ss3", "\x1bOS", {scan_key(62)}},
    {"f1_vt220", "\x1b[11~", {scan_key(59)}},
    {"f5_vt220", "\x1b[15~", {scan_key(63)}},
    {"f6", "\x1b[17~", {scan_key(64)}},
    {"f9", "\x1b[20~", {scan_key(67)}},
    {"f10", "\x1b[21~", {scan_key(68)}},
    {"f11", "\x1b[23~", {scan_key(133)}},
    {"f12", "\x1b[24~", {scan_key(134)}},
    {"ctrl_f5", "\x1b[15;5~", {scan_key(63)}},
    {"shift_f1_xterm", "\x1b[1;2P", {scan_key(59)}},
    {"linux_f1", "\x1b[[A", {scan_key(59)}},
    {"linux_f5", "\x1b[[E", {scan_key(63)}},
    // Unknown sequences vanish whole; what follows them is read normally.
    {"unknown_tilde", "\x1b[99~x", {'x'}},
    {"gap_in_f_keys", "\x1b[16~", {}},
    {"private_reply", "\x1b[?1;2c", {}},
    {"mouse_report", "\x1b[<0;12;5M", {}},
    {"keypad_5", "\x1b[E", {}},
    {"overlong", "\x1b[111111111111111111111111111111111111111~a", {'a'}},
    // ESC before a byte that starts no sequence.
    {"alt_x", "\x1bx", {code::kEsc, 'x'}},
    {"esc_esc_up", "\x1b\x1b[A", {code::kEsc, scan_key(scan::kUp)}},
    {"esc_enter", "\x1b\r", {code::kEsc, code::kEnter}},
    // A control byte inside a sequence breaks it off and counts as typed.
    {"cut_by_cr", "\x1b[1\r", {code::kEnter}},
    {"cut_by_esc", "\x1b[1\x1b[B", {scan_key(scan::kDown)}},
    // Typed characters in UTF-8.
    {"e_acute", "\xc3\xa9", {130}},
    {"y_diaeresis", "\xc3\xbf", {152}},
    {"box_corner", "\xe2\x94\x8c", {218}},
    {"nbsp", "\xc2\xa0", {255}},
    {"euro_refused", "\xe2\x82\xac", {kRefusedKey}},
    {"emoji_refused", "\xf0\x9f\x98\x80", {kRefusedKey}},
    // Glyphs of codes below 32 must not act as Enter, Backspace or ESC.
    {"note_glyph_not_enter", "\xe2\x99\xaa", {kRefusedKey}},
    {"arrow_glyph_not_esc", "\xe2\x86\x90", {kRefusedKey}},
    {"smiley_not_ctrl_a", "\xe2\x98\xba", {kRefusedKey}},
    // Malformed UTF-8: one refusal per broken piece, then the next byte as typed.
    {"stray_continuation", "\x80", {kRefusedKey}},
    {"bad_lead", "\xff", {kRefusedKey}},
    {"cut_short",
     "\xc3"
     "a",
     {kRefusedKey, 'a'}},
    {"cut_by_esc_seq", "\xe2\x94\x1b[A", {kRefusedKey, scan_key(scan::kUp)}},
    {"overlong_slash", "\xc0\xaf", {kRefusedKey, kRefusedKey}},
    {"overlong_3", "\xe0\x80\x80", {kRefusedKey, kRefusedKey, kRefusedKey}},
    {"surrogate", "\xed\xa0\x80", {kRefusedKey, kRefusedKey, kRefusedKey}},
    {"beyond_unicode", "\xf4\x90\x80\x80", {kRefusedKey, kRefusedKey, kRefusedKey, kRefusedKey}},
};

class KeyParserCase : public ::testing::TestWithParam<Case> {};

TEST_P(KeyParserCase, AllAtOnce) { EXPECT_EQ(parse(GetParam().bytes), GetParam().keys); }

// A terminal may hand over a sequence in pieces; a gap under the ESC wait changes nothing.
TEST_P(KeyParserCase, ByteByByte) { EXPECT_EQ(parse(GetParam().bytes, milliseconds(10)), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(Sequences, KeyParserCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyParser, LoneEscWaitsForTheRestOfASequence) {
  KeyParser parser;
  parser.feed(27, kStart);
  EXPECT_EQ(parser.deadline(), kStart + KeyParser::kEscWait);
  parser.timeout(kStart + milliseconds(24));
  EXPECT_FALSE(parser.has_key());
  parser.feed('[', kStart + milliseconds(24));
  parser.timeout(kStart + milliseconds(40));
  EXPECT_FALSE(parser.has_key());
  parser.feed('A', kStart + milliseconds(40));
  ASSERT_TRUE(parser.has_key());
  EXPECT_EQ(parser.take_key(), scan_key(scan::kUp));
  EXPECT_FALSE(parser.deadline().has_value());
}

TEST(KeyParser, LoneEscAfterTheWait) {
  KeyParser parser;
  parser.feed(27, kStart);
  parser.timeout(kStart + KeyParser::kEscWait);
  ASSERT_TRUE(parser.has_key());
  EXPECT_EQ(parser.take_key(), code::kEsc);
  EXPECT_FALSE(parser.has_key());
  EXPECT_FALSE(parser.deadline().has_value());
}

// Keys typed slowly are separate keys even when nobody called timeout() in between.
TEST(KeyParser, SlowlyTypedEscAndBracketAreTwoKeys) {
  EXPECT_EQ(parse("\x1b[A", milliseconds(30)), (std::vector<int>{code::kEsc, '[', 'A'}));
  EXPECT_EQ(parse("\x1bOP", milliseconds(30)), (std::vector<int>{code::kEsc, 'O', 'P'}));
}

// A sequence whose end never comes is dropped, not turned into a stray ESC that would halt a
// listing.
TEST(KeyParser, UnfinishedSequenceIsDropped) {
  KeyParser parser;
  parser.feed(27, kStart);
  parser.feed('[', kStart);
  parser.feed('1', kStart);
  parser.timeout(kStart + KeyParser::kEscWait);
  EXPECT_FALSE(parser.has_key());
  parser.feed('A', kStart + milliseconds(100));
  ASSERT_TRUE(parser.has_key());
  EXPECT_EQ(parser.take_key(), 'A');
}

TEST(KeyParser, FinishSettlesWhatIsPending) {
  KeyParser esc;
  esc.feed(27, kStart);
  esc.finish();
  ASSERT_TRUE(esc.has_key());
  EXPECT_EQ(esc.take_key(), code::kEsc);

  KeyParser half_char;
  half_char.feed(0xc3, kStart);
  half_char.finish();
  ASSERT_TRUE(half_char.has_key());
  EXPECT_EQ(half_char.take_key(), kRefusedKey);
}

TEST(KeyParser, Latin1TerminalSendsOneBytePerCharacter) {
  const auto latin1 = KeyParser::Encoding::kLatin1;
  EXPECT_EQ(parse("\xe9", milliseconds(0), latin1), std::vector<int>{130});
  EXPECT_EQ(parse("\xa0", milliseconds(0), latin1), std::vector<int>{255});
  EXPECT_EQ(parse("\x85", milliseconds(0), latin1), std::vector<int>{kRefusedKey});
  EXPECT_EQ(parse("\x1b[A", milliseconds(0), latin1), std::vector<int>{scan_key(scan::kUp)});
}

// A text given outside the terminal (a command line) takes the codes that typing it would.
TEST(TypedCodes, EachCharacterIsTheCodeOfItsGlyphOrTheTextIsRefused) {
  struct Case {
    const char* text;
    KeyParser::Encoding encoding;
    std::optional<std::string> codes;
  };
  const auto utf8 = KeyParser::Encoding::kUtf8;
  const auto latin1 = KeyParser::Encoding::kLatin1;
  const Case cases[] = {
      {"SMITH, J", utf8, "SMITH, J"},      {"JOS\u00C9 \u2554\u00A0\u2302", utf8, "JOS\x90 \xC9\xFF\x7F"},
      {"JOS\xC9", latin1, "JOS\x90"},      {"", utf8, ""},
      {"snow\u2603", utf8, std::nullopt},   // no code has this glyph
      {"smile\u263A", utf8, std::nullopt},  // the glyph of code 1, which is not typed
      {"cut\xC3", utf8, std::nullopt},     {"JOS\xC9", utf8, std::nullopt},
      {"a\tb", utf8, std::nullopt},        {"a\x1b[Ab", utf8, std::nullopt},
      {"a\x7f", latin1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_codes(c.text, c.encoding), c.codes) << c.text;
  }
}

}  // namespace
}  // namespace callview
