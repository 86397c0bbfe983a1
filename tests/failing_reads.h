#pragma once

#include <sys/types.h>

#include <functional>

namespace callview::testing {

// The tests that link this put their own pread in place of the library's, through which every
// read of the callers file goes. While a FailingReads lives, each read is first shown to its
// hook with its byte offset: a hook that returns an errno makes the read fail with it, 0 lets
// it through.
class FailingReads {
 public:
  using Hook = std::function<int(off_t offset)>;
  explicit FailingReads(Hook hook);
  // Every read fails with `error`.
  explicit FailingReads(int error);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;
};

// While a ColdCache lives, the page cache holds none of any file as far as a read can tell that
// must not wait for the disk (preadv2 with RWF_NOWAIT): it fails with EAGAIN.
class ColdCache {
 public:
  ColdCache();
  ~ColdCache();
  ColdCache(const ColdCache&) = delete;
  ColdCache& operator=(const ColdCache&) = delete;
};

}  // namespace callview::testing
