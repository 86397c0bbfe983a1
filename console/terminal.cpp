#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/glyphs.h"
#include "console/key_parser.h"

namespace callview {

namespace {

using Clock = KeyParser::Clock;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------
// What a signal handler may touch: flags, the self-pipe and the emergency way out.
// ---------------------------------------------------------------------------------------------

// Shows the cursor again and leaves it on row 25, below everything the program draws, so that
// a shell prompt or job message written after us does not land inside the screen.
constexpr std::string_view kLeaveScreen = "\x1b[?25h\x1b[25;1H";

struct EmergencyState {
  // The terminal in raw mode and the modes to give back to it; -1 when it is not raw.
  volatile sig_atomic_t raw_fd = -1;
  termios cooked{};
  // The terminal the screen is drawn on, cursor hidden; -1 when there is none.
  volatile sig_atomic_t screen_fd = -1;
  // Write end of the self-pipe that wakes a waiting wait_key().
  volatile sig_atomic_t wake_fd = -1;
};

EmergencyState g_emergency;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
bool g_session_open = false;

// Async-signal-safe: gives the terminal back as it was found. Harmless when repeated.
void emergency_leave() {
  const int raw_fd = g_emergency.raw_fd;
  if (raw_fd >= 0) {
    g_emergency.raw_fd = -1;
    tcsetattr(raw_fd, TCSANOW, &g_emergency.cooked);
  }
  const int screen_fd = g_emergency.screen_fd;
  if (screen_fd >= 0) {
    g_emergency.screen_fd = -1;
    [[maybe_unused]] ssize_t n = write(screen_fd, kLeaveScreen.data(), kLeaveScreen.size());
  }
}

void wake_waiter() {
  const int fd = g_emergency.wake_fd;
  if (fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
}

void on_ending_signal(int signo) {
  emergency_leave();
  _exit(128 + signo);
}

void on_stop_signal(int signo);

void install(int signo, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int blocked : {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&action.sa_mask, blocked);
  }
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, old);
}

// A stop from outside (kill -TSTP) or from Ctrl+Z: the terminal is given back before the
// process stops, and taken again at the next wait, poll or present after it continues.
void on_stop_signal(int signo) {
  const int saved_errno = errno;
  emergency_leave();
  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  sigaction(signo, &stop_now, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signo);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signo);  // the process stops here until SIGCONT
  install(signo, on_stop_signal, nullptr);
  g_continued = 1;
  wake_waiter();
  errno = saved_errno;
}

void on_continue(int /*signo*/) {
  const int saved_errno = errno;
  g_continued = 1;
  wake_waiter();
  errno = saved_errno;
}

void on_resize(int /*signo*/) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_waiter();
  errno = saved_errno;
}

termios raw_modes(termios modes) {
  // No break signal, CR stays CR, no parity check, all 8 bits, no Ctrl+S/Ctrl+Q flow control.
  modes.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // No echo, bytes as they come, Ctrl+C, Ctrl+Z and Ctrl+\ arrive as keys.
  modes.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

struct Locale {
  bool utf8 = false;
  bool latin1 = false;
};

// The character set of the user's locale, without changing the program's own locale.
Locale user_locale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string restore = current != nullptr ? current : "C";
  Locale result;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const std::string_view codeset = nl_langinfo(CODESET);
    result.utf8 = codeset == "UTF-8" || codeset == "utf8";
    result.latin1 = codeset == "ISO-8859-1" || codeset == "ISO-8859-15";
  }
  std::setlocale(LC_CTYPE, restore.c_str());
  return result;
}

