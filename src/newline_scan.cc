// SPDX-License-Identifier: MIT
#include "newline_scan.h"

#include "newline_mask.h"

namespace {

// Each implementation is SkipNewlinesWith compiled whole for its
// instruction set.
const char* SkipNewlinesPlain(const char* begin, const char* end,
                              uint64_t count, uint64_t* found) {
  return SkipNewlinesWith<PlainMask>(begin, end, count, found);
}

#if defined(FOURTH_SIMD_X86)
// flatten inlines SkipNewlinesWith and Sse2Mask::Newlines64 here, so the whole loop is compiled
// for SSE2.
__attribute__((target("sse2"), flatten)) const char* SkipNewlinesSse2(
    const char* begin, const char* end, uint64_t count, uint64_t* found) {
  return SkipNewlinesWith<Sse2Mask>(begin, end, count, found);
}

// popcnt is in the target so __builtin_popcountll in the loop can be one instruction; CanRun
// checks popcnt for this level.
__attribute__((target("avx2,popcnt"), flatten)) const char* SkipNewlinesAvx2(
    const char* begin, const char* end, uint64_t count, uint64_t* found) {
  return SkipNewlinesWith<Avx2Mask>(begin, end, count, found);
}

__attribute__((target("avx512f,avx512bw,popcnt"), flatten)) const char*
SkipNewlinesAvx512(const char* begin, const char* end, uint64_t count,
                   uint64_t* found) {
  return SkipNewlinesWith<Avx512Mask>(begin, end, count, found);
}
#endif

#if defined(FOURTH_SIMD_NEON)
// No target attribute here: CanRun treats NEON as always runnable in builds that compile this
// kernel.
__attribute__((flatten)) const char* SkipNewlinesNeon(const char* begin,
                                                      const char* end,
                                                      uint64_t count,
                                                      uint64_t* found) {
  return SkipNewlinesWith<NeonMask>(begin, end, count, found);
}
#endif

}  // namespace

// Maps a level to the kernel compiled for it; kPlain and levels not built for this architecture
// fall to the default.
SkipNewlinesFunction SkipNewlinesFor(SimdLevel level) {
  switch (level) {
#if defined(FOURTH_SIMD_X86)
    case SimdLevel::kSse2:
      return SkipNewlinesSse2;
    case SimdLevel::kAvx2:
      return SkipNewlinesAvx2;
    case SimdLevel::kAvx512:
    // The scan needs only AVX-512F and AVX-512BW, so the VBMI2 level shares this kernel.
    case SimdLevel::kAvx512Vbmi2:
      return SkipNewlinesAvx512;
#endif
#if defined(FOURTH_SIMD_NEON)
    case SimdLevel::kNeon:
      return SkipNewlinesNeon;
#endif
    default:
      return SkipNewlinesPlain;
  }
}

const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found) {
  // Reads the active level on every call, so a later UseSimdLevel takes effect at the next skip.
  return SkipNewlinesFor(ActiveSimdLevel())(begin, end, count, found);
}
