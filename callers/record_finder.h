#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/code_masks.h"
#include "callers/callers_file.h"
#include "callers/record.h"

namespace callview {

// Finds, for a scan that walks the callers file from its newest record down, the records that
// hold one of a few texts, a block of records at a time: two rare characters of each text and a
// third are looked for across the whole block with vector instructions, and only a place where
// they stand is compared in full. The blocks come from the callers file's own reads (records past the
// end of the file read as code 0). The finder owns the reading of the file while it lives:
// nothing read before it or kept after it is used, so every scan sees the file as it is then.
// The blocks that the file's readers read ahead of the scan they also search, on their own
// threads, for the texts searched for so far (for every text while the scan stops often): the
// finder then only looks at which records they marked.
class RecordFinder : private CallersFile::BlockSearch {
 public:
  static constexpr size_t kMaxTexts = CallersFile::kMarkedTexts;

  // One text of the finder, as add() gave it.
  class Text {
   public:
    constexpr Text() = default;

   private:
    friend class RecordFinder;
    constexpr explicit Text(uint8_t index) : index_(index) {}
    uint8_t index_ = 0;
  };
  // A set of the finder's texts.
  class TextSet {
   public:
    constexpr TextSet() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): one text is the set of it alone.
    constexpr TextSet(Text text) : bits_(static_cast<uint8_t>(1U << text.index_)) {}
    constexpr TextSet with(TextSet other) const { return TextSet(static_cast<uint8_t>(bits_ | other.bits_)); }
    constexpr bool contains(Text text) const { return (bits_ & (1U << text.index_)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }

   private:
    friend class RecordFinder;
    constexpr explicit TextSet(uint8_t bits) : bits_(bits) {}
    uint8_t bits_ = 0;
  };

  // A long read from the disk ends early when `keys` has a key waiting (see
  // CallersFile::FreshReads).
  explicit RecordFinder(CallersFile& file, const KeyPoll* keys = nullptr)
      : file_(file), fresh_(file, this, keys) {}
  ~RecordFinder() override = default;
  RecordFinder(const RecordFinder&) = delete;
  RecordFinder& operator=(const RecordFinder&) = delete;

  // A text to look for, at most kMaxTexts of them, all before the first search. One that is
  // empty or longer than a record is never found.
  Text add(std::string_view text);

  struct Found {
    int32_t record = 0;
    bool holds = false;
  };
  // From record n (at least 1) down, at most one block: the highest record that holds one of
  // `wanted` (holds set), every record above it up to n holding none; or, holds clear, the
  // lowest record looked at, every record from n down to it holding none. Raises the failures
  // of reading at the record reader's line.
  Found next_at_or_below(int32_t n, TextSet wanted);

  // What a scan learned of records it passed over: for each text, the lowest of them that holds
  // it (record 0 when none does) and a copy of that record; and a copy of the record below that
  // one once the walk has passed it too (below_record is then record - 1, else 0), so that the
  // pair of a login record passed over needs no second read of its block.
  struct Noted {
    int32_t record = 0;
    int32_t below_record = 0;
    Record bytes;
    Record below;
  };
  class Notes {
   public:
    const Noted& operator[](Text text) const { return noted_[text.index_]; }
    // The highest record passed over, the first the walk passed, and a copy of it; 0 before any.
    int32_t top_record() const { return top_record_; }
    const Record& top() const { return top_; }

   private:
    friend class RecordFinder;
    std::array<Noted, kMaxTexts> noted_{};
    int32_t top_record_ = 0;
    Record top_;
  };
  // Notes in `notes`, for each text of `texts` that one of the records from `low` up to `high`
  // holds, the lowest of them; the others keep what they held. The records are the ones the
  // last next_at_or_below looked at (or passed), still in memory: a scan walking down calls
  // this for each stretch it passes over, so the notes end with the lowest record of the whole
  // walk, and no record is read twice. A record noted at the foot of one stretch gets the record
  // below it from the top of the next, when that stretch starts right below it; the top of the
  // first stretch is kept too.
  void note_lowest(int32_t low, int32_t high, TextSet texts, Notes& notes);

  // A text as the search and the marks look for it: where its probe stands, the text must stand
  // in full, starting at one of the places `fits` of its record. Its first 8 codes (fewer in a
  // shorter text, the rest of the word 0) as one word, to tell most places by one compare.
  struct Sought {
    const char* text = nullptr;
    size_t size = 0;
    uint64_t head = 0;
    uint64_t head_mask = 0;
    uint64_t fits = 0;
  };

 private:
  // Records `first` to `last` in memory, record `first` at `bytes`; reading stops before `end`.
  // Their marks, when a reader marked them (see CallersFile::Records).
  struct View {
    const char* bytes = nullptr;
    const uint64_t* marks = nullptr;
    unsigned marked = 0;
    int32_t first = 0;
    int32_t last = 0;
    const char* end = nullptr;
  };
  // The search of the blocks that the readers read.
  void prepare(const char* bytes, int32_t count) override;
  unsigned marking() const noexcept override { return marking_.load(std::memory_order_relaxed); }
  void mark(const char* bytes, int32_t count, unsigned texts, uint64_t* marks) const noexcept override;
  // The records from n down, as many as one block holds.
  View view_ending_at(int32_t n);
  // Picks the characters of each text that are rarest in `size` bytes at `bytes`.
  void choose_pairs(const char* bytes, size_t size);
  // The probes of the texts of `texts` that can be found, and which text each stands for.
  void pairs_of(TextSet texts, ProbeSet& set, std::array<uint8_t, kMaxTexts>& of) const;

  CallersFile& file_;
  std::array<std::string, kMaxTexts> texts_;
  // For each text, two characters of it that the search looks for, and where they stand in it;
  // with a third that must stand with them (the first again in a text shorter than three), which
  // leaves few places to compare in full where the two stand in many.
  std::array<Probe, kMaxTexts> pairs_{};
  // How each text that can be found is compared, made when it is added.
  std::array<Sought, kMaxTexts> sought_{};
  size_t size_ = 0;
  bool chosen_ = false;
  // What the readers mark the blocks for: the texts searched for so far, and while the scan
  // stops often (after a few records found in one block, until a block where few are) every
  // text: the marks of the others, the login record's marker among them, cost them a look at
  // a place in most records, which pays only where the passed records are few.
  void count_found();
  void mark_from_now();
  int32_t searched_ = 0;  // the block the records found were counted in
  int32_t found_ = 0;
  bool often_ = false;
  TextSet wanted_;
  std::atomic<unsigned> marking_{0};
  // Last: the readers, which look at the texts and the pairs, end before those go.
  CallersFile::FreshReads fresh_;
};

// The set of the texts of both.
constexpr RecordFinder::TextSet operator|(RecordFinder::TextSet a, RecordFinder::TextSet b) {
  return a.with(b);
}

}  // namespace callview