void append_number(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

void append_position(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The session: raw mode, signals, the drawn screen and the key queue.
// ---------------------------------------------------------------------------------------------

class Terminal::Session final : public Display, public KeySource {
 public:
  Session(int in_fd, int out_fd);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool has_display() const { return display_on_; }
  bool has_keys() const { return keys_on_; }

  void present(const Screen& screen, bool show_cursor) override;
  void printed(const Screen& screen) override;
  void finish(const Screen& screen) override;

  int wait_key() override;
  int poll_key() override;
  Polls poll_many(int32_t count) override;

 private:
  using Cells = std::array<std::array<uint8_t, Screen::kCols>, Screen::kRows>;

  // Least time between two frames while the program prints.
  static constexpr milliseconds kFrameInterval{30};
  // Least time between two looks at the terminal from poll_key(), and the calls between two
  // looks at the clock.
  static constexpr milliseconds kPollInterval{5};
  static constexpr unsigned kPollStride = 256;
  static constexpr unsigned kPrintedStride = 4;
  static constexpr uint8_t kCtrlZ = 26;

  // Terminal modes and signals.
  void install_signals();
  void restore_signals();
  void enter_raw();
  void leave_raw();
  void suspend();
  void service_signals();

  // Keys.
  int take_parsed();
  void read_input();
  void drain_wake() const;

  // Drawing.
  void take_screen(const Screen& screen, bool show_cursor);
  void render();
  void render_rows();
  void redraw_fully();
  void update_size();
  void flush_stale_frame(Clock::time_point now);
  void leave_screen();
  void write_frame();

  int in_fd_;
  int out_fd_;
  bool keys_on_ = false;
  bool display_on_ = false;
  bool signals_on_ = false;
  bool can_suspend_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  termios cooked_{};
  termios raw_{};
  struct SavedAction {
    int signo;
    bool installed;
    struct sigaction old;
  };
  std::array<SavedAction, 6> saved_actions_{};

  KeyParser parser_;
  bool ended_ = false;
  unsigned poll_calls_ = 0;
  Clock::time_point next_look_{};

  std::array<std::string_view, 256> glyphs_{};
  std::array<char, 256> ascii_{};
  // What the program asked for last, and what the terminal shows.
  Cells wanted_{};
  int wanted_row_ = 1;
  int wanted_col_ = 1;
  bool wanted_cursor_ = false;
  uint64_t bells_owed_ = 0;
  Cells shown_{};
  bool shown_valid_ = false;
  bool cursor_visible_ = true;
  int cursor_row_ = 0;  // where the visible cursor stands; 0 when unknown
  int cursor_col_ = 0;
  bool too_small_ = false;
  int width_ = 0;
  int height_ = 0;
  bool notice_shown_ = false;
  bool finished_ = false;
  // The terminal has been given back for good (finish): raw mode is not taken again.
  bool released_ = false;
  bool output_dead_ = false;
  const Screen* latest_ = nullptr;
  uint64_t drawn_version_ = 0;
  uint64_t bells_heard_ = 0;
  unsigned printed_calls_ = 0;
  Clock::time_point last_frame_{};
  std::string frame_;
};

Terminal::Session::Session(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), display_on_(isatty(out_fd) == 1) {
  keys_on_ = isatty(in_fd) == 1 && tcgetattr(in_fd, &cooked_) == 0;
  if (!keys_on_ && !display_on_) return;
  if (g_session_open) throw std::logic_error("a terminal session is already open");
  g_session_open = true;

  const Locale locale = user_locale();
  parser_ = KeyParser(locale.latin1 ? KeyParser::Encoding::kLatin1 : KeyParser::Encoding::kUtf8);

  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    g_emergency.wake_fd = wake_write_;
  }
  if (keys_on_) {
    g_emergency.cooked = cooked_;
    raw_ = raw_modes(cooked_);
  }
  // The undo is armed before anything is changed.
  install_signals();
  if (keys_on_) enter_raw();

  if (display_on_) {
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<uint8_t>(code);
      ascii_[code] = glyph_ascii(c);
      const bool printable = code > 32 && code < 127;
      if (code == 0 || code == 32) {
        glyphs_[code] = " ";
      } else if (!printable && locale.utf8) {
        glyphs_[code] = glyph_utf8(c);
      } else {
        glyphs_[code] = std::string_view(&ascii_[code], 1);
      }
    }
    for (auto& row : wanted_) row.fill(' ');
    frame_.reserve(Screen::kRows * (Screen::kCols * 3 + 16) + 64);
    g_emergency.screen_fd = out_fd_;
    update_size();
    render();  // clears the terminal (or shows the size notice)
  }
}

