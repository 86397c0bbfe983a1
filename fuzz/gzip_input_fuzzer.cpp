// Fuzz target: any bytes given as a FILE of a report, most of them gzip streams (the seeds are
// whole, cut and damaged streams, and several members one after the other), which the log reads
// as their content. The report must end with a listing or a clear failure: one of its statuses,
// and on the error stream only the program's own lines, at least one when it failed.
//
// Input: the first byte chooses how the file is given: named once, named twice (a log of two
// inputs), or through a pipe as standard input; the file's bytes follow.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/report.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace callview {
namespace {

enum class Given { kNamed, kNamedTwice, kStandardInput };

// Puts `bytes` on standard input through a pipe, for the time it lives; false when they do not
// fit in the pipe, which is written before the report reads it.
class PipedInput {
 public:
  explicit PipedInput(std::string_view bytes) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    const ssize_t n = ::write(ends[1], bytes.data(), bytes.size());
    ::close(ends[1]);
    saved_ = ::dup(STDIN_FILENO);
    ok_ = n == static_cast<ssize_t>(bytes.size()) && saved_ >= 0 && ::dup2(ends[0], STDIN_FILENO) >= 0;
    ::close(ends[0]);
  }
  ~PipedInput() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

}  // namespace
}  // namespace callview

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace callview;
  if (size < 1 || !enter_scratch_dir()) return 0;
  const auto given = static_cast<Given>(data[0] % 3);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Report report;
  report.letter = 'A';
  switch (given) {
    case Given::kNamed:
      report.paths = {"LOG.gz"};
      break;
    case Given::kNamedTwice:
      report.paths = {"LOG.gz", "LOG.gz"};
      break;
    case Given::kStandardInput:
      report.paths = {"-"};
      break;
  }
  FUZZ_CHECK(write_file("LOG.gz", bytes));

  static const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(out >= 0);
  MessageStream errors;
  FUZZ_CHECK(errors.stream() != nullptr);
  int status = -1;
  if (given == Given::kStandardInput) {
    const PipedInput input(bytes);
    if (input.ok()) status = print_report(report, out, errors.stream());
  } else {
    status = print_report(report, out, errors.stream());
  }
  const std::string lines = errors.text();
  if (status == -1) return 0;

  FUZZ_CHECK(status == report_status::kPrinted || status == report_status::kTrouble);
  // Each line one message: for each input a warning that it holds no login and what of it is not
  // listed; or the failure.
  const size_t count = message_lines(lines);
  FUZZ_CHECK(count <= (2 * report.paths.size()) + 1);
  if (status == report_status::kTrouble) FUZZ_CHECK(count >= 1);
  return 0;
}
