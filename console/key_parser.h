#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace callview {

// Turns the bytes a terminal sends for typed keys into key ints (console/keys.h). Pure push
// parser: bytes go in with the time they arrived, keys come out of a queue; no I/O.
//
// - CR and LF are Enter (13); DEL (127) and BS (8) are Backspace (8).
// - ESC starts an escape sequence. A lone ESC is a key of its own once kEscWait has passed with
//   no byte after it. ESC followed by a byte that starts no sequence (anything but '[' and 'O')
//   gives ESC, and that byte is then read as typed on its own: Alt+x in a terminal that sends
//   ESC x arrives as ESC, then x.
// - The xterm, VT220, rxvt and Linux console sequences of the cursor, editing and function keys
//   (CSI and SS3 forms, modifier parameters allowed) become kScanKey plus the PC scan code.
//   Complete sequences of keys the program does not know are dropped, and so is a sequence cut
//   short by kEscWait of silence after its "ESC [" or "ESC O": a key arriving in pieces must not
//   end a listing as a stray ESC would.
// - Typed characters arrive as UTF-8 (or as Latin-1 bytes for terminals in that encoding) and
//   become the character code with that glyph, or kRefusedKey when no code has it. Every
//   malformed piece of UTF-8 gives one kRefusedKey.
// - Every other byte is its own code: Ctrl+C is 3, Tab 9, Ctrl+Z 26.
class KeyParser {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Encoding { kUtf8, kLatin1 };

  // How long a lone ESC waits for the rest of a sequence.
  static constexpr std::chrono::milliseconds kEscWait{25};

  explicit KeyParser(Encoding encoding = Encoding::kUtf8) : encoding_(encoding) {}

  void feed(uint8_t byte, Clock::time_point now);
  // Ends an escape sequence that has had kEscWait of silence by `now`.
  void timeout(Clock::time_point now);
  // No byte will follow (the input has ended): what is pending is settled at once.
  void finish();
  // When timeout() has something to settle; nullopt when nothing waits.
  std::optional<Clock::time_point> deadline() const;

  bool has_key() const { return !keys_.empty(); }
  // The oldest parsed key; only when has_key().
  int take_key();

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFkey, kUtf8 };

  void ground(uint8_t byte);
  void escape_sequence_byte(uint8_t byte);
  void utf8_byte(uint8_t byte);
  void end_sequence(char final_byte);
  void push(int key) { keys_.push_back(key); }
  void reset() {
    state_ = State::kGround;
    sequence_.clear();
  }

  Encoding encoding_;
  State state_ = State::kGround;
  // The bytes of the sequence under way after ESC: the introducer, then its parameters.
  std::string sequence_;
  Clock::time_point last_byte_{};
  uint32_t code_point_ = 0;
  int utf8_left_ = 0;
  // The range the next continuation byte must fall in (narrower after some lead bytes, which
  // keeps out overlong forms and surrogates).
  uint8_t next_low_ = 0x80;
  uint8_t next_high_ = 0xBF;
  std::deque<int> keys_;
};

// The character codes of a text given as a terminal in `encoding` sends typed characters, each
// character read as the key parser reads a typed one; nullopt when the text holds a control byte
// (0 to 31, 127) or a character that has no character code from 32 to 255.
std::optional<std::string> typed_codes(std::string_view text, KeyParser::Encoding encoding);

}  // namespace callview
