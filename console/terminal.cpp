#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/descriptors.h"
#include "base/failure.h"
#include "base/glyphs.h"
#include "console/key_parser.h"
#include "console/terminal_renderer.h"
#include "console/terminal_signals.h"

namespace callview {

namespace {

using Clock = KeyParser::Clock;
using std::chrono::milliseconds;

bool g_session_open = false;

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

int wait_ms(Clock::time_point until) {
  const auto left = until - Clock::now();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<milliseconds>(left).count()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The session: raw mode, signals, the key queue, and the one write of each frame.
// ---------------------------------------------------------------------------------------------

class Terminal::Session final : public Display, public KeySource, public KeyboardWatch {
 public:
  Session(int in_fd, int out_fd) : Session(in_fd, out_fd, user_locale()) {}
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool has_display() const { return display_on_; }
  bool has_keys() const { return keys_on_; }

  void present(const Screen& screen, Cursor cursor) override;
  void printed(const Screen& screen) override;
  void polled(const Screen& screen) override;
  void finish(const Screen& screen) override;

  int wait_key() override;
  int poll_key() override;
  Polls poll_many(int32_t count) override;
  bool keys_waiting() const noexcept override;

  int keyboard_fd() const override { return keys_on_ && !ended_ && !interrupted_ ? in_fd_ : -1; }
  bool keyboard_ready() override;

 private:
  // Least time between two frames while the program prints.
  static constexpr milliseconds kFrameInterval{30};
  // Least time between two looks at the terminal from poll_key(), and the calls between two
  // looks at the clock.
  static constexpr milliseconds kPollInterval{5};
  static constexpr unsigned kPollStride = 256;
  static constexpr unsigned kPrintedStride = 4;
  static constexpr uint8_t kCtrlZ = 26;
  static constexpr uint8_t kCtrlC = 3;

  Session(int in_fd, int out_fd, Locale locale);
  // Undoes what the constructor did, also when it fails half-way.
  void release();
  // Closes both ends of the wake pipe.
  void close_wake();

  // Terminal modes and signals.
  void enter_raw();
  void leave_raw();
  void suspend();
  void service_signals();

  // Keys.
  int take_parsed();
  // True when Ctrl+C was among the bytes read.
  bool read_input();
  bool notice_showing() const;
  void settle_escape();
  void drain_wake() const;

  // The screen.
  void render();
  void redraw_fully();
  void update_size();
  void flush_stale_frame(const Screen& screen);
  void leave_screen();
  void write_out();
  // 0, the errno of the failed write, or kWriteInterrupted.
  int write_frame();

  int in_fd_;
  int out_fd_;
  bool keys_on_ = false;
  bool display_on_ = false;
  TerminalSignals signals_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  termios cooked_{};
  termios raw_{};

  KeyParser parser_;
  bool ended_ = false;
  unsigned poll_calls_ = 0;
  Clock::time_point next_look_{};

  TerminalRenderer renderer_;
  // Where the session stands: showing the screen, or the terminal given back for good
  // (finish): nothing is drawn and raw mode is not taken again.
  enum class Life { kShowing, kGivenBack };
  Life life_ = Life::kShowing;
  // The key polls have looked at the terminal since the screen's owner last polled: a frame
  // of what a listing printed may be due.
  bool frame_due_ = false;
  bool output_dead_ = false;
  // Ctrl+C came while a write waited: the terminal is given back and nothing more is written.
  bool interrupted_ = false;
  unsigned printed_calls_ = 0;
  Clock::time_point last_frame_{};
  std::string frame_;
};

Terminal::Session::Session(int in_fd, int out_fd, Locale locale)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      display_on_(isatty(out_fd) == 1),
      parser_(locale.latin1 ? KeyParser::Encoding::kLatin1 : KeyParser::Encoding::kUtf8),
      renderer_(locale.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii) {
  keys_on_ = isatty(in_fd) == 1 && tcgetattr(in_fd, &cooked_) == 0;
  if (!keys_on_ && !display_on_) return;
  if (g_session_open) throw std::logic_error("a terminal session is already open");
  g_session_open = true;

  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = above_standard_streams(wake[0]);
    wake_write_ = above_standard_streams(wake[1]);
    if (wake_read_ >= 0 && wake_write_ >= 0) {
      emergency::set_wake(wake_write_);
    } else {
      // Without both ends there is no wake: the waits poll the keys alone.
      close_wake();
    }
  }
  if (keys_on_) raw_ = raw_modes(cooked_);
  // The undo is armed before anything is changed.
  signals_.install();
  if (keys_on_) emergency::arm_raw(in_fd_, cooked_);
  if (keys_on_ && tcsetattr(in_fd_, TCSANOW, &raw_) != 0) {
    const int error = errno;
    release();
    throw std::system_error(error, std::generic_category(), "cannot put the terminal into raw mode");
  }

  if (display_on_) {
    frame_.reserve(Screen::kRows * (Screen::kCols * 3 + 16) + 64);
    emergency::arm_screen(out_fd_);
    update_size();
    try {
      render();  // clears the terminal (or shows the size notice)
    } catch (const OutputLost&) {
      release();
      throw;
    }
  }
}

Terminal::Session::~Session() {
  if (!keys_on_ && !display_on_) return;
  if (display_on_ && life_ == Life::kShowing) leave_screen();
  release();
}

void Terminal::Session::release() {
  leave_raw();
  signals_.restore();
  emergency::set_wake(-1);
  close_wake();
  g_session_open = false;
}

void Terminal::Session::close_wake() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
  wake_read_ = -1;
  wake_write_ = -1;
}

// ---------------------------------------------------------------------------------------------
// Terminal modes and signals
// ---------------------------------------------------------------------------------------------

// After a continue. A failure here leaves the terminal as the stop left it, cooked, which is
// what the program's keys then read: a nuisance, not a danger.
void Terminal::Session::enter_raw() {
  if (!keys_on_ || life_ == Life::kGivenBack) return;
  emergency::arm_raw(in_fd_, cooked_);
  if (tcsetattr(in_fd_, TCSANOW, &raw_) != 0) emergency::disarm_raw();
}

// Armed until the modes are back: a fault on another thread meanwhile gives them back as well.
void Terminal::Session::leave_raw() {
  if (!emergency::raw_armed()) return;
  // Nothing more can be done when the terminal refuses its own modes back.
  [[maybe_unused]] const int ignored = tcsetattr(in_fd_, TCSANOW, &cooked_);
  emergency::disarm_raw();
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
  const SignalNews news = take_signal_news();
  if (!news.any()) return;
  drain_wake();
  if (news.continued) enter_raw();
  if (display_on_ && life_ == Life::kShowing) {
    if (news.continued) {
      emergency::arm_screen(out_fd_);
      renderer_.cursor_shown_elsewhere();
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
    if (key == kCtrlZ && signals_.can_suspend()) {
      suspend();
      continue;
    }
    return key;
  }
  return kNoKey;
}

bool Terminal::Session::read_input() {
  uint8_t bytes[256];
  const ssize_t n = read(in_fd_, bytes, sizeof bytes);
  if (n > 0) {
    const Clock::time_point now = Clock::now();
    const bool dropped = notice_showing();
    bool ctrl_c = false;
    for (ssize_t i = 0; i < n; ++i) {
      ctrl_c = ctrl_c || bytes[i] == kCtrlC;
      if (dropped && bytes[i] != kCtrlC && bytes[i] != kCtrlZ) continue;
      parser_.feed(bytes[i], now);
    }
    return ctrl_c;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  // End of file or EIO: the terminal is gone.
  ended_ = true;
  parser_.finish();
  return false;
}

// Keys typed while the size notice stands in place of the screen answer nothing: the questions
// are not on view. Ctrl+C and Ctrl+Z still act. The size is asked afresh, since a resize may
// not have been acted on yet.
bool Terminal::Session::notice_showing() const {
  if (!display_on_ || !renderer_.too_small()) return false;
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) return true;
  return (size.ws_col != 0 && size.ws_col < Screen::kCols) ||
         (size.ws_row != 0 && size.ws_row < Screen::kRows);
}

// A write waits for an output that takes nothing: the keys go to the keyboard buffer, and
// Ctrl+C, which raw mode keeps from being a signal, interrupts the program as the signal would.
bool Terminal::Session::keyboard_ready() {
  if (!read_input()) return true;
  interrupted_ = true;
  output_dead_ = true;
  emergency::disarm_screen();
  leave_raw();
  life_ = Life::kGivenBack;
  return false;
}

// A lone ESC is told apart from the start of a key sequence before the poll answers, waiting
// for the rest of the sequence at most until the ESC's own wait runs out: ESC then halts the
// listing after the record being read, and a key that arrives in pieces does not halt it.
void Terminal::Session::settle_escape() {
  const auto deadline = parser_.deadline();
  if (!deadline) return;
  while (!ended_ && parser_.deadline() && Clock::now() < *deadline) {
    pollfd fd = {in_fd_, POLLIN, 0};
    if (poll(&fd, 1, wait_ms(*deadline)) > 0) read_input();
  }
  parser_.timeout(std::max(Clock::now(), *deadline));
}

void Terminal::Session::drain_wake() const {
  if (wake_read_ < 0) return;
  char bytes[64];
  while (read(wake_read_, bytes, sizeof bytes) > 0) {
  }
}

int Terminal::Session::wait_key() {
  // The keys typed ahead of a listing are looked at by its first poll, not hundreds of records
  // later.
  poll_calls_ = kPollStride - 1;
  next_look_ = {};
  for (;;) {
    service_signals();
    const int key = take_parsed();
    if (key != kNoKey) return key;
    if (ended_) return kEndOfInput;

    int timeout_ms = -1;
    if (const auto deadline = parser_.deadline()) timeout_ms = wait_ms(*deadline);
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
// is asked at the first poll after a line was read, then only every few milliseconds, and the
// clock only every kPollStride calls.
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
  frame_due_ = true;
  pollfd fd = {in_fd_, POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) read_input();
  settle_escape();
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

// Asked on any thread: the terminal's descriptor alone, which stays the same while the session
// lives. A signal needs no answer here: those that end the program do so in their handler, and
// a resize or a continue waits for the next poll as it would in memory.
bool Terminal::Session::keys_waiting() const noexcept {
  if (!keys_on_) return false;
  pollfd fd = {in_fd_, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

// ---------------------------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------------------------

void Terminal::Session::present(const Screen& screen, Cursor cursor) {
  if (!display_on_ || life_ == Life::kGivenBack) return;
  service_signals();
  renderer_.take_screen(screen, cursor);
  render();
}

void Terminal::Session::printed(const Screen& screen) {
  if (!display_on_ || life_ == Life::kGivenBack) return;
  service_signals();
  if (++printed_calls_ % kPrintedStride != 0) return;
  if (Clock::now() - last_frame_ < kFrameInterval) return;
  renderer_.take_screen(screen, Cursor::kHidden);
  render();
}

void Terminal::Session::polled(const Screen& screen) {
  if (!frame_due_) return;
  frame_due_ = false;
  flush_stale_frame(screen);
}

void Terminal::Session::finish(const Screen& screen) {
  if (!display_on_ || life_ == Life::kGivenBack) return;
  service_signals();
  renderer_.take_screen(screen, Cursor::kHidden);
  render();
  frame_.clear();
  renderer_.render_final(frame_);
  write_out();
  emergency::disarm_screen();
  life_ = Life::kGivenBack;
  leave_raw();
}

// A listing that finds nothing for a while still shows its last lines and hides the cursor of
// the prompt before it.
void Terminal::Session::flush_stale_frame(const Screen& screen) {
  if (!display_on_ || life_ == Life::kGivenBack) return;
  if (screen.version() == renderer_.taken_version() && renderer_.wanted_cursor() == Cursor::kHidden) return;
  if (Clock::now() - last_frame_ < kFrameInterval) return;
  renderer_.take_screen(screen, Cursor::kHidden);
  render();
}

void Terminal::Session::update_size() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) size = winsize{};
  renderer_.set_size(size.ws_col, size.ws_row);
}

// What the renderer took last is drawn again; a newer screen follows at the next frame.
void Terminal::Session::redraw_fully() {
  renderer_.redraw_fully();
  render();
}

void Terminal::Session::render() {
  frame_.clear();
  renderer_.render(frame_);
  write_out();
  last_frame_ = Clock::now();
}

// Before the terminal is handed to someone else (suspend, or an end without finish).
void Terminal::Session::leave_screen() {
  if (!emergency::disarm_screen()) return;
  frame_.assign(kLeaveScreen);
  write_frame();
  renderer_.cursor_shown_elsewhere();
}

// A terminal that takes no more output ends the program, once: after that nothing is drawn.
void Terminal::Session::write_out() {
  if (output_dead_) return;
  const int error = write_frame();
  if (error == 0) return;
  output_dead_ = true;
  if (error == kWriteInterrupted) throw Interrupted{};
  throw OutputLost{error};
}

// The whole frame, the keyboard read while the terminal takes no more.
int Terminal::Session::write_frame() {
  if (output_dead_) return 0;
  return write_watching(out_fd_, frame_, keys_on_ ? this : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Terminal
// ---------------------------------------------------------------------------------------------

Terminal::Terminal(int in_fd, int out_fd) : session_(std::make_unique<Session>(in_fd, out_fd)) {}

Terminal::~Terminal() = default;

Display* Terminal::display() { return session_->has_display() ? session_.get() : nullptr; }

KeySource* Terminal::keys() { return session_->has_keys() ? session_.get() : nullptr; }

KeyboardWatch* Terminal::keyboard_watch() { return session_->has_keys() ? session_.get() : nullptr; }

}  // namespace callview
