// The signals of the table by role: the sets made of them, the handlers put in place for them
// and the actions those replaced given back, a thread's mask changed for a while.
#include "base/handled_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace callview::testing {
namespace {

// The signals 1 to NSIG - 1 that are in `set`.
std::vector<int> members(const sigset_t& set) {
  std::vector<int> in;
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&set, signo) == 1) in.push_back(signo);
  }
  return in;
}

// The signals of the table with a role among `roles`, in the order of their numbers.
std::vector<int> table_signals(SignalRoles roles) {
  std::vector<int> in;
  for (int signo = 1; signo < NSIG; ++signo) {
    for (const HandledSignal& handled : kHandledSignals) {
      if (handled.signo == signo && roles.has(handled.role)) in.push_back(signo);
    }
  }
  return in;
}

constexpr SignalRole kRoles[] = {SignalRole::kEnd,  SignalRole::kCrash,    SignalRole::kFault,
                                 SignalRole::kStop, SignalRole::kContinue, SignalRole::kResize};

TEST(HandledSignals, TheSetOfRolesHoldsTheirSignalsAndNoOther) {
  for (const SignalRole role : kRoles) {
    EXPECT_EQ(members(signals_of({role})), table_signals({role})) << static_cast<int>(role);
  }
  EXPECT_EQ(members(signals_of({SignalRole::kEnd})), (std::vector<int>{SIGHUP, SIGINT, SIGTERM}));
  EXPECT_EQ(members(signals_of({SignalRole::kEnd, SignalRole::kResize})),
            (std::vector<int>{SIGHUP, SIGINT, SIGTERM, SIGWINCH}));
  EXPECT_EQ(members(signals_of(SignalRoles::every())).size(), kHandledSignals.size());
}

TEST(HandledSignals, AHelperThreadLeavesTheFaultsOpenAndNothingElse) {
  const sigset_t mask = helper_thread_signals();
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) EXPECT_EQ(sigismember(&mask, fault), 0) << fault;
  const std::vector<int> faults = table_signals({SignalRole::kFault});
  // The standard signals; the C library keeps some of those above for itself.
  for (int signo = 1; signo <= 31; ++signo) {
    const bool fault = std::find(faults.begin(), faults.end(), signo) != faults.end();
    EXPECT_EQ(sigismember(&mask, signo), fault ? 0 : 1) << signo;
  }
}

void on_end(int /*signo*/) {}
void on_crash(int /*signo*/) {}
void on_other(int /*signo*/) {}
void theirs(int /*signo*/) {}

SignalHandler handler_of(SignalRole role) {
  if (role == SignalRole::kEnd) return on_end;
  return role == SignalRole::kCrash || role == SignalRole::kFault ? on_crash : on_other;
}

SignalHandler handler_now(int signo) {
  struct sigaction now {};
  sigaction(signo, nullptr, &now);
  return now.sa_handler;
}

void set_action(int signo, SignalHandler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(signo, &action, nullptr), 0);
}

// What each signal has while the handlers of some roles are in place, with the action the caller
// had before; and what it has again after.
TEST(HandledSignals, HandlersTakeTheSignalsOfTheirRolesAndGiveBackWhatTheyReplaced) {
  // An ending signal ignored (nohup) stays ignored, a resize is noted all the same, and SIGPIPE,
  // not of the table, is left alone. The caller's actions are set here first: under a sanitizer
  // the faults already have handlers of its own.
  struct Case {
    int signo;
    SignalHandler before;
    SignalHandler with_every_role;
    SignalHandler with_ending_roles;
  };
  const Case cases[] = {
      {SIGTERM, SIG_IGN, SIG_IGN, SIG_IGN},  {SIGHUP, theirs, on_end, on_end},
      {SIGINT, SIG_DFL, on_end, on_end},     {SIGWINCH, SIG_IGN, on_other, SIG_IGN},
      {SIGSEGV, theirs, on_crash, theirs},   {SIGQUIT, SIG_DFL, on_crash, SIG_DFL},
      {SIGTSTP, SIG_DFL, on_other, SIG_DFL}, {SIGPIPE, theirs, theirs, theirs},
  };
  for (const Case& c : cases) set_action(c.signo, c.before);
  {
    const SignalHandlers every(SignalRoles::every(), handler_of);
    for (const Case& c : cases) EXPECT_EQ(handler_now(c.signo), c.with_every_role) << c.signo;
    EXPECT_TRUE(every.handles(SignalRole::kStop));
    EXPECT_TRUE(every.handles(SignalRole::kResize));
  }
  for (const Case& c : cases) EXPECT_EQ(handler_now(c.signo), c.before) << c.signo;
  {
    const SignalHandlers ending({SignalRole::kEnd}, handler_of);
    for (const Case& c : cases) EXPECT_EQ(handler_now(c.signo), c.with_ending_roles) << c.signo;
    EXPECT_TRUE(ending.handles(SignalRole::kEnd));
    EXPECT_FALSE(ending.handles(SignalRole::kStop));
  }
  for (const Case& c : cases) EXPECT_EQ(handler_now(c.signo), c.before) << c.signo;
  // With the stop signal ignored, it is not ours: the program cannot suspend itself.
  set_action(SIGTSTP, SIG_IGN);
  const SignalHandlers every(SignalRoles::every(), handler_of);
  EXPECT_FALSE(every.handles(SignalRole::kStop));
}

std::vector<int> thread_mask() {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return members(now);
}

TEST(HandledSignals, AThreadsMaskChangesWhileTheChangeLives) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_SETMASK, &usr1, nullptr);
  {
    const ThreadSignalMask held(ThreadSignalMask::Change::kHold, signals_of({SignalRole::kEnd}));
    EXPECT_EQ(thread_mask(), (std::vector<int>{SIGHUP, SIGINT, SIGUSR1, SIGTERM}));
    {
      const ThreadSignalMask only(ThreadSignalMask::Change::kOnly, signals_of({SignalRole::kResize}));
      EXPECT_EQ(thread_mask(), (std::vector<int>{SIGWINCH}));
    }
    EXPECT_EQ(thread_mask(), (std::vector<int>{SIGHUP, SIGINT, SIGUSR1, SIGTERM}));
  }
  EXPECT_EQ(thread_mask(), (std::vector<int>{SIGUSR1}));
}

}  // namespace
}  // namespace callview::testing
