// SPDX-License-Identifier: MIT
#ifndef FOURTH_LINE_SPACE_H_
#define FOURTH_LINE_SPACE_H_

// Takes runs of tiny cases 64 lines at a time, for case_scanner.cc only:
// code that uses a struct here must run only where the CPU has its
// instruction set.
//
// Walking cases one by one, each case's start waits on the one before. In a
// run of tiny cases, though, the lines that start cases are the lines that
// look like counts: a case that starts on line j with count n reads the
// `step` lines j to j + step - 1, step being n + 1 for n > 0 and 1 for
// n <= 0. So each line gets a code of one byte, its step if it is count
// like and 0 if not, and 64 lines are taken at once if the guess checks
// out: line 0 is count like, the successor (line + step) of each count-like
// line below the last is count like, and the steps of them all add up to
// the last one's successor. Then the chain of cases from line 0 is exactly
// the count-like lines (a count-like line off the chain would add its step
// to the sum on top of the chain's), and the tally is sums and popcounts
// with no case waiting on another. When stored lines look like counts, the
// check fails and the caller takes those cases one at a time.
//
// A line is count like only when it is a sign and digits that
// DecimalInt32::Parse reads as the count it stands for, and short enough to
// be read from a few bytes past its start: up to two digits, after a '-'
// or none. Calling any other line not count like is always safe: if it
// starts a case, the line before that case fails the check.

#include <array>
#include <cstddef>
#include <cstdint>

#include "newline_mask.h"

namespace line_space {

// A line's code: its step in the low bits, kNegative on top for a count
// below zero (a case that reads one line and reports none), or kNotCount.
constexpr uint8_t kNotCount = 0;
constexpr uint8_t kStepBits = 0x3f;
constexpr uint8_t kNegative = 0x40;
constexpr uint8_t kNegativeCount = kNegative | 1;

// Bytes past a block of 64 that coding its lines reads: a line that starts
// on the block's last byte may be '-', two digits and a newline.
constexpr ptrdiff_t kBlockRoom = 3;

// Lines taken at once, and the codes from the first of them the check
// reads: up to the successor of the last, at most 63 + 63.
constexpr uint64_t kWindowLines = 64;
constexpr uint64_t kWindowCodes = 128;

// What the check of a window of 64 codes finds, in masks with bit i for
// line i of the window.
struct WindowMarks {
  uint64_t count_like;
  uint64_t negatives;
  // Count-like lines whose successor is not.
  uint64_t broken;
  uint64_t step_sum;
};

// Each struct below has:
//
//   static uint64_t Newlines64(const char* p);
//     As in newline_mask.h.
//   static uint64_t CodeLines(const char* p, uint64_t starts, uint8_t* out);
//     Writes the codes of the lines that start among the 64 bytes at `p`,
//     marked by bit i of `starts` for byte i, to `out` in order, and
//     returns their number. Requires 64 + kBlockRoom readable bytes at `p`
//     and 64 writable at `out`.
//   static WindowMarks MarkWindow(const uint8_t* codes);
//     Checks the 64 lines whose codes start at `codes`. Requires
//     kWindowCodes readable codes.
//
// and kMaxStep, the largest step its check can follow (a line with a larger
// one is coded kNotCount), and kMinLinesPerBlock, the fewest lines a block
// of 64 bytes may hold on average for coding them to beat taking their cases
// one at a time.

#if defined(FOURTH_SIMD_X86)

// The low 32 bits of `sum`, which holds a sum of 64 steps: at most 64 * 63.
// (Reading 64 bits out of a vector needs x86-64; 32-bit x86 runs this too.)
__attribute__((target("sse2"))) inline uint64_t LowWord(__m128i sum) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// For every mask of 8 bytes, the shuffle that packs the bytes it marks to
// the front, in order.
constexpr std::array<uint64_t, 256> MakePackShuffles() {
  std::array<uint64_t, 256> shuffles{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    int packed = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((mask >> byte & 1) != 0)
        shuffles[mask] |= uint64_t{byte} << (8 * packed++);
    }
  }
  return shuffles;
}
inline constexpr std::array<uint64_t, 256> kPackShuffles = MakePackShuffles();

// 32 bytes at a time, packing codes 8 at a time through a table, and
// following steps with a byte shuffle within each 16, which reaches 16
// lines on.
struct Avx2Lines : Avx2Mask {
  static constexpr uint8_t kMaxStep = 16;
  static constexpr uint64_t kMinLinesPerBlock = 4;

