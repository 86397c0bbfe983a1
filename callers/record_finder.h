#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "callers/callers_file.h"

namespace callview {

// Finds, for a scan that walks the callers file from its newest record down, the records that
// hold one of a few texts, a block of records at a time: two rare characters of each text are
// looked for across the whole block with vector instructions, and only a record where they
// stand is searched in full. The finder owns the reading of the file while it lives: the blocks
// read before it and after it are not used, so every scan sees the file as it is then.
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
  // From record n (at least 1) down, at most one block: the highest record that holds one of
  // `wanted` (holds set), every record above it up to n holding none; or, holds clear, the
  // lowest record looked at, every record from n down to it holding none. Raises the failures
  // of reading at the record reader's line.
  Found next_at_or_below(int32_t n, Texts wanted);

  // The lowest record from `low` up to `high` that holds text t; 0 when none does.
  int32_t lowest_holding(size_t t, int32_t low, int32_t high);

 private:
  // Two characters of a text and where they stand in it.
  struct Pair {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t first_at = 0;
    uint8_t second_at = 0;
  };
  // Picks the characters of each text that are rarest in the records at `bytes`.
  void choose_pairs(const char* bytes, size_t size);

  CallersFile& file_;
  std::array<std::string, kMaxTexts> texts_;
  std::array<Pair, kMaxTexts> pairs_{};
  size_t size_ = 0;
  bool chosen_ = false;
};

}  // namespace callview
