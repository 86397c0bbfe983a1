#include "base/thread_budget.h"

#include <sched.h>

#include <algorithm>

namespace callview {

namespace {

// Below this many processors no thread beside the program's own paid for itself: the listings
// spent more CPU time for no time saved, or were slower (bench/README.md, "The thread budget").
constexpr int kFewestProcessors = 8;
// At most this many of each: the readers set the pace of a scan, the row workers keep up with
// the listing's thread. A search's readers, which mark every text it looks for while it stops
// often, gain from two more; the other listings do not.
constexpr int kMostReaders = 4;
constexpr int kMostSearchReaders = 6;
constexpr int kMostRowWorkers = 3;

}  // namespace

ThreadBudget thread_budget(int processors, ThreadedWork work) {
  if (processors < kFewestProcessors) return {};
  ThreadBudget budget;
  const int most_readers = work == ThreadedWork::kSearch ? kMostSearchReaders : kMostReaders;
  budget.scan_readers = static_cast<size_t>(std::min(processors / 2, most_readers));
  // The same readers from the disk; row workers only for the listings of records by kind, and
  // the searches' readers do not mark what they read from the disk (the kinds say why).
  switch (work) {
    case ThreadedWork::kListing:
      budget.row_workers = static_cast<size_t>(std::min((processors - 1) / 2, kMostRowWorkers));
      break;
    case ThreadedWork::kSearch:
      budget.disk_marks = false;
      break;
    case ThreadedWork::kCallSummary:
      break;
  }
  return budget;
}

ThreadBudget thread_budget(ThreadedWork work) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return thread_budget(processors, work);
}

}  // namespace callview
