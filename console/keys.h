#pragma once

#include <cstdint>

namespace callview {

// One key as the keyboard delivers it, in one int: a character code 0 to 255, or kScanKey plus
// the PC scan code for a key that produces no character (F1 is kScanKey + 59).
constexpr int kScanKey = 0x100;
// A typed character that has no code of the screen's character set: refused with the bell.
constexpr int kRefusedKey = -1;
// Poll key found nothing waiting.
constexpr int kNoKey = -2;
// The input has ended (redirected input at its end, or the terminal gone).
constexpr int kEndOfInput = -3;

// PC scan codes of the keys the program knows by name.
namespace scan {
constexpr int kF1 = 59;
constexpr int kF10 = 68;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
}  // namespace scan

namespace code {
constexpr int kBreak = 3;  // Ctrl+C
constexpr int kBackspace = 8;
constexpr int kLineFeed = 10;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
}  // namespace code

class Screen;

// Where keys come from: the terminal, redirected standard input, or a script in tests.
// Keys typed ahead wait in order until one of the two calls takes them.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key of a line being typed; kEndOfInput when there will be none.
  // Line ends arrive as code::kEnter.
  virtual int wait_key() = 0;
  // Takes the oldest waiting key without waiting; kNoKey when none, kEndOfInput at the end.
  virtual int poll_key() = 0;

  // The polls of `count` records in a row that a scan passes over: they stop after the one that
  // takes ESC or finds the end of the input, and drop every other key. Says how many polls that
  // was and the key of the last one (kNoKey when it found none). A source whose keys arrive in
  // their own time may look once for them all, as the terminal does: it looks at the keyboard
  // only every few milliseconds anyway.
  struct Polls {
    int32_t made = 0;
    int last = kNoKey;
  };
  virtual Polls poll_many(int32_t count) {
    const int key = poll_key();
    if (key == code::kEsc || key == kEndOfInput) return {1, key};
    return {count, key};
  }
  // Whether keys have come that no call has taken yet, without taking them; the one call that
  // may come from any thread. A long read from the disk asks it between its pieces and ends
  // early when it says yes, so that the scan gets to its next poll soon. Keys typed ahead (a
  // source that is no keyboard) wait for the polls anyway: such a source says no.
  virtual bool keys_waiting() const noexcept { return false; }
};

// A key taken by poll key: empty, one character, or code 0 and a scan code.
struct KeyText {
  uint8_t size = 0;
  uint8_t codes[2] = {0, 0};
  bool empty() const { return size == 0; }
  uint8_t first() const { return codes[0]; }
};

// The key polls of a scan: the console's, or none for a listing that reads no keyboard.
class KeyPoll {
 public:
  virtual ~KeyPoll() = default;
  // One waiting key or none. Called once per record of a scan.
  virtual KeyText poll_key() = 0;
  // The key polls of `count` records in a row that a scan passes over: how many of them were
  // made when one took ESC, 0 when none did.
  virtual int32_t poll_for_esc(int32_t count) = 0;
  // Whether a key waits for the next poll, without taking it; on any thread (see
  // KeySource::keys_waiting).
  virtual bool keys_waiting() const noexcept { return false; }
};

}  // namespace callview
