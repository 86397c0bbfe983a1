// Preloaded into the program by tests/ways_out_test.py: every allocation of a quarter megabyte
// or more fails, as under a small memory limit, so the first read block of the callers file
// cannot be had.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargest = (std::size_t{1} << 18) - 1;

void* allocate(std::size_t size, std::size_t alignment) {
  if (size > kLargest) throw std::bad_alloc();
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  std::free(block);
}
