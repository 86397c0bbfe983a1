#pragma once

#include <string>

#include "base/handled_signals.h"

namespace callview {

// The handlers of the ending signals of kHandledSignals (SignalRole::kEnd) while a report
// writes the new file of --output: the signal removes that file, clears the progress line, and
// ends the program with 128 + the signal number, so that an interrupt part way leaves the file
// of that name as it was and nothing beside it. A signal the caller chose to ignore stays
// ignored. What a handler may touch lives here and nowhere else.
class OutputSignals {
 public:
  OutputSignals();
  // Puts the actions back that were replaced.
  ~OutputSignals();
  OutputSignals(const OutputSignals&) = delete;
  OutputSignals& operator=(const OutputSignals&) = delete;

  // From now on an ending signal removes the file at `path`; an empty path for none.
  void watch(std::string path);
  // A progress line stands on the terminal `fd`, which an ending signal clears; -1 for none.
  static void progress_on(int fd);

  // The ending signals are held back while it lives, and arrive when it ends: the steps between
  // which a file must not be left behind (made and watched, renamed and no longer watched) take
  // place together.
  class Held {
   public:
    Held();

   private:
    ThreadSignalMask mask_;
  };

 private:
  SignalHandlers handlers_;
  std::string watched_;  // the file that the handler removes
};

}  // namespace callview
