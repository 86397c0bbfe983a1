#pragma once

#include <cstddef>

namespace callview {

// How many threads the program puts beside its own, for each kind of work that has them: the
// one place that knows the processor count. The counts come from bench/threads.py, which
// measures the listings at 1, 2 and every processor (bench/README.md has its figures). The
// readers and the row workers of one data report, with the listing's own thread, take no more
// processors than there are.
struct ThreadBudget {
  size_t scan_readers = 0;  // the readers of the blocks ahead of a scan (callers/block_readers.h)
  // The workers that make the rows of a data report (reports/data_report.h), or count the records
  // for the figures of the log (reports/stats.h): the same listing's records in the same batches.
  size_t row_workers = 0;
  // Whether the readers of a scan whose log is mostly not in the page cache also mark the blocks
  // they read for the scan's search (see CallersFile::BlockSearch); when not, the scan's own
  // thread searches them.
  bool disk_marks = true;
};

// The kinds of work that the budget tells apart, each measured on its own.
enum class ThreadedWork {
  // A listing that finds what it lists among the records by its kind alone (list all, all
  // uploads, all downloads, killed messages), and the interactive program.
  kListing,
  // A listing of what matches a search text: its rows are few, and the listing's own thread
  // writes them sooner than it could hand them out. Read from the disk, the disk sets its pace:
  // readers, several reads at once, bring the blocks in sooner than the listing's thread alone,
  // which waits on each of its reads before it searches; but their marks, which look at every
  // text in every block, would only add CPU time, so the listing's thread, which would wait on
  // the disk anyway, searches the blocks itself.
  kSearch,
  // The call summary: it reads every record in turn, with the one below it, and its own thread
  // sets the pace. Readers ahead of it take the copies off that thread, and from the disk they
  // let it work while the next blocks come; row workers cost it more in handing out its rows,
  // one per call, than they save.
  kCallSummary,
};

// The budget for `work` when the process may run on `processors` processors.
ThreadBudget thread_budget(int processors, ThreadedWork work = ThreadedWork::kListing);
// The same on the processors this process may run on now.
ThreadBudget thread_budget(ThreadedWork work = ThreadedWork::kListing);

}  // namespace callview