  __attribute__((target("avx2,popcnt"))) static uint64_t CodeLines(
      const char* p, uint64_t starts, uint8_t* out) {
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

  __attribute__((target("avx2,popcnt"))) static WindowMarks MarkWindow(
      const uint8_t* codes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i place = _mm256_setr_epi8(
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    WindowMarks marks{};
    __m256i sums = zero;
    for (ptrdiff_t half = 0; half < 2; ++half) {
      const uint8_t* at = codes + 32 * half;
      const __m256i here = Load(at);
      // Each 16 lines with the 16 after them: their successors lie there.
      const __m256i ahead = Load(at + 16);
      const __m256i steps = _mm256_and_si256(here, _mm256_set1_epi8(kStepBits));
      const __m256i index = _mm256_add_epi8(place, steps);
      const __m256i successor = _mm256_blendv_epi8(
          _mm256_shuffle_epi8(here, index), _mm256_shuffle_epi8(ahead, index),
          _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));
      const __m256i not_count = _mm256_cmpeq_epi8(here, zero);
      const __m256i broken =
          _mm256_andnot_si256(not_count, _mm256_cmpeq_epi8(successor, zero));
      const auto shift = 32 * half;
      marks.count_like |= uint64_t{~Bits(not_count)} << shift;
      marks.negatives |= uint64_t{Bits(_mm256_cmpeq_epi8(
                             here, _mm256_set1_epi8(kNegativeCount)))}
                         << shift;
      marks.broken |= uint64_t{Bits(broken)} << shift;
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(steps, zero));
    }
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                      _mm256_extracti128_si256(sums, 1));
    marks.step_sum = LowWord(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum)));
    return marks;
  }

 private:
  __attribute__((target("avx2"))) static __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }

  __attribute__((target("avx2"))) static uint32_t Bits(__m256i marks) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(marks));
  }

  // The code of the line that would start at each of the 32 bytes at `p`.
  // The three shapes a count-like line can take exclude one another, so
  // their codes are or-ed.
  __attribute__((target("avx2"))) static __m256i CodeBytes(const char* p) {
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i b0 = Load(p);
    const __m256i b1 = Load(p + 1);
    const __m256i b2 = Load(p + 2);
    const __m256i b3 = Load(p + 3);
    const __m256i d0 = _mm256_sub_epi8(b0, zero_digit);
    const __m256i d1 = _mm256_sub_epi8(b1, zero_digit);
    const __m256i digit0 = IsAtMost(d0, 9);
    const __m256i digit1 = IsAtMost(d1, 9);
    const __m256i digit2 = IsAtMost(_mm256_sub_epi8(b2, zero_digit), 9);
    const __m256i end1 = _mm256_cmpeq_epi8(b1, newline);
    const __m256i end2 = _mm256_cmpeq_epi8(b2, newline);
    const __m256i end3 = _mm256_cmpeq_epi8(b3, newline);
    // One digit, n from 0 to 9.
    const __m256i one_digit = _mm256_and_si256(_mm256_and_si256(digit0, end1),
                                               _mm256_add_epi8(d0, one));
    // Two, with a step that fits.
    const __m256i tens = _mm256_shuffle_epi8(
        _mm256_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0,
                         0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0,
                         0, 0),
        d0);
    const __m256i two_step = _mm256_add_epi8(_mm256_add_epi8(tens, d1), one);
    const __m256i two_digits = _mm256_and_si256(
        _mm256_and_si256(_mm256_and_si256(digit0, digit1), end2),
        _mm256_and_si256(IsAtMost(two_step, kMaxStep), two_step));
    // '-', a digit that is not 0, and maybe one more digit.
    const __m256i negative = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_cmpeq_epi8(b0, _mm256_set1_epi8('-')),
            IsAtMost(_mm256_sub_epi8(b1, _mm256_set1_epi8('1')), 8)),
        _mm256_or_si256(end2, _mm256_and_si256(digit2, end3)));
    return _mm256_or_si256(
        _mm256_or_si256(one_digit, two_digits),
        _mm256_and_si256(negative, _mm256_set1_epi8(kNegativeCount)));
  }

  // Marks the bytes that are at most `limit`, unsigned.
  __attribute__((target("avx2"))) static __m256i IsAtMost(__m256i bytes,
                                                          uint8_t limit) {
    return _mm256_cmpeq_epi8(
        _mm256_min_epu8(bytes, _mm256_set1_epi8(static_cast<char>(limit))),
        bytes);
  }
};

