#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "callers/followed_input.h"
#include "driver/output_signals.h"
#include "listings/state.h"

namespace callview {

// A report that follows its log (--follow): after the listing of what the log holds, the rows
// of each call that the board writes from then on. The board writes a call when it ends: its
// records, then its brace record, then its login record; a call is complete with its login
// record, and its rows are those that a listing of the log as it stands then gives for the
// call's records: the first rows of that listing, as its scan begins at the call's login record
// (the call summary pairs a lone login record with the login record below it, as the listing
// does). So new calls follow oldest first, as lines appended to a log do. The input followed is
// the newest one, the last of the log; one that cannot grow where it stands (gzip-compressed,
// standard input) ends the report with the end of its data.
class LogFollower {
 public:
  // Takes the log of `state` as it is now. When its last input can grow, only the whole records
  // of it count, and the first listing stops at the newest login record: the records of a call
  // that the board is still writing wait for their login record. Raises the failure of looking at
  // the file.
  explicit LogFollower(State& state);
  // Takes the signals that came while it held them, so that they do not end the program when
  // they are let through again.
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // Whether the log is followed after the first listing.
  bool follows() const { return followed_.has_value(); }

  // From now on the ending signals wait, to end the follow between calls: before the last rows
  // of the first listing are written, so that none comes between them and the follow.
  void hold_signals();

  // After the first listing: lists each call the board completes with `listing`, then runs
  // `written` (which writes out its rows), until an ending signal (SIGINT, SIGTERM, SIGHUP)
  // comes or the reader of `out` goes; rotation, a cut and a missing name are told on `errors`.
  // Ending signals wait while the rows of a call are written, so that only whole rows are; where
  // they cannot be held, they end the program as they end any report. Raises the failures of
  // reading the log.
  void follow(void (*listing)(State&), int out, const std::function<void()>& written, std::FILE* errors);

 private:
  // Takes what became of the file until nothing more has, listing the calls it completes.
  void take_changes(void (*listing)(State&), const std::function<void()>& written, std::FILE* errors);
  // Lists the calls whose login records the log holds past the ones listed, oldest first.
  void list_new_calls(void (*listing)(State&), const std::function<void()>& written);

  State& state_;
  std::string name_;  // of the followed input, for the messages
  std::optional<FollowedInput> followed_;
  int32_t listed_ = 0;  // the records up to it are those of calls listed
  std::optional<OutputSignals::Held> held_;
  int signals_ = -1;  // where the ending signals held are read; -1 while they are not held
};

}  // namespace callview
