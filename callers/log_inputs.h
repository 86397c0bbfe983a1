#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callers/record.h"

namespace callview {

// The record count of a file of `length` bytes: length / 64 rounded to the nearest whole number,
// exact halves to the even one, at most 2147483647.
int32_t record_count_for_length(int64_t length);

// The name that stands for standard input among the inputs of a log.
constexpr std::string_view kStandardInput = "-";

// How much of the host a log may take. A record number is 32-bit, so a log holds at most
// `records` records; what an input has past them is not read. The content of an input that is
// kept in a temporary file leaves room free in the file system of TMPDIR for everyone else:
// `free_margin` bytes, or when it is not given 5% of its size and at least 1 GiB, but never more
// than half of it (a small file system takes a small log). A test gives smaller bounds.
struct InputLimits {
  int32_t records = INT32_MAX;
  std::optional<int64_t> free_margin;
};

// The room that a file system of `size` bytes keeps free when InputLimits gives no margin.
int64_t free_margin_of(int64_t size);

// What the callers log is made of: one input, or several joined one after the other (oldest
// first, each with the record count of its own length), fixed once opened. An input that cannot
// be read in place (gzip-compressed, or coming through a pipe) is read once to its end and its
// content kept in an unlinked temporary file under TMPDIR. This says where each record lies and
// reads records as the inputs hold them now; what becomes of the bytes once read (blocks,
// read-ahead) is the block cache's business (CallersFile).
class LogInputs {
 public:
  LogInputs() = default;
  explicit LogInputs(InputLimits limits) : limits_(limits) {}
  ~LogInputs() { close(); }
  LogInputs(const LogInputs&) = delete;
  LogInputs& operator=(const LogInputs&) = delete;
  LogInputs(LogInputs&& other) noexcept { *this = std::move(other); }
  LogInputs& operator=(LogInputs&& other) noexcept;

  // The path of this host that `typed_path` names; raises 64 at `line` when it names none.
  static std::string host_path_or_fail(const std::string& typed_path, int32_t line);
  // Raises the failure of opening `typed_path` for reading, if any, at `line`; opens nothing.
  static void check_exists(const std::string& typed_path, int32_t line);
  // Adds the records of one more input after the others: a path of this host taken as it
  // stands (a plain file, gzip-compressed or not, or a pipe), or kStandardInput. Raises the
  // failures of opening and reading it at `line`; the inputs are then as they were before.
  void append(const std::string& path, int32_t line);
  void close();
  bool empty() const { return inputs_.empty(); }
  // The record count of the inputs, or of those open last; it stays after the close.
  int32_t record_count() const { return record_count_; }
  // One input: its name as given, its first record number and its record count (an input wholly
  // past the most records a log holds has none, and its first is the last of the log). What of it is
  // not listed: the bytes at its end that the record count leaves out (a last piece of up to
  // half a record), and the records past the most a log holds, or, for a content that was kept,
  // that its copy stopped there with more to come.
  struct InputRecords {
    std::string_view name;
    int32_t first = 0;
    int32_t count = 0;
    int64_t unlisted_bytes = 0;
    int64_t records_past_cap = 0;
    bool stopped_at_cap = false;
  };
  std::vector<InputRecords> listing() const;

  // The last input, when it is a file that may still grow where it stands: a file of this host
  // read in place, not standard input, not a content that was kept; its name as given and its
  // descriptor.
  struct Growing {
    std::string_view name;
    int fd = -1;
  };
  std::optional<Growing> growing() const;
  // The last input, which growing() gave, now holds `length` bytes of descriptor `fd`: the same
  // one, or that of another file that took its name (the log then owns it and closes the one
  // before). Its records are now its whole records alone, as many as the log has room for: a
  // record that is partly written waits until it is whole.
  void regrow(int fd, int64_t length);

  // For the message of a failure raised here: the name of the input it came from, and the words
  // of a failure for which the system gave no error (a damaged gzip file), else empty.
  const std::string& failed_input() const { return failed_input_; }
  const std::string& failure_words() const { return failure_words_; }

  // Where some of the records lie: `size` bytes at byte `offset` of descriptor `fd`, in input
  // number `input`, whose records start at byte `start` of it.
  struct Extent {
    int fd = -1;
    int64_t offset = 0;
    int64_t size = 0;
    int64_t start = 0;
    size_t input = 0;
  };
  // Gives `part` the extents of records `first` to `last` (first at least 1), in order, until it
  // returns false; records past the end of the log lie in its last input as it is now.
  template <class Part>
  void each_extent(int32_t first, int32_t last, Part&& part) const;

  // Reads records `first` to `last` to `to`, code 0 where the inputs hold no bytes for them; on
  // any thread, never raises. The errno of the read that failed (0 for none) and its input.
  struct Read {
    int error = 0;
    size_t input = 0;
  };
  Read read(int32_t first, int32_t last, char* to) const noexcept;
  // Raises the failure of a read of input number `input` that failed with `err`, at `line`.
  [[noreturn]] void fail_read(size_t input, int err, int32_t line);

 private:
  // Where the records of one input are read from: `fd` from byte `base` on (the file itself, or
  // the temporary file that holds its content).
  struct Input {
    std::string name;
    int fd = -1;
    bool owned = true;      // closed with the log; standard input is not
    bool can_grow = false;  // a file of this host read in place (see growing())
    int64_t base = 0;
    int32_t first = 0;
    int32_t count = 0;
    int64_t unlisted_bytes = 0;
    int64_t records_past_cap = 0;
    bool stopped_at_cap = false;
  };
  // The input that holds record n (n at least 1; the last one past the end of the log).
  const Input& input_of(int32_t n) const;
  // Reads an input that cannot be read in place from `fd` to its end, after the bytes `first`
  // already taken from it, into a temporary file; inflated when `compressed`. It stops after
  // `most` bytes, and raises before the file system of TMPDIR has less room free than the limits
  // leave. Its descriptor, and whether more was to come after `most` bytes.
  struct Kept {
    int fd = -1;
    bool stopped = false;
  };
  Kept keep_content(int fd, const std::vector<char>& first, bool compressed, int64_t most, int32_t line);
  // Raises at `line` when writing `size` more bytes to `kept` in `directory` would leave its file
  // system less room free than the limits keep.
  void check_free_room(int kept, const std::string& directory, size_t size, int32_t line);
  // Raises failure `error` at `line` with the system's error (0 for none); `words` say what went
  // wrong when the system has no error for it.
  [[noreturn]] void fail(int error, int32_t line, int system_error, std::string words = {});

  InputLimits limits_;
  std::vector<Input> inputs_;
  // The inputs after the last record a log holds: they are listed, not read (no descriptor).
  std::vector<Input> past_cap_;
  int32_t record_count_ = 0;
  std::string failed_input_;
  std::string failure_words_;
};

template <class Part>
void LogInputs::each_extent(int32_t first, int32_t last, Part&& part) const {
  for (int32_t r = first; r <= last;) {
    const Input& input = input_of(r);
    // Records past the end of the log are those of its last input as it is now.
    const int32_t end = &input == &inputs_.back() ? last : std::min(last, input.first + (input.count - 1));
    const Extent extent{input.fd, input.base + (int64_t{r - input.first} * kRecordLength),
                        int64_t{end - r + 1} * kRecordLength, input.base,
                        static_cast<size_t>(&input - inputs_.data())};
    if (!part(extent) || end == last) return;
    r = end + 1;
  }
}

}  // namespace callview
