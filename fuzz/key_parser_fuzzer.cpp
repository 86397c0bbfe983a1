// Fuzz target: the key parser, fed the bytes a terminal might send, each at its own time.
//
// Input: byte 0 picks the encoding (bit 0 set: Latin-1, else UTF-8). Then pairs of bytes: the
// first is the pause before the byte, in milliseconds (its low 6 bits, 0 to 63, so pauses on
// either side of the lone-ESC wait), with bit 6 asking for a timeout() at the new time before
// the byte is fed and bit 7 for the keys parsed so far to be taken; the second is the byte the
// terminal sends. A last odd byte is ignored. The input ends with finish().
//
// Checks, besides the sanitizers:
// - every key is a character code 0 to 255, kRefusedKey, or kScanKey plus a scan code the
//   program knows; never kNoKey or kEndOfInput;
// - no more keys than bytes, no more ESC keys than ESC bytes, and a control code other than
//   Enter and Backspace only for a byte of that code;
// - deadline() is the last byte's time plus the wait while something is pending, and a
//   timeout() at the deadline settles it; after finish() nothing is pending;
// - the keys depend on the times only through the pauses of at least the wait: the same bytes
//   fed all at once, with finish() where such a pause was, give the same keys;
// - plain ASCII without ESC comes out byte for byte, CR and LF as Enter, DEL as Backspace.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "console/key_parser.h"
#include "console/keys.h"
#include "fuzz/fuzz_check.h"

namespace callview {
namespace {

using Clock = KeyParser::Clock;

constexpr uint8_t kEscByte = 27;
constexpr uint8_t kDelayMask = 0x3F;
constexpr uint8_t kTimeoutFlag = 0x40;
constexpr uint8_t kTakeFlag = 0x80;

bool known_scan_code(int scan_code) {
  constexpr int kBackTab = 15;
  const int named[] = {kBackTab,     scan::kHome, scan::kUp,   scan::kPgUp, scan::kLeft,
                       scan::kRight, scan::kEnd,  scan::kDown, scan::kPgDn, scan::kIns,
                       scan::kDel,   scan::kF11,  scan::kF12};
  if (scan_code >= scan::kF1 && scan_code <= scan::kF10) return true;
  return std::find(std::begin(named), std::end(named), scan_code) != std::end(named);
}

void take_all(KeyParser& parser, std::vector<int>& keys) {
  while (parser.has_key()) keys.push_back(parser.take_key());
}

void check_deadline(const KeyParser& parser, Clock::time_point last_byte) {
  if (const auto deadline = parser.deadline()) FUZZ_CHECK(*deadline == last_byte + KeyParser::kEscWait);
}

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  if (size < 1) return 0;
  const auto encoding = (data[0] & 1) != 0 ? KeyParser::Encoding::kLatin1 : KeyParser::Encoding::kUtf8;
  KeyParser parser(encoding);
  // The same bytes, all at one time, settled where a pause of at least the wait was.
  KeyParser at_once(encoding);
  const Clock::time_point start{};
  Clock::time_point now = start;
  Clock::time_point last_byte = start;
  bool fed_any = false;
  std::vector<int> keys;
  std::vector<int> keys_at_once;
  std::vector<uint8_t> bytes;

  for (size_t i = 1; i + 1 < size; i += 2) {
    const uint8_t timing = data[i];
    const uint8_t byte = data[i + 1];
    now += std::chrono::milliseconds(timing & kDelayMask);
    if (fed_any && now - last_byte >= KeyParser::kEscWait) at_once.finish();
    if ((timing & kTimeoutFlag) != 0) {
      const auto deadline = parser.deadline();
      parser.timeout(now);
      if (deadline && now >= *deadline) FUZZ_CHECK(!parser.deadline());
      check_deadline(parser, last_byte);
    }
    parser.feed(byte, now);
    at_once.feed(byte, start);
    last_byte = now;
    fed_any = true;
    bytes.push_back(byte);
    check_deadline(parser, last_byte);
    if ((timing & kTakeFlag) != 0) take_all(parser, keys);
  }
  // A timeout at the deadline settles whatever waits; finish() then has nothing left.
  if (const auto deadline = parser.deadline()) {
    parser.timeout(*deadline);
    FUZZ_CHECK(!parser.deadline());
  }
  parser.finish();
  FUZZ_CHECK(!parser.deadline());
  at_once.finish();
  take_all(parser, keys);
  take_all(at_once, keys_at_once);

  FUZZ_CHECK(keys == keys_at_once);
  FUZZ_CHECK(keys.size() <= bytes.size());
  for (int key : keys) {
    const bool character = key >= 0 && key <= 255;
    const bool scan_key = key >= kScanKey && known_scan_code(key - kScanKey);
    FUZZ_CHECK(character || scan_key || key == kRefusedKey);
  }
  for (int control = 0; control < 32; ++control) {
    if (control == code::kEnter || control == code::kBackspace) continue;
    const auto made = std::count(keys.begin(), keys.end(), control);
    const auto sent = std::count(bytes.begin(), bytes.end(), static_cast<uint8_t>(control));
    FUZZ_CHECK(made <= sent);
  }
  const bool plain_ascii =
      std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80 && b != kEscByte; });
  if (plain_ascii) {
    std::vector<int> expected;
    for (uint8_t b : bytes) {
      if (b == code::kLineFeed) {
        expected.push_back(code::kEnter);
      } else if (b == 127) {
        expected.push_back(code::kBackspace);
      } else {
        expected.push_back(b);
      }
    }
    FUZZ_CHECK(keys == expected);
  }
  return 0;
}
