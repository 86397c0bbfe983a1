/*
 * Instantiates the shared byte tests for every processor and hands out that table or the AVX2 one.
 */
#include "base/code_masks.h"

#include "base/code_mask_kernels.h"

namespace callview {

namespace {
constexpr CodeMaskBuild kPortable = mask_kernels::build_of<mask_kernels::Portable>("portable");
}  // namespace

#if CALLVIEW_CODE_MASKS_AVX2
// In code_masks_avx2.cpp, which is compiled for AVX2.
const CodeMaskBuild& avx2_build();
#endif

const CodeMaskBuild& portable_code_masks() { return kPortable; }

const CodeMaskBuild* avx2_code_masks() {
#if CALLVIEW_CODE_MASKS_AVX2
  // Asked at run time, since AVX2 instructions fault on a processor without them.
  if (__builtin_cpu_supports("avx2")) return &avx2_build();
#endif
  return nullptr;
}

}  // namespace callview
