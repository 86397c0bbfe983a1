// Preloaded into the program by tests/e2e/ways_out_test.py: the first read of the log made on a
// thread beside the program's own (a reader of the blocks ahead of a scan) faults, with the
// signal that CALLVIEW_TEST_FAULT names (SEGV, BUS, FPE or ILL), as a bad load or a bad
// instruction on such a thread would. Reads on the program's own thread go through. The program
// is told that it may run on many processors, so that it has readers on any machine.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A fault of the kind named, caused by this thread itself.
void fault(const char* kind) {
  if (std::strcmp(kind, "SEGV") == 0) {
    // A store to a page that may not be touched.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
  } else if (std::strcmp(kind, "BUS") == 0) {
    // A load from a mapped page past the end of its file.
    std::FILE* empty = std::tmpfile();
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0);
    [[maybe_unused]] const char byte = *static_cast<volatile char*>(page);
  } else if (std::strcmp(kind, "FPE") == 0) {
    // An integer division by zero (neither known here, so that the division is made).
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;  // NOLINT(clang-analyzer-core.DivideZero): the fault
    (void)quotient;
  } else if (std::strcmp(kind, "ILL") == 0) {
    __builtin_trap();
  }
  // Whatever the fault did not end ends here, as no fault would.
  std::_Exit(99);
}

void fault_beside_main() {
  if (::gettid() == ::getpid()) return;
  const char* kind = std::getenv("CALLVIEW_TEST_FAULT");
  fault(kind != nullptr ? kind : "SEGV");
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): our own names
extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  fault_beside_main();
  return real(fd, buf, count, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): our own names
extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  fault_beside_main();
  return real(fd, buf, count, offset);
}

// As many processors as the thread budget wants for every thread it has.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): our own names
extern "C" int sched_getaffinity(pid_t /*pid*/, size_t size, cpu_set_t* mask) {
  constexpr int kProcessors = 16;
  CPU_ZERO_S(size, mask);
  for (int cpu = 0; cpu < kProcessors; ++cpu) CPU_SET_S(cpu, size, mask);
  return 0;
}
