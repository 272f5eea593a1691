// SPDX-License-Identifier: MIT
// AVX2: 32 bytes at a time. Runs of tiny cases go by line space, packing
// codes 8 at a time through a table and following steps with a byte
// shuffle within each 16 lines, which reaches 16 lines on.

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

struct Isa {
  static constexpr bool kLineSpace = true;
  // The codes looked up by one shuffle: counts 0 to 15.
  static constexpr int32_t kMaxCount = 15;
  static constexpr uint8_t kMaxStep =
      line_space::CodeForCount(kMaxCount) & line_space::kStepBits;
  static constexpr uint64_t kMinLinesPerBlock = 4;

  static uint64_t Newlines64(const char* p) {
    const __m256i newline = _mm256_set1_epi8('\n');
    const uint64_t low = Bits(_mm256_cmpeq_epi8(Load(p), newline));
    const uint64_t high = Bits(_mm256_cmpeq_epi8(Load(p + 32), newline));
    return low | high << 32;
  }

  static uint64_t CodeLines(const char* p, uint64_t starts, uint8_t* out) {
    alignas(32) uint8_t codes[64];
    for (ptrdiff_t half = 0; half < 2; ++half)
      _mm256_store_si256(reinterpret_cast<__m256i*>(codes + 32 * half),
                         CodeBytes(p + 32 * half));
    uint8_t* next = out;
    for (ptrdiff_t group = 0; group < 8; ++group) {
      const unsigned mask = starts >> (8 * group) & 0xff;
      const __m128i bytes =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + 8 * group));
      const __m128i shuffle = _mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(&kPackShuffles[mask]));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(next),
                       _mm_shuffle_epi8(bytes, shuffle));
      next += __builtin_popcount(mask);
    }
    return static_cast<uint64_t>(next - out);
  }

  static line_space::WindowMarks MarkWindow(const uint8_t* codes) {
    const __m256i zero = _mm256_setzero_si256();
    // Each line's place within its 16.
    const __m256i place = _mm256_setr_epi8(
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    line_space::WindowMarks marks{};
    __m256i sums = zero;
    for (ptrdiff_t half = 0; half < 2; ++half) {
      const uint8_t* at = codes + 32 * half;
      const __m256i here = Load(at);
      // Each 16 lines with the 16 after them: their successors lie there.
      const __m256i ahead = Load(at + 16);
      const __m256i steps =
          _mm256_and_si256(here, _mm256_set1_epi8(line_space::kStepBits));
      const __m256i index = _mm256_add_epi8(place, steps);
      const __m256i successor = _mm256_blendv_epi8(
          _mm256_shuffle_epi8(here, index), _mm256_shuffle_epi8(ahead, index),
          _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));
      const __m256i not_count = _mm256_cmpeq_epi8(here, zero);
      const __m256i broken =
          _mm256_andnot_si256(not_count, _mm256_cmpeq_epi8(successor, zero));
      const auto shift = 32 * half;
      marks.count_like |= uint64_t{~Bits(not_count)} << shift;
      marks.negatives |=
          uint64_t{Bits(_mm256_cmpeq_epi8(
              here, _mm256_set1_epi8(line_space::kNegativeCount)))}
          << shift;
      marks.broken |= uint64_t{Bits(broken)} << shift;
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(steps, zero));
    }
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                      _mm256_extracti128_si256(sums, 1));
    // A sum of 64 steps, at most 64 * 63, in the low 32 bits (reading 64
    // bits out of a vector needs x86-64; 32-bit x86 runs this too).
    marks.step_sum = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum))));
    return marks;
  }

 private:
  static __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }

  static uint32_t Bits(__m256i marks) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(marks));
  }

  // The code of the line that would start at each of the 32 bytes at `p`.
  static __m256i CodeBytes(const char* p) {
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i b0 = Load(p);
    const __m256i b1 = Load(p + 1);
    const __m256i b2 = Load(p + 2);
    const __m256i b3 = Load(p + 3);
    const __m256i d0 = _mm256_sub_epi8(b0, zero_digit);
    const __m256i d1 = _mm256_sub_epi8(b1, zero_digit);
    const __m256i digit0 = IsAtMost(d0, 9);
    const __m256i digit1 = IsAtMost(d1, 9);
    const __m256i digit2 = IsAtMost(_mm256_sub_epi8(b2, zero_digit), 9);
    const __m256i digit3 = IsAtMost(_mm256_sub_epi8(b3, zero_digit), 9);
    // A count of one digit or two, looked up in the code table where it is
    // small enough.
    const __m256i one_digit = _mm256_andnot_si256(digit1, digit0);
    const __m256i two_digits =
        _mm256_andnot_si256(digit2, _mm256_and_si256(digit0, digit1));
    const __m256i tens = _mm256_shuffle_epi8(
        _mm256_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0,
                         0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0,
                         0, 0),
        d0);
    const __m256i count =
        _mm256_blendv_epi8(_mm256_add_epi8(tens, d1), d0, one_digit);
    const __m256i coded =
        _mm256_and_si256(_mm256_or_si256(one_digit, two_digits),
                         IsAtMost(count, static_cast<uint8_t>(kMaxCount)));
    const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i*>(line_space::kCodeOfCount.code)));
    const __m256i digits_code =
        _mm256_and_si256(coded, _mm256_shuffle_epi8(table, count));
    // '-', a digit that is not 0, and maybe one more digit.
    const __m256i negative = _mm256_andnot_si256(
        _mm256_and_si256(digit2, digit3),
        _mm256_and_si256(
            _mm256_cmpeq_epi8(b0, _mm256_set1_epi8('-')),
            IsAtMost(_mm256_sub_epi8(b1, _mm256_set1_epi8('1')), 8)));
    return _mm256_or_si256(
        digits_code,
        _mm256_and_si256(negative,
                         _mm256_set1_epi8(line_space::kNegativeCount)));
  }

  // Marks the bytes that are at most `limit`, unsigned.
  static __m256i IsAtMost(__m256i bytes, uint8_t limit) {
    return _mm256_cmpeq_epi8(
        _mm256_min_epu8(bytes, _mm256_set1_epi8(static_cast<char>(limit))),
        bytes);
  }
};

#include "simd/generic/scan_cases.h"
#include "simd/generic/skip_newlines.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = {Supported,       SkipNewlines,
                                 ScanCases,       Isa::CodeLines,
                                 Isa::MarkWindow, Isa::kMaxStep};

}  // namespace avx2
#endif  // FOURTH_SIMD_X86
