// The fortified inline pread of the hardened builds would stand in the way of the definition
// below.
#undef _FORTIFY_SOURCE
#include "tests/failing_reads.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace callview::testing {
namespace {
std::mutex g_mutex;
FailingReads::Hook g_hook;
std::atomic<bool> g_cold{false};

bool cold() { return g_cold.load(); }

// 0, or the errno with which a read at `offset` fails.
int failure_of(off_t offset) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_hook ? g_hook(offset) : 0;
}
}  // namespace

FailingReads::FailingReads(Hook hook) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

FailingReads::FailingReads(int error) : FailingReads(Hook([error](off_t /*offset*/) { return error; })) {}

FailingReads::~FailingReads() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = nullptr;
}

ColdCache::ColdCache() { g_cold = true; }
ColdCache::~ColdCache() { g_cold = false; }

}  // namespace callview::testing

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): our own names
extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  if (const int err = callview::testing::failure_of(offset); err != 0) {
    errno = err;
    return -1;
  }
  return real(fd, buf, count, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): our own names
extern "C" ssize_t preadv2(int fd, const iovec* iov, int count, off_t offset, int flags) {
  using Preadv2 = ssize_t (*)(int, const iovec*, int, off_t, int);
  static const auto real = reinterpret_cast<Preadv2>(dlsym(RTLD_NEXT, "preadv2"));
  if ((flags & RWF_NOWAIT) != 0 && callview::testing::cold()) {
    errno = EAGAIN;
    return -1;
  }
  return real(fd, iov, count, offset, flags);
}
