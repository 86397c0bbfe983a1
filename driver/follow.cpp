#include "driver/follow.h"

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/errors.h"
#include "base/failure.h"
#include "base/handled_signals.h"
#include "callers/record_reader.h"
#include "driver/given_log.h"

namespace callview {

LogFollower::LogFollower(State& state) : state_(state) {
  CallersFile& file = state_.file;
  const std::optional<LogInputs::Growing> growing = file.growing();
  if (!growing) return;
  struct stat st {};
  if (::fstat(growing->fd, &st) != 0) throw Failure{error::kDeviceIo, kRecordReaderLine, errno};
  name_ = input_name(std::string(growing->name));
  file.regrow(growing->fd, st.st_size);
  followed_.emplace(std::string(growing->name), growing->fd, st.st_size);
  listed_ = file.highest_holding(marker::kLogin, 1, file.record_count(), kRecordReaderLine);
  state_.scan_top = listed_;
}

LogFollower::~LogFollower() {
  if (signals_ < 0) return;
  signalfd_siginfo info{};
  while (::read(signals_, &info, sizeof info) > 0) {
  }
  ::close(signals_);
}

void LogFollower::hold_signals() {
  if (!followed_ || signals_ >= 0) return;
  const sigset_t ending = signals_of({SignalRole::kEnd});
  held_.emplace();
  signals_ = ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) held_.reset();
}

void LogFollower::follow(void (*listing)(State&), int out, const std::function<void()>& written,
                         std::FILE* errors) {
  if (!followed_) return;
  // The calls come one at a time, a few records each: readers ahead of the scans would only
  // read what no scan of a call goes down to.
  state_.file.set_readers(0);
  hold_signals();
  // The reader of a pipe that goes is an error of the pipe, seen without writing to it.
  std::array<pollfd, 2> others{{{signals_, POLLIN, 0}, {out, 0, 0}}};
  for (;;) {
    take_changes(listing, written, errors);
    if (!followed_->wait(others)) return;
  }
}

void LogFollower::take_changes(void (*listing)(State&), const std::function<void()>& written,
                               std::FILE* errors) {
  for (;;) {
    const FollowedInput::Look look = followed_->look(kRecordReaderLine);
    bool again = false;
    switch (look.change) {
      case FollowedInput::Change::kNone:
        return;
      case FollowedInput::Change::kGone:
        std::fprintf(errors, "callview: %s: gone; waiting for a new file of that name\n", name_.c_str());
        continue;
      case FollowedInput::Change::kShrank:
        std::fprintf(errors, "callview: %s: the file shrank; following it again from its first record\n",
                     name_.c_str());
        again = true;
        break;
      case FollowedInput::Change::kReplaced:
        std::fprintf(errors, "callview: %s: a new file took its name; following it from its first record\n",
                     name_.c_str());
        again = true;
        break;
      case FollowedInput::Change::kGrew:
        break;
    }
    state_.file.regrow(look.fd, look.length);
    if (again) listed_ = state_.file.inputs().back().first - 1;
    list_new_calls(listing, written);
  }
}

void LogFollower::list_new_calls(void (*listing)(State&), const std::function<void()>& written) {
  CallersFile& file = state_.file;
  // What the calls' listings read: their records, and the one below them for a pair.
  file.set_read_floor(listed_);
  std::vector<int32_t> logins;
  for (int32_t high = file.record_count(); high > listed_;) {
    const int32_t login = file.highest_holding(marker::kLogin, listed_ + 1, high, kRecordReaderLine);
    if (login == 0) break;
    logins.push_back(login);
    high = login - 1;
  }
  // Found newest first; listed in the order the calls ended.
  std::reverse(logins.begin(), logins.end());
  for (const int32_t login : logins) {
    // A listing of the log as it stands after the call begins at the call's login record, with
    // nothing held yet: a call without a brace record has an empty second header line, not the
    // brace record of the call before it.
    state_.search = SearchState{};
    state_.scan_bottom = listed_ + 1;
    state_.scan_top = login;
    listing(state_);
    listed_ = login;
    written();
  }
}

}  // namespace callview
