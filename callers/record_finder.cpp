#include "callers/record_finder.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csetjmp>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "callers/record_reader.h"

namespace callview {

namespace {

using Pair = RecordFinder::Pair;

// Records in one mapped window: 2 MiB, so that the pages of a window that the search has touched
// stay a small part of the program's memory however long the file is.
constexpr int32_t kWindowRecords = 32768;
// Bytes counted to tell the rare characters from the common ones.
constexpr size_t kSampleBytes = size_t{256} * 1024;

// Whether the two characters of `pair` stand from place p on, reading nothing at or past `end`.
inline bool pair_at(const Pair& pair, const char* p, const char* end) {
  const std::ptrdiff_t room = end - p;
  return pair.first_at < room && pair.second_at < room &&
         static_cast<uint8_t>(p[pair.first_at]) == pair.first &&
         static_cast<uint8_t>(p[pair.second_at]) == pair.second;
}

// 32 characters at once; the compiler turns the operations into vector instructions. Vectors
// stay inside the function below: passed between functions they would change the calling
// convention between the two builds of it.
using Lanes = uint8_t __attribute__((vector_size(32)));
using Mask = int8_t __attribute__((vector_size(32)));

// The highest place in [lo, hi) from which the two characters of one of the pairs stand, or
// nullptr. Looks at 64 places a turn, from the top down; reads nothing at or past `end`.
template <size_t kPairs>
__attribute__((always_inline)) inline const char* last_place_of(const Pair* pairs, const char* lo,
                                                                const char* hi, const char* end) {
  const char* p = hi;
  while (p - lo >= 64) {
    p -= 64;
    if (end - p < 128) {
      // Near the end of what may be read: one place at a time.
      for (int i = 63; i >= 0; --i) {
        for (size_t k = 0; k < kPairs; ++k) {
          if (pair_at(pairs[k], p + i, end)) return p + i;
        }
      }
      continue;
    }
    Mask low{};
    Mask high{};
    for (size_t k = 0; k < kPairs; ++k) {
      const Pair& pair = pairs[k];
      Lanes a;
      Lanes b;
      Lanes c;
      Lanes d;
      std::memcpy(&a, p + pair.first_at, sizeof a);
      std::memcpy(&b, p + pair.second_at, sizeof b);
      std::memcpy(&c, p + 32 + pair.first_at, sizeof c);
      std::memcpy(&d, p + 32 + pair.second_at, sizeof d);
      low |= (a == pair.first) & (b == pair.second);
      high |= (c == pair.first) & (d == pair.second);
    }
    uint64_t words[8];
    std::memcpy(words, &low, sizeof low);
    std::memcpy(words + 4, &high, sizeof high);
    if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) == 0)
      continue;
    for (int w = 7; w >= 0; --w) {
      if (words[w] != 0) return p + std::ptrdiff_t{w} * 8 + (63 - __builtin_clzll(words[w])) / 8;
    }
  }
  while (p > lo) {
    --p;
    for (size_t k = 0; k < kPairs; ++k) {
      if (pair_at(pairs[k], p, end)) return p;
    }
  }
  return nullptr;
}

// Written once and built twice: for every x86-64 and for processors with AVX2, chosen when the
// program runs.
__attribute__((always_inline)) inline const char* last_place(const Pair* pairs, size_t size, const char* lo,
                                                             const char* hi, const char* end) {
  switch (size) {
    case 1:
      return last_place_of<1>(pairs, lo, hi, end);
    case 2:
      return last_place_of<2>(pairs, lo, hi, end);
    case 3:
      return last_place_of<3>(pairs, lo, hi, end);
    default:
      return last_place_of<4>(pairs, lo, hi, end);
  }
}

using PlaceFunction = const char* (*)(const Pair*, size_t, const char*, const char*, const char*);