Terminal::Session::~Session() {
  if (!keys_on_ && !display_on_) return;
  if (display_on_ && !finished_) leave_screen();
  leave_raw();
  restore_signals();
  g_emergency.wake_fd = -1;
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
  g_resized = 0;
  g_continued = 0;
  g_session_open = false;
}

// ---------------------------------------------------------------------------------------------
// Terminal modes and signals
// ---------------------------------------------------------------------------------------------

void Terminal::Session::install_signals() {
  int i = 0;
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) {
    SavedAction& saved = saved_actions_[i++];
    saved.signo = signo;
    saved.installed = false;
    if (sigaction(signo, nullptr, &saved.old) != 0) continue;
    // A signal the caller chose to ignore (nohup, a shell without job control) stays ignored.
    if (saved.old.sa_handler == SIG_IGN && signo != SIGCONT && signo != SIGWINCH) continue;
    void (*handler)(int) = on_ending_signal;
    if (signo == SIGTSTP) handler = on_stop_signal;
    if (signo == SIGCONT) handler = on_continue;
    if (signo == SIGWINCH) handler = on_resize;
    install(signo, handler, nullptr);
    saved.installed = true;
    if (signo == SIGTSTP) can_suspend_ = true;
  }
  signals_on_ = true;
}

void Terminal::Session::restore_signals() {
  if (!signals_on_) return;
  signals_on_ = false;
  for (SavedAction& saved : saved_actions_) {
    if (saved.installed) sigaction(saved.signo, &saved.old, nullptr);
    saved.installed = false;
  }
}

void Terminal::Session::enter_raw() {
  if (!keys_on_ || released_) return;
  tcsetattr(in_fd_, TCSANOW, &raw_);
  g_emergency.raw_fd = in_fd_;
}

void Terminal::Session::leave_raw() {
  if (g_emergency.raw_fd < 0) return;
  g_emergency.raw_fd = -1;
  tcsetattr(in_fd_, TCSANOW, &cooked_);
}

// Ctrl+Z: the terminal is given back and the whole process group stops, as the terminal's own
// Ctrl+Z would do; the stop handler holds the process until it continues.
void Terminal::Session::suspend() {
  leave_screen();
  leave_raw();
  kill(0, SIGTSTP);
  service_signals();
}

// Acts on the signals that arrived since the last look: raw mode and the whole screen after a
// continue, the whole screen after a resize.
void Terminal::Session::service_signals() {
  if (g_continued == 0 && g_resized == 0) return;
  drain_wake();
  const bool continued = g_continued != 0;
  g_continued = 0;
  g_resized = 0;
  if (continued) enter_raw();
  if (display_on_ && !finished_) {
    if (continued) {
      g_emergency.screen_fd = out_fd_;
      cursor_visible_ = true;
    }
    update_size();
    redraw_fully();
  }
}

// ---------------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------------

int Terminal::Session::take_parsed() {
  while (parser_.has_key()) {
    const int key = parser_.take_key();
    if (key == kCtrlZ && can_suspend_) {
      suspend();
      continue;
    }
    return key;
  }
  return kNoKey;
}

void Terminal::Session::read_input() {
  uint8_t bytes[256];
  const ssize_t n = read(in_fd_, bytes, sizeof bytes);
  if (n > 0) {
    const Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < n; ++i) parser_.feed(bytes[i], now);
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of file or EIO: the terminal is gone.
  ended_ = true;
  parser_.finish();
}

void Terminal::Session::drain_wake() const {
  if (wake_read_ < 0) return;
  char bytes[64];
  while (read(wake_read_, bytes, sizeof bytes) > 0) {
  }
}

