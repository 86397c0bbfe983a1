#include "base/code_masks.h"

#include <cstring>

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
  if (__builtin_cpu_supports("avx2")) return &avx2_build();
#endif
  return nullptr;
}

const CodeMaskBuild& code_masks() {
  static const CodeMaskBuild* const chosen = [] {
    const CodeMaskBuild* avx2 = avx2_code_masks();
    return avx2 != nullptr ? avx2 : &kPortable;
  }();
  return *chosen;
}

int text_position_in(const CodeMaskBuild& build, const char* codes, size_t blocks, std::string_view what) {
  const size_t length = what.size();
  const size_t size = blocks * 64;
  if (length == 0 || length > size) return 0;
  // Starts where the first and the last code of `what` both stand, and from which it fits.
  MaskQuery query;
  query.codes[0] = what.front();
  query.codes[1] = what.back();
  query.count = 2;
  unsigned __int128 firsts = 0;
  unsigned __int128 lasts = 0;
  for (size_t block = 0; block < blocks; ++block) {
    const CodeMasks masks = build.look(codes + (64 * block), query);
    firsts |= static_cast<unsigned __int128>(masks.codes[0]) << (64 * block);
    lasts |= static_cast<unsigned __int128>(masks.codes[1]) << (64 * block);
  }
  const size_t places = size - length + 1;
  const unsigned __int128 fits =
      places == 128 ? ~static_cast<unsigned __int128>(0) : (static_cast<unsigned __int128>(1) << places) - 1;
  for (unsigned __int128 starts = firsts & (lasts >> (length - 1)) & fits; starts != 0;
       starts &= starts - 1) {
    const auto low = static_cast<uint64_t>(starts);
    const size_t at = low != 0
                          ? static_cast<size_t>(__builtin_ctzll(low))
                          : 64 + static_cast<size_t>(__builtin_ctzll(static_cast<uint64_t>(starts >> 64)));
    if (length <= 2 || std::memcmp(codes + at + 1, what.data() + 1, length - 2) == 0)
      return static_cast<int>(at) + 1;
  }
  return 0;
}

}  // namespace callview