const char* last_place_portable(const Pair* pairs, size_t size, const char* lo, const char* hi,
                                const char* end) {
  return last_place(pairs, size, lo, hi, end);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* last_place_avx2(const Pair* pairs, size_t size, const char* lo,
                                                            const char* hi, const char* end) {
  return last_place(pairs, size, lo, hi, end);
}

PlaceFunction best_place() { return __builtin_cpu_supports("avx2") ? last_place_avx2 : last_place_portable; }
#else
PlaceFunction best_place() { return last_place_portable; }
#endif

bool findable(std::string_view text) {
  return !text.empty() && text.size() <= static_cast<size_t>(kRecordLength);
}

// A file that shrinks under a mapped window turns the next look at the pages past its new end
// into SIGBUS. The search in a window runs with a way back out of it: the handler, which can
// reach nothing but a variable of its own, jumps back to the search of this thread.
thread_local sigjmp_buf* t_bus_recovery = nullptr;
// The handler that was there before the finders' one: a SIGBUS that is not a search's goes to it
// (the terminal's gives the screen back before the program dies of the signal).
struct sigaction bus_action_before {};

void on_bus_error(int signo, siginfo_t* info, void* context) {
  // Only a fault of the kernel's (a positive code) is a shrunk file; a SIGBUS sent by kill is not.
  if (t_bus_recovery != nullptr && info != nullptr && info->si_code > 0) siglongjmp(*t_bus_recovery, 1);
  const struct sigaction& before = bus_action_before;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signo, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(signo);
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

// Runs `look` over a mapped window; false when the file shrank under it on the way.
template <class Look>
bool guarded(Look&& look) {
  sigjmp_buf recovery;
  if (sigsetjmp(recovery, 0) != 0) {
    t_bus_recovery = nullptr;
    return false;
  }
  t_bus_recovery = &recovery;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  look();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_bus_recovery = nullptr;
  return true;
}

}  // namespace

RecordFinder::RecordFinder(CallersFile& file, std::initializer_list<std::string_view> texts) : file_(file) {
  for (std::string_view text : texts) {
    if (size_ == kMaxTexts) break;
    texts_[size_++].assign(text);
  }
  file_.forget_blocks();
  if (size_ != 0) {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // Not blocked while it runs: the jump out of it leaves the signal mask as it was.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &old_bus_action_) != 0) {
      map_failed_ = true;
    } else if (old_bus_action_.sa_sigaction != on_bus_error) {
      bus_action_before = old_bus_action_;
    }
  }
}

RecordFinder::~RecordFinder() {
  unmap();
  if (size_ != 0 && !map_failed_) sigaction(SIGBUS, &old_bus_action_, nullptr);
  file_.forget_blocks();
}

void RecordFinder::unmap() {
  if (window_ != nullptr) ::munmap(window_, window_length_);
  window_ = nullptr;
  window_length_ = 0;
  window_first_ = 0;
  window_last_ = 0;
}

void RecordFinder::choose_pairs(const char* bytes, size_t size) {
  chosen_ = true;
  std::array<uint32_t, 256> seen{};
  for (size_t i = 0; i < size; ++i) ++seen[static_cast<uint8_t>(bytes[i])];
  for (size_t t = 0; t < size_; ++t) {
    const std::string& text = texts_[t];
    if (!findable(text)) continue;
    const auto count = [&](size_t i) { return seen[static_cast<uint8_t>(text[i])]; };
    size_t first = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (count(i) < count(first)) first = i;
    }
    size_t second = first;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != text[first] && (second == first || count(i) < count(second))) second = i;
    }
    if (second == first && text.size() > 1) second = first == 0 ? text.size() - 1 : 0;
    pairs_[t] = Pair{static_cast<uint8_t>(text[first]), static_cast<uint8_t>(text[second]),
                     static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  }
}