int Terminal::Session::wait_key() {
  for (;;) {
    service_signals();
    const int key = take_parsed();
    if (key != kNoKey) return key;
    if (ended_) return kEndOfInput;

    int timeout_ms = -1;
    if (const auto deadline = parser_.deadline()) {
      const auto left = *deadline - Clock::now();
      timeout_ms = static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<milliseconds>(left).count()));
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = poll(fds, wake_read_ >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ended_ = true;
      parser_.finish();
      continue;
    }
    if (fds[1].revents != 0) drain_wake();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) read_input();
    parser_.timeout(Clock::now());
  }
}

// Called once per record of a listing: keys already parsed come from the queue; the terminal
// is asked only every few milliseconds, and the clock only every kPollStride calls.
int Terminal::Session::poll_key() {
  if (parser_.has_key()) {
    const int key = take_parsed();
    if (key != kNoKey) return key;
  }
  if (ended_) return kEndOfInput;
  if (++poll_calls_ < kPollStride) return kNoKey;
  poll_calls_ = 0;
  const Clock::time_point now = Clock::now();
  if (now < next_look_) return kNoKey;
  next_look_ = now + kPollInterval;

  service_signals();
  flush_stale_frame(now);
  pollfd fd = {in_fd_, POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) read_input();
  parser_.timeout(Clock::now());
  const int key = take_parsed();
  if (key != kNoKey) return key;
  return ended_ ? kEndOfInput : kNoKey;
}

// The polls of records that a scan passes over: each counts towards the next look at the clock
// as a poll of its own would, and one look serves them all.
KeySource::Polls Terminal::Session::poll_many(int32_t count) {
  if (count > 1) {
    const auto skipped = static_cast<unsigned>(std::min<int32_t>(count - 1, kPollStride));
    poll_calls_ = std::min(poll_calls_ + skipped, kPollStride - 1);
  }
  const int key = poll_key();
  if (key == code::kEsc || key == kEndOfInput) return {1, key};
  return {count, key};
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void Terminal::Session::present(const Screen& screen, bool show_cursor) {
  latest_ = &screen;
  if (!display_on_ || finished_) return;
  service_signals();
  take_screen(screen, show_cursor);
  render();
}

void Terminal::Session::printed(const Screen& screen) {
  latest_ = &screen;
  if (!display_on_ || finished_) return;
  service_signals();
  if (++printed_calls_ % kPrintedStride != 0) return;
  if (Clock::now() - last_frame_ < kFrameInterval) return;
  take_screen(screen, false);
  render();
}

void Terminal::Session::finish(const Screen& screen) {
  if (!display_on_ || finished_) return;
  service_signals();
  take_screen(screen, false);
  render();
  frame_.clear();
  if (too_small_) {
    frame_ += "\x1b[H\x1b[2J";
  } else {
    append_position(frame_, wanted_row_, std::min(wanted_col_, Screen::kCols));
  }
  frame_ += "\x1b[?25h";
  // A shell prompt after the program starts on a row of its own.
  if (!too_small_ && wanted_col_ != 1) frame_ += "\r\n";
  write_frame();
  g_emergency.screen_fd = -1;
  finished_ = true;
  released_ = true;
  latest_ = nullptr;
  leave_raw();
}

// A listing that finds nothing for a while still shows its last lines and hides the cursor of
// the prompt before it.
void Terminal::Session::flush_stale_frame(Clock::time_point now) {
  if (!display_on_ || finished_ || latest_ == nullptr) return;
  if (latest_->version() == drawn_version_ && !wanted_cursor_) return;
  if (now - last_frame_ < kFrameInterval) return;
  take_screen(*latest_, false);
  render();
}

void Terminal::Session::take_screen(const Screen& screen, bool show_cursor) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    const auto cells = screen.row_cells(row);
    std::copy(cells.begin(), cells.end(), wanted_[row - 1].begin());
  }
  wanted_row_ = screen.row();
  wanted_col_ = screen.col();
  wanted_cursor_ = show_cursor;
  drawn_version_ = screen.version();
  if (screen.bells() > bells_heard_) bells_owed_ += screen.bells() - bells_heard_;
  bells_heard_ = screen.bells();
}

