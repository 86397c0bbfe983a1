#include "console/key_parser.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/glyphs.h"
#include "console/keys.h"

namespace callview {

namespace {
constexpr uint8_t kEscByte = 27;
constexpr uint8_t kDelByte = 127;
// Longer sequences are no key; they are read to their end and dropped.
constexpr size_t kMaxSequence = 32;
// The PC scan code of Shift+Tab.
constexpr int kBackTab = 15;

constexpr int scan_key(int scan_code) { return kScanKey + scan_code; }

struct KeySequence {
  std::string_view text;  // after ESC, in the form end_sequence() reduces it to
  int key;
};

// Every escape sequence the program knows. CSI sequences ending in '~' are told apart by their
// first parameter; all others by their final byte alone, so that a modifier parameter
// (ESC [ 1 ; 5 A for Ctrl+Up) gives the same key as the plain form.
constexpr std::array kSequences = {
    // VT220 editing keys; 7 and 8 are rxvt's Home and End.
    KeySequence{"[1~", scan_key(scan::kHome)},
    KeySequence{"[2~", scan_key(scan::kIns)},
    KeySequence{"[3~", scan_key(scan::kDel)},
    KeySequence{"[4~", scan_key(scan::kEnd)},
    KeySequence{"[5~", scan_key(scan::kPgUp)},
    KeySequence{"[6~", scan_key(scan::kPgDn)},
    KeySequence{"[7~", scan_key(scan::kHome)},
    KeySequence{"[8~", scan_key(scan::kEnd)},
    // VT220 function keys (16 and 22 are gaps in the numbering).
    KeySequence{"[11~", scan_key(scan::kF1)},
    KeySequence{"[12~", scan_key(scan::kF1 + 1)},
    KeySequence{"[13~", scan_key(scan::kF1 + 2)},
    KeySequence{"[14~", scan_key(scan::kF1 + 3)},
    KeySequence{"[15~", scan_key(scan::kF1 + 4)},
    KeySequence{"[17~", scan_key(scan::kF1 + 5)},
    KeySequence{"[18~", scan_key(scan::kF1 + 6)},
    KeySequence{"[19~", scan_key(scan::kF1 + 7)},
    KeySequence{"[20~", scan_key(scan::kF1 + 8)},
    KeySequence{"[21~", scan_key(scan::kF10)},
    KeySequence{"[23~", scan_key(scan::kF11)},
    KeySequence{"[24~", scan_key(scan::kF12)},
    // Cursor keys, Home and End (xterm); P to S are F1 to F4 with a modifier.
    KeySequence{"[A", scan_key(scan::kUp)},
    KeySequence{"[B", scan_key(scan::kDown)},
    KeySequence{"[C", scan_key(scan::kRight)},
    KeySequence{"[D", scan_key(scan::kLeft)},
    KeySequence{"[H", scan_key(scan::kHome)},
    KeySequence{"[F", scan_key(scan::kEnd)},
    KeySequence{"[P", scan_key(scan::kF1)},
    KeySequence{"[Q", scan_key(scan::kF1 + 1)},
    KeySequence{"[R", scan_key(scan::kF1 + 2)},
    KeySequence{"[S", scan_key(scan::kF1 + 3)},
    KeySequence{"[Z", scan_key(kBackTab)},
    // rxvt's shifted cursor keys.
    KeySequence{"[a", scan_key(scan::kUp)},
    KeySequence{"[b", scan_key(scan::kDown)},
    KeySequence{"[c", scan_key(scan::kRight)},
    KeySequence{"[d", scan_key(scan::kLeft)},
    // Linux console F1 to F5.
    KeySequence{"[[A", scan_key(scan::kF1)},
    KeySequence{"[[B", scan_key(scan::kF1 + 1)},
    KeySequence{"[[C", scan_key(scan::kF1 + 2)},
    KeySequence{"[[D", scan_key(scan::kF1 + 3)},
    KeySequence{"[[E", scan_key(scan::kF1 + 4)},
    // SS3 forms: cursor keys in application mode, Home, End, F1 to F4, rxvt's Ctrl+cursor keys.
    KeySequence{"OA", scan_key(scan::kUp)},
    KeySequence{"OB", scan_key(scan::kDown)},
    KeySequence{"OC", scan_key(scan::kRight)},
    KeySequence{"OD", scan_key(scan::kLeft)},
    KeySequence{"OH", scan_key(scan::kHome)},
    KeySequence{"OF", scan_key(scan::kEnd)},
    KeySequence{"OP", scan_key(scan::kF1)},
    KeySequence{"OQ", scan_key(scan::kF1 + 1)},
    KeySequence{"OR", scan_key(scan::kF1 + 2)},
    KeySequence{"OS", scan_key(scan::kF1 + 3)},
    KeySequence{"Oa", scan_key(scan::kUp)},
    KeySequence{"Ob", scan_key(scan::kDown)},
    KeySequence{"Oc", scan_key(scan::kRight)},
    KeySequence{"Od", scan_key(scan::kLeft)},
    // The numeric keypad in application mode gives its characters.
    KeySequence{"OM", code::kEnter},
    KeySequence{"Oj", '*'},
    KeySequence{"Ok", '+'},
    KeySequence{"Ol", ','},
    KeySequence{"Om", '-'},
    KeySequence{"On", '.'},
    KeySequence{"Oo", '/'},
    KeySequence{"OX", '='},
    KeySequence{"Op", '0'},
    KeySequence{"Oq", '1'},
    KeySequence{"Or", '2'},
    KeySequence{"Os", '3'},
    KeySequence{"Ot", '4'},
    KeySequence{"Ou", '5'},
    KeySequence{"Ov", '6'},
    KeySequence{"Ow", '7'},
    KeySequence{"Ox", '8'},
    KeySequence{"Oy", '9'},
};

bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The character code of a typed character. Codes below 32 are refused too: their glyphs are
// shown on the screen, but typing one must not act as Enter, Backspace or ESC.
int typed_character(uint32_t code_point) {
  const int code = code_of_code_point(code_point);
  return code >= 32 ? code : kRefusedKey;
}
}  // namespace

void KeyParser::feed(uint8_t byte, Clock::time_point now) {
  if (state_ != State::kGround && now - last_byte_ >= kEscWait) timeout(now);
  last_byte_ = now;
  switch (state_) {
    case State::kGround:
      ground(byte);
      break;
    case State::kUtf8:
      utf8_byte(byte);
      break;
    default:
      escape_sequence_byte(byte);
      break;
  }
}

void KeyParser::timeout(Clock::time_point now) {
  if (state_ != State::kGround && now - last_byte_ >= kEscWait) finish();
}

void KeyParser::finish() {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEsc:
      push(code::kEsc);
      break;
    case State::kUtf8:
      push(kRefusedKey);
      break;
    default:  // a sequence cut short
      break;
  }
  reset();
}