// All 64 bytes at once: VBMI2 packs the codes, VBMI looks the tens up and
// follows steps across two vectors of codes, which reaches 63 lines on.
struct Avx512Vbmi2Lines : Avx512Mask {
  static constexpr uint8_t kMaxStep = kStepBits;
  static constexpr uint64_t kMinLinesPerBlock = 3;

#define FOURTH_VBMI2_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

  FOURTH_VBMI2_TARGET static uint64_t CodeLines(const char* p, uint64_t starts,
                                                uint8_t* out) {
    const __m512i zero_digit = _mm512_set1_epi8('0');
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i nine = _mm512_set1_epi8(9);
    const __m512i b0 = _mm512_loadu_si512(p);
    const __m512i b1 = _mm512_loadu_si512(p + 1);
    const __m512i b2 = _mm512_loadu_si512(p + 2);
    const __m512i b3 = _mm512_loadu_si512(p + 3);
    const __m512i d0 = _mm512_sub_epi8(b0, zero_digit);
    const __m512i d1 = _mm512_sub_epi8(b1, zero_digit);
    const __mmask64 digit0 = _mm512_cmple_epu8_mask(d0, nine);
    const __mmask64 digit1 = _mm512_cmple_epu8_mask(d1, nine);
    const __mmask64 digit2 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(b2, zero_digit), nine);
    const __mmask64 end1 = _mm512_cmpeq_epi8_mask(b1, newline);
    const __mmask64 end2 = _mm512_cmpeq_epi8_mask(b2, newline);
    const __mmask64 end3 = _mm512_cmpeq_epi8_mask(b3, newline);
    // One digit, n from 0 to 9.
    __m512i codes = _mm512_maskz_add_epi8(digit0 & end1, d0, one);
    // Two, with a step that fits.
    const __m512i tens =
        _mm512_maskz_permutexvar_epi8(~__mmask64{0}, d0, Load(kTens));
    const __m512i two_step = _mm512_add_epi8(_mm512_add_epi8(tens, d1), one);
    const __mmask64 two_digits =
        digit0 & digit1 & end2 &
        _mm512_cmple_epu8_mask(two_step, _mm512_set1_epi8(kMaxStep));
    codes = _mm512_mask_mov_epi8(codes, two_digits, two_step);
    // '-', a digit that is not 0, and maybe one more digit.
    const __mmask64 negative =
        _mm512_cmpeq_epi8_mask(b0, _mm512_set1_epi8('-')) &
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(b1, _mm512_set1_epi8('1')),
                               _mm512_set1_epi8(8)) &
        (end2 | (digit2 & end3));
    codes =
        _mm512_mask_mov_epi8(codes, negative, _mm512_set1_epi8(kNegativeCount));
    // Packing in a register and storing the whole of it is much faster than
    // packing straight to memory.
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(starts, codes));
    return static_cast<uint64_t>(__builtin_popcountll(starts));
  }

  FOURTH_VBMI2_TARGET static WindowMarks MarkWindow(const uint8_t* codes) {
    const __m512i here = _mm512_loadu_si512(codes);
    const __m512i ahead = _mm512_loadu_si512(codes + 64);
    const __m512i steps = _mm512_and_si512(here, _mm512_set1_epi8(kStepBits));
    const __m512i successor = _mm512_permutex2var_epi8(
        here, _mm512_add_epi8(Load(kPlaces), steps), ahead);
    WindowMarks marks;
    marks.count_like = _mm512_test_epi8_mask(here, here);
    marks.negatives =
        _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(kNegativeCount));
    marks.broken =
        _mm512_mask_testn_epi8_mask(marks.count_like, successor, successor);
    // The maskz forms here and in CodeLines spare GCC's sanitizer builds a
    // false warning about the undefined vectors the plain forms start from.
    const __m512i sums = _mm512_sad_epu8(steps, _mm512_setzero_si512());
    const __m256i quarters =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xf, sums, 0),
                         _mm512_maskz_extracti64x4_epi64(0xf, sums, 1));
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters),
                                         _mm256_extracti128_si256(quarters, 1));
    marks.step_sum =
        LowWord(_mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves)));
    return marks;
  }

 private:
  FOURTH_VBMI2_TARGET static __m512i Load(const uint8_t* p) {
    return _mm512_loadu_si512(p);
  }

  static constexpr uint8_t kTens[64] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  static constexpr uint8_t kPlaces[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
      32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
      48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

#undef FOURTH_VBMI2_TARGET
};

#endif  // FOURTH_SIMD_X86

}  // namespace line_space

#endif  // FOURTH_LINE_SPACE_H_
