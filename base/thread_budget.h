#pragma once

#include <cstddef>

namespace callview {

// How many threads the program puts beside its own, for each kind of work that has them: the
// one place that knows the processor count. The counts come from bench/threads.py, which
// measures every listing at 1, 2 and every processor (bench/README.md has its figures).
enum class ThreadWork {
  kScanReads,  // the readers of the blocks ahead of a scan (callers/block_readers.h)
  kRows,       // the workers that make the rows of a data report (reports/data_report.h)
};

// The threads for `work` when the process may run on `processors` processors.
size_t thread_budget(ThreadWork work, int processors);
// The same on the processors this process may run on now.
size_t thread_budget(ThreadWork work);

}  // namespace callview
