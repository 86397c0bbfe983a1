#include "driver/program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/glyphs.h"
#include "console/console.h"
#include "console/stream_keys.h"
#include "console/terminal.h"
#include "console/text_display.h"
#include "driver/given_log.h"
#include "driver/stages.h"

namespace callview {

namespace {

// Exit statuses of the ways out that the program itself does not choose.
constexpr int kOutputErrorStatus = 1;
constexpr int kGivenLogStatus = 2;  // as for a wrong command line

int run_on(int in_fd, int out_fd, CallersFile given_log) {
  Terminal terminal(in_fd, out_fd);
  std::unique_ptr<TextDisplay> text_display;
  std::unique_ptr<StreamKeys> stream_keys;
  Display* display = terminal.display();
  if (display == nullptr) {
    // The glyphs as the terminal would show them in the user's locale.
    // Its writes still read the keyboard when the output takes no more.
    text_display =
        std::make_unique<TextDisplay>(stdout, glyph_set_of(user_locale()), terminal.keyboard_watch());
    display = text_display.get();
  }
  KeySource* keys = terminal.keys();
  if (keys == nullptr) {
    stream_keys = std::make_unique<StreamKeys>(in_fd);
    keys = stream_keys.get();
  }
  Console console(*display, *keys);
  Program program(console);
  if (given_log.is_open()) {
    program.state.file = std::move(given_log);
    program.log_given = true;
  }
  const int status = run_program(program);
  console.finish();
  return status;
}

int report(const std::string& what, int status) {
  std::fprintf(stderr, "callview: %s\n", what.c_str());
  return status;
}

// Memory kept back for the way out. When an allocation fails it is given back and the failure
// thrown, so that the exception, the unwinding and the message find the little memory they need
// even when none is left. A new-handler takes no arguments: the block is the one thing it must
// find by itself.
constexpr size_t kReserveBytes = size_t{64} << 10;
void* g_reserve = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see above

[[noreturn]] void give_back_reserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

int run_program(Program& program) {
  int32_t next = line::kStartUp;
  try {
    for (;;) {
      try {
        if (next == line::kExit) return exit_stage(program);
        start_up(program);
        next = main_menu(program);
      } catch (const Failure& failure) {
        next = error_trap(program, failure);
      }
    }
  } catch (const ProgramEnd& end) {
    program.state.file.close();
    return end.status;
  }
}

// Every way out passes here once the terminal has been given back (the destructors of the
// console and the terminal have run), so the message lands on a usable terminal.
int run_guarded(const std::function<int()>& body) {
  g_reserve = std::malloc(kReserveBytes);
  if (g_reserve == nullptr) return report("out of memory", kInternalErrorStatus);
  std::set_new_handler(give_back_reserve);
  // The reserve goes back when the body is done, so that a caller that runs it again (a test,
  // a fuzz target) holds one at a time.
  struct Release {
    Release() = default;
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() {
      std::set_new_handler(nullptr);
      std::free(g_reserve);
      g_reserve = nullptr;
    }
  } const release;
  try {
    return body();
  } catch (const Interrupted&) {
    // Ctrl+C while the output was stuck: ended as an interrupt ends a program, and quietly.
    return 128 + SIGINT;
  } catch (const OutputLost& lost) {
    // A reader that stops early (callview | head) is not an error.
    if (lost.error == EPIPE) return 0;
    return report(output_lost_message(lost), kOutputErrorStatus);
  } catch (const std::system_error& error) {
    return report(error.what(), kOutputErrorStatus);
  } catch (const std::bad_alloc&) {
    return report("out of memory", kInternalErrorStatus);
  } catch (const std::exception& error) {
    return report(std::string("internal error: ") + error.what(), kInternalErrorStatus);
  } catch (...) {
    return report("internal error", kInternalErrorStatus);
  }
}

int run_on_standard_streams(const std::vector<std::string>& paths) {
  // The log named on the command line is opened before anything is drawn: a file that cannot
  // be read ends the program with its message alone.
  CallersFile given_log;
  if (!paths.empty() && !open_given_log(given_log, paths, stderr)) return kGivenLogStatus;
  return run_on(STDIN_FILENO, STDOUT_FILENO, std::move(given_log));
}

}  // namespace callview