RecordFinder::View RecordFinder::view_ending_at(int32_t n) {
  if (window_ != nullptr && n >= window_first_ && n <= window_last_) {
    return {window_, window_first_, window_last_, window_ + window_length_, true};
  }
  unmap();
  struct stat st {};
  // Only whole records that the file holds now are mapped; the rest is read from the file.
  if (!map_failed_ && ::fstat(file_.descriptor(), &st) == 0 && int64_t{n} * kRecordLength <= st.st_size) {
    static const int32_t kPageRecords =
        static_cast<int32_t>(std::max(::sysconf(_SC_PAGESIZE), 64L) / kRecordLength);
    int32_t first = n > kWindowRecords ? n - kWindowRecords + 1 : 1;
    first -= (first - 1) % kPageRecords;
    const size_t length = static_cast<size_t>(n - first + 1) * kRecordLength;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file_.descriptor(),
                          static_cast<off_t>(first - 1) * kRecordLength);
    if (mapped != MAP_FAILED) {
      window_ = static_cast<char*>(mapped);
      window_length_ = length;
      window_first_ = first;
      window_last_ = n;
      return {window_, first, n, window_ + length, true};
    }
    map_failed_ = true;
  }
  const CallersFile::Records records = file_.records_ending_at(n, kRecordReaderLine);
  return {
      records.bytes, records.first, n,
      records.bytes + static_cast<size_t>(n - records.first + 1) * kRecordLength + CallersFile::kBlockSlack,
      false};
}

RecordFinder::Found RecordFinder::search(int32_t n, int32_t floor, Texts wanted) {
  static const PlaceFunction kLastPlace = best_place();
  View view = view_ending_at(n);
  if (!chosen_) {
    const size_t size = static_cast<size_t>(n - view.first + 1) * kRecordLength;
    const size_t sample = std::min(size, kSampleBytes);
    bool counted = true;
    const char* top = view.bytes + (size - sample);
    if (view.mapped) {
      counted = guarded([&] { choose_pairs(top, sample); });
    } else {
      choose_pairs(top, sample);
    }
    if (!counted) choose_pairs(nullptr, 0);
  }
  std::array<Pair, kMaxTexts> pairs{};
  std::array<size_t, kMaxTexts> of{};
  size_t count = 0;
  for (size_t t = 0; t < size_; ++t) {
    if ((wanted & (1U << t)) == 0 || !findable(texts_[t])) continue;
    pairs[count] = pairs_[t];
    of[count++] = t;
  }
  for (;;) {
    const int32_t low = std::max(view.first, floor);
    if (count == 0) return {low, false};
    Found found{low, false};
    const auto look = [&] {
      const char* lo = view.bytes + static_cast<size_t>(low - view.first) * kRecordLength;
      const char* hi = view.bytes + static_cast<size_t>(n - view.first + 1) * kRecordLength;
      for (;;) {
        const char* place = kLastPlace(pairs.data(), count, lo, hi, view.end);
        if (place == nullptr) return;
        const auto offset = static_cast<size_t>(place - view.bytes);
        const size_t column = offset % kRecordLength;
        for (size_t i = 0; i < count; ++i) {
          const std::string& text = texts_[of[i]];
          if (column + text.size() <= static_cast<size_t>(kRecordLength) &&
              std::memcmp(place, text.data(), text.size()) == 0) {
            found = {view.first + static_cast<int32_t>(offset / kRecordLength), true};
            return;
          }
        }
        hi = place;
      }
    };
    if (!view.mapped) {
      look();
      return found;
    }
    if (guarded(look)) return found;
    // The file shrank under the window: the records come from the file as it is now.
    unmap();
    const CallersFile::Records records = file_.records_ending_at(n, kRecordReaderLine);
    view = {
        records.bytes, records.first, n,
        records.bytes + static_cast<size_t>(n - records.first + 1) * kRecordLength + CallersFile::kBlockSlack,
        false};
  }
}

int32_t RecordFinder::lowest_holding(size_t t, int32_t low, int32_t high) {
  if (t >= size_ || !findable(texts_[t])) return 0;
  const auto one = static_cast<Texts>(1U << t);
  // Stretches from `low` up, growing as long as they hold none, each searched from its top down.
  int32_t from = std::max(low, 1);
  int32_t stretch = 64;
  while (from <= high) {
    const auto top = static_cast<int32_t>(std::min<int64_t>(high, int64_t{from} + stretch - 1));
    int32_t lowest = 0;
    for (int32_t n = top; n >= from;) {
      const Found found = search(n, from, one);
      if (found.holds) lowest = found.record;
      n = found.record - 1;
    }
    if (lowest != 0) return lowest;
    if (top == high) return 0;
    from = top + 1;
    stretch = std::min(stretch * 2, kWindowRecords);
  }
  return 0;
}

}  // namespace callview
