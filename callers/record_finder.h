#pragma once

#include <csignal>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "callers/callers_file.h"

namespace callview {

// Finds, for a scan that walks the callers file from its newest record down, the records that
// hold one of a few texts, a window of records at a time: two rare characters of each text are
// looked for across the whole window with vector instructions, and only a place where they
// stand is compared in full. The windows are the file mapped into memory a few MiB at a time
// (records past the end of the file read as code 0, through the file's own reads); a file that
// shrinks under a mapped window is noticed and read again. The finder owns the reading of the
// file while it lives: nothing read before it or kept after it is used, so every scan sees the
// file as it is then.
class RecordFinder {
 public:
  static constexpr size_t kMaxTexts = 4;
  // A set of the finder's texts: bit t stands for text t, in the order given.
  using Texts = uint8_t;

  // Up to kMaxTexts texts; one that is empty or longer than a record is never found.
  RecordFinder(CallersFile& file, std::initializer_list<std::string_view> texts);
  ~RecordFinder();
  RecordFinder(const RecordFinder&) = delete;
  RecordFinder& operator=(const RecordFinder&) = delete;

  struct Found {
    int32_t record = 0;
    bool holds = false;
  };
  // From record n (at least 1) down, at most one window: the highest record that holds one of
  // `wanted` (holds set), every record above it up to n holding none; or, holds clear, the
  // lowest record looked at, every record from n down to it holding none. Raises the failures
  // of reading at the record reader's line.
  Found next_at_or_below(int32_t n, Texts wanted) { return search(n, 1, wanted); }

  // The lowest record from `low` up to `high` that holds text t; 0 when none does.
  int32_t lowest_holding(size_t t, int32_t low, int32_t high);

  // The two characters of a text that the search looks for, and where they stand in it.
  struct Pair {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t first_at = 0;
    uint8_t second_at = 0;
  };

 private:
  // Records `first` to `last` in memory, record `first` at `bytes`; reading stops before `end`.
  struct View {
    const char* bytes = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    const char* end = nullptr;
    bool mapped = false;
  };
  // The records from n down, as many as one window holds.
  View view_ending_at(int32_t n);
  // next_at_or_below, looking no lower than record `floor`.
  Found search(int32_t n, int32_t floor, Texts wanted);
  // Picks the characters of each text that are rarest in `size` bytes at `bytes`.
  void choose_pairs(const char* bytes, size_t size);
  void unmap();

  CallersFile& file_;
  std::array<std::string, kMaxTexts> texts_;
  std::array<Pair, kMaxTexts> pairs_{};
  size_t size_ = 0;
  bool chosen_ = false;
  // The mapped window: records window_first_ to window_last_, or none.
  char* window_ = nullptr;
  size_t window_length_ = 0;
  int32_t window_first_ = 0;
  int32_t window_last_ = 0;
  bool map_failed_ = false;
  struct sigaction old_bus_action_ {};
};

}  // namespace callview
