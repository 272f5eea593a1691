// SPDX-License-Identifier: MIT
// SSSE3 with POPCNT: 16 bytes at a time. Runs of tiny cases go by line
// space as with AVX2, a quarter of a window at a time: codes are packed 8 at
// a time through a table, and steps followed with a byte shuffle within
// each 16 lines, which reaches 16 lines on.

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

struct Isa {
  static constexpr bool kLineSpace = true;
  // The codes looked up by one shuffle: counts 0 to 15.
  static constexpr int32_t kMaxCount = 15;
  static constexpr uint8_t kMaxStep =
      line_space::CodeForCount(kMaxCount) & line_space::kStepBits;
  static constexpr uint64_t kMinLinesPerBlock = 4;

  static uint64_t Newlines64(const char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (ptrdiff_t i = 0; i < 4; ++i)
      mask |= uint64_t{Bits(_mm_cmpeq_epi8(Load(p + 16 * i), newline))}
              << (16 * i);
    return mask;
  }

  static uint64_t CodeLines(const char* p, uint64_t starts, uint8_t* out) {
    alignas(16) uint8_t codes[64];
    for (ptrdiff_t quarter = 0; quarter < 4; ++quarter)
      _mm_store_si128(reinterpret_cast<__m128i*>(codes + 16 * quarter),
                      CodeBytes(p + 16 * quarter));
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
    const __m128i zero = _mm_setzero_si128();
    // Each line's place within its 16.
    const __m128i place =
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i sixteen = _mm_set1_epi8(16);
    line_space::WindowMarks marks{};
    __m128i sums = zero;
    for (ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
      const uint8_t* at = codes + 16 * quarter;
      const __m128i here = Load(at);
      // The 16 lines after these: their successors lie here or there.
      const __m128i ahead = Load(at + 16);
      const __m128i steps =
          _mm_and_si128(here, _mm_set1_epi8(line_space::kStepBits));
      const __m128i index = _mm_add_epi8(place, steps);
      // A shuffle reads lane `index` of its 16 where the index's top bit is
      // clear, and 0 where it is set: each successor comes from one of the
      // two, 0 from the other.
      const __m128i past_here = _mm_cmpgt_epi8(index, _mm_set1_epi8(15));
      const __m128i successor = _mm_or_si128(
          _mm_shuffle_epi8(
              here, _mm_or_si128(
                        index, _mm_and_si128(past_here, _mm_set1_epi8(-128)))),
          _mm_shuffle_epi8(ahead, _mm_sub_epi8(index, sixteen)));
      const __m128i not_count = _mm_cmpeq_epi8(here, zero);
      const __m128i broken =
          _mm_andnot_si128(not_count, _mm_cmpeq_epi8(successor, zero));
      const auto shift = 16 * quarter;
      marks.count_like |= uint64_t{static_cast<uint16_t>(~Bits(not_count))}
                          << shift;
      marks.negatives |= uint64_t{Bits(_mm_cmpeq_epi8(
                             here, _mm_set1_epi8(line_space::kNegativeCount)))}
                         << shift;
      marks.broken |= uint64_t{Bits(broken)} << shift;
      sums = _mm_add_epi64(sums, _mm_sad_epu8(steps, zero));
    }
    // A sum of 64 steps, at most 64 * 63, in the low 32 bits (reading 64
    // bits out of a vector needs x86-64; 32-bit x86 runs this too).
    marks.step_sum = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
    return marks;
  }

 private:
  static __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }

  static uint16_t Bits(__m128i marks) {
    return static_cast<uint16_t>(_mm_movemask_epi8(marks));
  }

  // The code of the line that would start at each of the 16 bytes at `p`.
  static __m128i CodeBytes(const char* p) {
    const __m128i zero_digit = _mm_set1_epi8('0');
    const __m128i b0 = Load(p);
    const __m128i b1 = Load(p + 1);
    const __m128i b2 = Load(p + 2);
    const __m128i b3 = Load(p + 3);
    const __m128i d0 = _mm_sub_epi8(b0, zero_digit);
    const __m128i d1 = _mm_sub_epi8(b1, zero_digit);
    const __m128i digit0 = IsAtMost(d0, 9);
    const __m128i digit1 = IsAtMost(d1, 9);
    const __m128i digit2 = IsAtMost(_mm_sub_epi8(b2, zero_digit), 9);
    const __m128i digit3 = IsAtMost(_mm_sub_epi8(b3, zero_digit), 9);
    // A count of one digit or two, looked up in the code table where it is
    // small enough.
    const __m128i one_digit = _mm_andnot_si128(digit1, digit0);
    const __m128i two_digits =
        _mm_andnot_si128(digit2, _mm_and_si128(digit0, digit1));
    const __m128i tens = _mm_shuffle_epi8(
        _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0),
        d0);
    const __m128i count =
        _mm_or_si128(_mm_and_si128(one_digit, d0),
                     _mm_andnot_si128(one_digit, _mm_add_epi8(tens, d1)));
    const __m128i coded =
        _mm_and_si128(_mm_or_si128(one_digit, two_digits),
                      IsAtMost(count, static_cast<uint8_t>(kMaxCount)));
    const __m128i table = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(line_space::kCodeOfCount.code));
    const __m128i digits_code =
        _mm_and_si128(coded, _mm_shuffle_epi8(table, count));
    // '-', a digit that is not 0, and maybe one more digit.
    const __m128i negative = _mm_andnot_si128(
        _mm_and_si128(digit2, digit3),
        _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8('-')),
                      IsAtMost(_mm_sub_epi8(b1, _mm_set1_epi8('1')), 8)));
    return _mm_or_si128(
        digits_code,
        _mm_and_si128(negative, _mm_set1_epi8(line_space::kNegativeCount)));
  }

  // Marks the bytes that are at most `limit`, unsigned.
  static __m128i IsAtMost(__m128i bytes, uint8_t limit) {
    return _mm_cmpeq_epi8(
        _mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(limit))), bytes);
  }
};

#include "simd/generic/scan_cases.h"
#include "simd/generic/skip_newlines.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = {Supported,       SkipNewlines,
                                 ScanCases,       Isa::CodeLines,
                                 Isa::MarkWindow, Isa::kMaxStep};

}  // namespace ssse3
#endif  // FOURTH_SIMD_X86
