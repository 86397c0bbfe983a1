// The byte tests for processors with AVX2: this file alone is compiled for them, and is run only
// where code_masks.cpp finds the processor has it.
#include "base/code_mask_kernels.h"
#include "base/code_masks.h"

namespace callview {

namespace {
constexpr CodeMaskBuild kAvx2 = mask_kernels::build_of<mask_kernels::Avx2>("avx2");
}  // namespace

const CodeMaskBuild& avx2_build();
const CodeMaskBuild& avx2_build() { return kAvx2; }

}  // namespace callview
