// SPDX-License-Identifier: MIT
// SSE2: every x86-64, and 32-bit x86 that has it. Tiny cases are taken one
// at a time.

#include "simd/generic/needs.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>

namespace sse2 {
namespace {

bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

FOURTH_TARGET_REGION("sse2")

struct Isa {
  static constexpr bool kLineSpace = false;
  static constexpr bool kTakesBlocks = false;

  static uint64_t Newlines64(const char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (ptrdiff_t i = 0; i < 4; ++i) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      mask |= uint64_t{static_cast<uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
              << (16 * i);
    }
    return mask;
  }
};

#include "simd/generic/skip_newlines.h"
// After the newline skip, which it takes cases one at a time with.
#include "simd/generic/scan_cases.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = {
    Supported, SkipNewlines, ScanCases, nullptr, nullptr, nullptr,
    nullptr,   nullptr,      nullptr,   0,       nullptr, nullptr};

}  // namespace sse2
#endif  // FOURTH_SIMD_X86