std::optional<KeyParser::Clock::time_point> KeyParser::deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_byte_ + kEscWait;
}

int KeyParser::take_key() {
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyParser::ground(uint8_t byte) {
  switch (byte) {
    case kEscByte:
      state_ = State::kEsc;
      return;
    case '\r':
    case '\n':
      push(code::kEnter);
      return;
    case kDelByte:
    case '\b':
      push(code::kBackspace);
      return;
    default:
      break;
  }
  if (byte < 0x80) {
    push(byte);
    return;
  }
  if (encoding_ == Encoding::kLatin1) {
    push(typed_character(byte));
    return;
  }
  // UTF-8 lead bytes; the first continuation byte's range excludes overlong forms, surrogates
  // and code points above U+10FFFF.
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_left_ = 1;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_left_ = 2;
    code_point_ = byte & 0x0F;
    if (byte == 0xE0) next_low_ = 0xA0;
    if (byte == 0xED) next_high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_left_ = 3;
    code_point_ = byte & 0x07;
    if (byte == 0xF0) next_low_ = 0x90;
    if (byte == 0xF4) next_high_ = 0x8F;
  } else {
    push(kRefusedKey);
    return;
  }
  state_ = State::kUtf8;
}

void KeyParser::utf8_byte(uint8_t byte) {
  if (byte < next_low_ || byte > next_high_) {
    // The character is cut short: it is refused, and the byte starts afresh.
    push(kRefusedKey);
    reset();
    ground(byte);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (--utf8_left_ == 0) {
    push(typed_character(code_point_));
    reset();
  }
}

void KeyParser::escape_sequence_byte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::kEsc:
      if (byte == '[') {
        state_ = State::kCsi;
        sequence_ = "[";
      } else if (byte == 'O') {
        state_ = State::kSs3;
        sequence_ = "O";
      } else {
        push(code::kEsc);
        reset();
        ground(byte);
      }
      return;
    case State::kCsi:
      if (sequence_ == "[" && byte == '[') {
        state_ = State::kLinuxFkey;
        sequence_ += c;
      } else if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        if (sequence_.size() < kMaxSequence) sequence_ += c;
      } else if (is_final(byte)) {
        end_sequence(c);
      } else {
        break;
      }
      return;
    case State::kSs3:
      if (is_parameter(c)) {
        if (sequence_.size() < kMaxSequence) sequence_ += c;
      } else if (is_final(byte)) {
        end_sequence(c);
      } else {
        break;
      }
      return;
    case State::kLinuxFkey:
      if (!is_final(byte)) break;
      end_sequence(c);
      return;
    default:
      break;
  }
  // A byte that cannot stand in the sequence: the sequence is dropped and the byte read anew
  // (an ESC in it starts the next sequence).
  reset();
  ground(byte);
}

void KeyParser::end_sequence(char final_byte) {
  std::string_view seq = sequence_;
  const std::string_view params = seq.substr(state_ == State::kLinuxFkey ? 2 : 1);
  std::string key_text;
  if (sequence_.size() < kMaxSequence && std::all_of(params.begin(), params.end(), is_parameter)) {
    key_text = seq.substr(0, 1);
    if (state_ == State::kLinuxFkey) {
      key_text += '[';
    } else if (final_byte == '~') {
      key_text += params.substr(0, params.find(';'));
    }
    key_text += final_byte;
  }
  reset();
  for (const KeySequence& known : kSequences) {
    if (known.text == key_text) {
      push(known.key);
      return;
    }
  }
}

std::optional<std::string> typed_codes(std::string_view text, KeyParser::Encoding encoding) {
  KeyParser parser(encoding);
  const KeyParser::Clock::time_point now{};
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == kDelByte) return std::nullopt;
    parser.feed(byte, now);
  }
  parser.finish();
  std::string codes;
  while (parser.has_key()) {
    const int key = parser.take_key();
    if (key < 32 || key > 255) return std::nullopt;
    codes.push_back(static_cast<char>(key));
  }
  return codes;
}

}  // namespace callview
