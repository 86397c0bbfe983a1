#pragma once

// Synthetic callers logs for trying out and measuring callview.
//
// The log is a file of fixed 64-byte records, no separators. A call is written when it ends, so
// in the file every call is: its activity records (none or more), one brace record, its login
// record. Layouts (columns counted from 1, every record padded with blanks to 64):
//
//   login     "JOHN SMITH on at 12-22-86, 21:15:03, 2400 BAUD,N,8,1"
//             name, blank, "on at", blank, date MM-DD-YY, ", ", time HH:MM:SS, ", ", baud,
//             " BAUD,N,8,1". With "on at" at column p: date at p+6, time at p+16, baud digits
//             ending just before " BAUD".
//   brace     "  } Msgs read 20 left 1  Files up 0 dn 2" ... "On for" at 47-52, the call length
//             H:MM:SS right-aligned in columns 55-63, column 64 blank.
//   upload    "  QMODEM43.ZIP >> uploaded  12-22-86 21:20"
//   download  "  Downloaded PKZ110.EXE    12-22-86 21:18"
//   killed    "  Killed Msg # 1234"
//   other     "  Read msgs 1201-1220", "  Left msg # 1235 to ALL", "  Bulletin 3 read", ...
//
// Every record holds exactly the marker texts of its kind and no other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace callview::tools {

inline constexpr std::size_t kRecordLength = 64;
inline constexpr std::uint64_t kDefaultRecords = 400;
inline constexpr std::uint64_t kDefaultSeed = 1986;

// Deterministic pseudo-random numbers (splitmix64): the same seed gives the same log on every
// platform and library version.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to bound - 1; bound must be at least 1.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
  // lo to hi, both included.
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }
  // True with the given chance in percent.
  bool percent(std::uint32_t chance) { return below(100) < chance; }

 private:
  std::uint64_t state_;
};

// Writes a log of a given number of records, one whole call after the other. The last call is
// fitted so that the log ends with a login record; a log of a single record holds one login
// record only.
class CallersGenerator {
 public:
  // Most records that one call can take (activity records, brace record, login record).
  static constexpr std::size_t kMaxCallRecords = 20;

  CallersGenerator(std::uint64_t seed, std::uint64_t record_count);

  // Writes the next call into out, which has room for kMaxCallRecords records, and returns the
  // number of records written: 0 once the log is complete.
  std::size_t next_call(char* out);

  std::uint64_t records_left() const { return records_left_; }

 private:
  struct Caller {
    std::uint16_t first;
    std::uint16_t last;
    std::uint8_t modem;  // index of the fastest baud rate of the caller's modem
  };
  enum class Activity : std::uint8_t {
    kBulletin,
    kReadMessages,
    kLeaveMessage,
    kKillMessage,
    kListFiles,
    kPageSysop,
    kDownload,
    kUpload,
  };

  Caller new_caller();
  std::uint32_t pick_file();
  std::uint32_t pick_message_to_kill();
  std::size_t plan_activities(Activity* plan);
  void advance_to_next_call();

  SplitMix64 random_;
  std::uint64_t records_left_;
  std::int64_t clock_;  // seconds since 1970-01-01 00:00, the next login time
  std::uint32_t next_message_;
  std::uint32_t calls_ = 0;
  std::array<std::uint32_t, 64> recent_kills_{};
  std::size_t kills_ = 0;
  std::vector<Caller> callers_;
};

// Writes a log of record_count records through a 1 MiB buffer. False when a write fails.
bool write_callers(std::FILE* out, std::uint64_t record_count, std::uint64_t seed);

// The same log, in memory.
std::string generate_callers(std::uint64_t record_count, std::uint64_t seed);

// The make_callers command: make_callers [--records N | --bytes N] [--seed S] OUTPUT.
// args are the arguments after the program name. Returns the exit status: 0 done, 1 the output
// could not be written, 2 bad arguments. Messages go to diagnostics.
int run_make_callers(std::span<const std::string_view> args, std::FILE* diagnostics);

}  // namespace callview::tools
