// SPDX-License-Identifier: MIT
// SSSE3 with POPCNT: 16 bytes at a time. Runs of tiny cases go by byte space
// and line space as with AVX2, with its byte shuffle
// (generic/shuffle_blocks.h, generic/shuffle_lines.h), a quarter of a block
// or window at a time.

#include "simd/generic/needs.h"
#include "simd/pack_shuffles.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>

namespace ssse3 {
namespace {

bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

FOURTH_TARGET_REGION("ssse3,popcnt")

#include "simd/generic/x86_packing.h"

struct Vec : X86Packing {
  using Reg = __m128i;
  static constexpr ptrdiff_t kBytes = 16;

  static Reg Load(const void* p) {
    return _mm_loadu_si128(static_cast<const Reg*>(p));
  }
  static void Store(void* p, Reg bytes) {
    _mm_store_si128(static_cast<Reg*>(p), bytes);
  }
  static Reg Splat(uint8_t byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
  }
  static Reg Lanes(const uint8_t* lane) { return Load(lane); }
  static Reg Add(Reg a, Reg b) { return _mm_add_epi8(a, b); }
  static Reg Sub(Reg a, Reg b) { return _mm_sub_epi8(a, b); }
  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
  static Reg Equal(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg Greater(Reg a, Reg b) { return _mm_cmpgt_epi8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static Reg AtMost(Reg a, Reg b) {
    return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a);
  }
  static Reg Shuffle(Reg table, Reg index) {
    return _mm_shuffle_epi8(table, index);
  }
  template <int kShift>
  static Reg Concat(Reg low, Reg high) {
    return _mm_alignr_epi8(high, low, kShift);
  }
  static Reg SumEights(Reg bytes) {
    return _mm_sad_epu8(bytes, _mm_setzero_si128());
  }
  static Reg AddEights(Reg a, Reg b) { return _mm_add_epi64(a, b); }
  static uint32_t LowSum(Reg sums) {
    // Reading 64 bits out of a vector needs x86-64; 32-bit x86 runs this
    // too.
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
  }
  static uint32_t Movemask(Reg marks) {
    return static_cast<uint16_t>(_mm_movemask_epi8(marks));
  }
  static bool Any(Reg marks) { return _mm_movemask_epi8(marks) != 0; }
  using Bits64 = MovemaskBits64<Vec>;

  // For byte space (generic/shuffle_blocks.h), with one lane.
  static Reg SplatEight(uint64_t bytes) {
    return _mm_set1_epi64x(static_cast<long long>(bytes));
  }
  template <int kShift>
  static Reg UpInEights(Reg a) {
    return _mm_slli_epi64(a, 8 * kShift);
  }
  static Reg LanesBefore(Reg /*a*/) { return _mm_setzero_si128(); }
  static Reg LastLane(Reg a) { return a; }
};

#include "simd/generic/shuffle_lines.h"
// After line space, which byte space builds on.
#include "simd/generic/shuffle_blocks.h"

using Isa = ShuffleBlocks;

#include "simd/generic/skip_newlines.h"
// After the newline skip, which it takes cases one at a time with.
#include "simd/generic/scan_cases.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = LineSpaceKernels<Isa>(
    Supported, SkipNewlines, ScanCases, CheckBlockOwing<Isa>);

}  // namespace ssse3
#endif  // FOURTH_SIMD_X86
