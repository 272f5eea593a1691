// SPDX-License-Identifier: MIT
// AVX2: 32 bytes at a time. Runs of tiny cases go by byte space where counts
// read in place and long cases break them up (generic/shuffle_blocks.h), and
// by line space, with the byte shuffle of each 16-byte lane
// (generic/shuffle_lines.h).

#include "simd/generic/needs.h"
#include "simd/pack_shuffles.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>

namespace avx2 {
namespace {

bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

FOURTH_TARGET_REGION("avx2,popcnt")

#include "simd/generic/x86_packing.h"

struct Vec : X86Packing {
  using Reg = __m256i;
  static constexpr ptrdiff_t kBytes = 32;

  static Reg Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const Reg*>(p));
  }
  static void Store(void* p, Reg bytes) {
    _mm256_store_si256(static_cast<Reg*>(p), bytes);
  }
  static Reg Splat(uint8_t byte) {
    // Broadcast from 32 bits: GCC 12 builds _mm256_set1_epi8 of a constant
    // in three instructions (a move, a move to a vector and a byte
    // broadcast) and does so again wherever registers run short, as in the
    // coding of a block, where this loads it from memory in one.
    return _mm256_broadcastd_epi32(
        _mm_cvtsi32_si128(static_cast<int>(byte * 0x01010101u)));
  }
  static Reg Lanes(const uint8_t* lane) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane)));
  }
  static Reg Add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  static Reg Sub(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
  static Reg Equal(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg Greater(Reg a, Reg b) { return _mm256_cmpgt_epi8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) {
    return _mm256_blendv_epi8(b, a, mask);
  }
  static Reg AtMost(Reg a, Reg b) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a);
  }
  static Reg Shuffle(Reg table, Reg index) {
    return _mm256_shuffle_epi8(table, index);
  }
  template <int kShift>
  static Reg Concat(Reg low, Reg high) {
    // The byte shift works within 16-byte lanes: each lane is shifted along
    // with the lane that follows it, `low`'s high lane then `high`'s low.
    const Reg middle = _mm256_permute2x128_si256(low, high, 0x21);
    if constexpr (kShift < 16) {
      return _mm256_alignr_epi8(middle, low, kShift);
    } else {
      return _mm256_alignr_epi8(high, middle, kShift - 16);
    }
  }
  static Reg SumEights(Reg bytes) {
    return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  }
  static Reg AddEights(Reg a, Reg b) { return _mm256_add_epi64(a, b); }
  static uint32_t LowSum(Reg sums) {
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                      _mm256_extracti128_si256(sums, 1));
    // Reading 64 bits out of a vector needs x86-64; 32-bit x86 runs this
    // too.
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum))));
  }
  static uint32_t Movemask(Reg marks) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(marks));
  }
  static bool Any(Reg marks) { return _mm256_movemask_epi8(marks) != 0; }
  using Bits64 = MovemaskBits64<Vec>;

  // For byte space (generic/shuffle_blocks.h).
  static Reg SplatEight(uint64_t bytes) {
    return _mm256_set1_epi64x(static_cast<long long>(bytes));
  }
  template <int kShift>
  static Reg UpInEights(Reg a) {
    return _mm256_slli_epi64(a, 8 * kShift);
  }
  static Reg LanesBefore(Reg a) {
    // The low lane moved up, zeros below it.
    return _mm256_permute2x128_si256(a, a, 0x08);
  }
  static Reg LastLane(Reg a) { return _mm256_permute2x128_si256(a, a, 0x11); }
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

}  // namespace avx2
#endif  // FOURTH_SIMD_X86