void Terminal::Session::update_size() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) size = winsize{};
  // A terminal that reports no size (0) is taken to be big enough.
  const bool small =
      (size.ws_col != 0 && size.ws_col < Screen::kCols) || (size.ws_row != 0 && size.ws_row < Screen::kRows);
  if (small != too_small_ || size.ws_col != width_ || size.ws_row != height_) {
    shown_valid_ = false;
    notice_shown_ = false;
  }
  too_small_ = small;
  width_ = size.ws_col;
  height_ = size.ws_row;
}

void Terminal::Session::redraw_fully() {
  shown_valid_ = false;
  notice_shown_ = false;
  if (latest_ != nullptr) take_screen(*latest_, wanted_cursor_);
  render();
}

void Terminal::Session::render() {
  frame_.clear();
  if (too_small_) {
    shown_valid_ = false;
    if (!notice_shown_) {
      frame_ += "\x1b[?25l\x1b[H\x1b[2J";
      frame_ += "callview needs an 80x25 terminal; this one is ";
      append_number(frame_, width_);
      frame_ += 'x';
      append_number(frame_, height_);
      notice_shown_ = true;
      cursor_visible_ = false;
      cursor_row_ = 0;
    }
  } else {
    render_rows();
  }
  // One bell character for each bell the program sounded.
  frame_.append(bells_owed_, '\a');
  bells_owed_ = 0;
  write_frame();
  last_frame_ = Clock::now();
}

void Terminal::Session::render_rows() {
  auto hide_cursor = [this] {
    if (!cursor_visible_) return;
    frame_ += "\x1b[?25l";
    cursor_visible_ = false;
  };
  if (!shown_valid_) {
    hide_cursor();
    frame_ += "\x1b[H\x1b[2J";
    for (auto& row : shown_) row.fill(' ');
    shown_valid_ = true;
    cursor_row_ = 0;
  }
  for (int r = 0; r < Screen::kRows; ++r) {
    const auto& row = wanted_[r];
    if (row == shown_[r]) continue;
    hide_cursor();
    append_position(frame_, r + 1, 1);
    int last = Screen::kCols;
    while (last > 0 && (row[last - 1] == ' ' || row[last - 1] == 0)) --last;
    for (int c = 0; c < last; ++c) frame_ += glyphs_[row[c]];
    if (last < Screen::kCols) frame_ += "\x1b[K";
    shown_[r] = row;
    cursor_row_ = 0;
  }
  if (wanted_cursor_) {
    // Column 81 (wrap pending) shows on column 80.
    const int col = std::min(wanted_col_, Screen::kCols);
    if (cursor_row_ != wanted_row_ || cursor_col_ != col) {
      hide_cursor();
      append_position(frame_, wanted_row_, col);
      cursor_row_ = wanted_row_;
      cursor_col_ = col;
    }
    if (!cursor_visible_) {
      frame_ += "\x1b[?25h";
      cursor_visible_ = true;
    }
  } else {
    hide_cursor();
  }
}

// Before the terminal is handed to someone else (suspend, or an end without finish).
void Terminal::Session::leave_screen() {
  if (g_emergency.screen_fd < 0) return;
  g_emergency.screen_fd = -1;
  frame_.assign(kLeaveScreen);
  write_frame();
  cursor_visible_ = true;
  cursor_row_ = 0;
}

// The whole frame in as few writes as the terminal takes.
void Terminal::Session::write_frame() {
  if (output_dead_) return;
  size_t done = 0;
  while (done < frame_.size()) {
    const ssize_t n = write(out_fd_, frame_.data() + done, frame_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fd = {out_fd_, POLLOUT, 0};
      poll(&fd, 1, -1);
      continue;
    }
    // The terminal is gone: nothing more is drawn.
    output_dead_ = true;
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Terminal
// ---------------------------------------------------------------------------------------------

Terminal::Terminal(int in_fd, int out_fd) : session_(std::make_unique<Session>(in_fd, out_fd)) {}

Terminal::~Terminal() = default;

Display* Terminal::display() { return session_->has_display() ? session_.get() : nullptr; }

KeySource* Terminal::keys() { return session_->has_keys() ? session_.get() : nullptr; }

}  // namespace callview
