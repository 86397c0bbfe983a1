#include "base/thread_budget.h"

#include <sched.h>

#include <algorithm>

namespace callview {

size_t thread_budget(ThreadWork work, int processors) {
  // A thread beside the program's own only takes turns with it on a single processor.
  if (processors < 2) return 0;
  switch (work) {
    case ThreadWork::kScanReads:
      // One fewer than the processors, up to four.
      return static_cast<size_t>(std::min(processors - 1, 4));
    case ThreadWork::kRows:
      // One for every two processors beside the listing's own (the readers take the others),
      // up to three.
      return static_cast<size_t>(std::clamp((processors - 1) / 2, 1, 3));
  }
  return 0;
}

size_t thread_budget(ThreadWork work) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return thread_budget(work, processors);
}

}  // namespace callview
