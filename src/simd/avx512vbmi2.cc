// SPDX-License-Identifier: MIT
// AVX-512 with VBMI and VBMI2: all 64 bytes at once. Runs of tiny cases go
// by byte space as with AVX-512BW, and long runs of them by line space:
// VBMI looks codes up and follows steps across two vectors of codes, which
// reaches 63 lines on, and VBMI2 packs the codes in a register.

#include "simd/generic/needs.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>

namespace avx512vbmi2 {
namespace {

// Test builds may emulate VBMI and VBMI2 (generic/vbmi_emulation.h).
#if defined(FOURTH_EMULATE_VBMI)
constexpr bool kEmulatesVbmi = true;
#else
constexpr bool kEmulatesVbmi = false;
#endif

// Everything the region below may use: AVX-512F implies AVX2, and every
// CPU with AVX-512 has BMI1 and BMI2.
bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         (kEmulatesVbmi || (__builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2")));
}

constexpr uint8_t kTens[64] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
// Looked up by a byte's low 6 bits, the byte itself where it is blank: only
// a blank byte finds itself.
constexpr uint8_t kBlankOf[64] = {0xff, 0,    0,    0, 0, 0, 0, 0, 0, 9, 0,
                                  0x0b, 0x0c, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0,    0,    0,    0, 0, 0, 0, 0, 0, 0, ' '};

// With BMI1's `andn` the marks are combined in general registers, as with
// AVX-512BW: without it, GCC 12 works each `a & ~b` out in the mask
// registers (with it, counts written long took 0.93x the time in cache and
// tidy input 0.98x to 0.99x, though blank lines between cases 1.04x to
// 1.07x, the check of their windows laid out otherwise).
#if defined(FOURTH_EMULATE_VBMI)
FOURTH_TARGET_REGION("avx512f,avx512bw,popcnt,bmi,bmi2")
#include "simd/generic/vbmi_emulation.h"
#else
FOURTH_TARGET_REGION("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")
#endif

#include "simd/generic/avx512_blocks.h"
#include "simd/generic/avx512_count_forms.h"
#include "simd/generic/avx512_splat.h"

struct Isa : Avx512Blocks {
  static constexpr bool kLineSpace = true;
  // Byte space goes first, as on SSSE3 and AVX2, and gives way to line space
  // once it has checked 32 blocks in a row with no count read in place and
  // no case's lines skipped between: line space takes a long run of tiny
  // cases for less, but not the cases between long ones (cases with some
  // long ones took 0.48x the time in cache, heavy-tailed sizes 0.74x).
  static constexpr bool kTakesBlocks = true;
  static constexpr uint64_t kMaxBlocksInARun = 32;
  // CodeLines codes counts written long as cheaply as any.
  static constexpr bool kCodesLongNegatives = true;
  static constexpr uint8_t kMaxStep = line_space::kStepBits;
  static constexpr uint64_t kMinLinesPerBlock = 3;

  static uint64_t Newlines64(const char* p) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), Avx512Splat('\n'));
  }

  static uint64_t Blanks64(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(
        _mm512_maskz_permutexvar_epi8(~__mmask64{0}, bytes, Load(kBlankOf)),
        bytes);
  }

  static uint64_t PlusAndZeros64(const char* p) {
    return Avx512PlusAndZeros64(p);
  }

  static uint64_t LongNegatives64(const char* p) {
    return Avx512LongNegatives64(p);
  }

  // Codes every count form the same way, so it needs no guess at digit
  // pairs.
  static uint64_t CodeLines(const char* p, uint64_t starts, bool long_counts,
                            bool* /*digit_pairs*/, uint8_t* out) {
    const __m512i zero_digit = Avx512Splat('0');
    const __m512i nine = Avx512Splat(9);
    const __m512i zero = _mm512_setzero_si512();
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
    const __mmask64 digit3 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(b3, zero_digit), nine);
    // A count of one digit or two, looked up in the code table where it
    // lies within it (the table's own last entry is not a code).
    const __mmask64 one_digit = digit0 & ~digit1;
    const __mmask64 two_digits = digit0 & digit1 & ~digit2;
    const __m512i tens =
        _mm512_maskz_permutexvar_epi8(~__mmask64{0}, d0, Load(kTens));
    const __m512i count =
        _mm512_mask_mov_epi8(_mm512_add_epi8(tens, d1), one_digit, d0);
    const __mmask64 in_table = (one_digit | two_digits) &
                               _mm512_cmple_epu8_mask(count, Avx512Splat(63));
    __m512i codes = _mm512_maskz_permutexvar_epi8(
        in_table, count, Load(line_space::kCodeOfCount.code));
    // '-', a digit that is not 0, and maybe one more digit; where counts
    // written long are taken, up to line_space::kLongNegativeDigits.
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(b0, Avx512Splat('-'));
    const __mmask64 nonzero1 = _mm512_mask_cmpneq_epi8_mask(digit1, d1, zero);
    __mmask64 negative = minus & nonzero1 & ~(digit2 & digit3);
    const __mmask64 long_candidates = line_space::LongNegativeCandidates(
        minus, digit1, digit2, digit3, nonzero1);
    // As in Avx512LongNegatives64, the test predicts well.
    if (long_counts && long_candidates != 0)
      negative |= Avx512LongNegativeCounts(p, long_candidates, nonzero1);
    codes = _mm512_mask_mov_epi8(codes, negative,
                                 Avx512Splat(line_space::kNegativeCount));
    codes = _mm512_mask_mov_epi8(
        codes, _mm512_cmpeq_epi8_mask(b0, Avx512Splat('\n')), BlankLine());
    // Packing in a register and storing the whole of it is much faster than
    // packing straight to memory.
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(starts, codes));
    return static_cast<uint64_t>(__builtin_popcountll(starts));
  }

  template <bool kWithBlanks>
  static line_space::WindowMarks MarkWindow(const uint8_t* codes) {
    const __m512i here = _mm512_loadu_si512(codes);
    const __m512i ahead = _mm512_loadu_si512(codes + 64);
    const __m512i step_bits = Avx512Splat(line_space::kStepBits);
    __m512i steps = _mm512_and_si512(here, step_bits);
    line_space::WindowMarks marks;
    marks.blanks = 0;
    if constexpr (kWithBlanks) {
      marks.blanks = _mm512_cmpeq_epi8_mask(here, BlankLine());
      steps = _mm512_mask_mov_epi8(steps, marks.blanks, Avx512Splat(1));
    }
    const __m512i successor = _mm512_permutex2var_epi8(
        here, _mm512_add_epi8(Load(line_space::kLinePlaces), steps), ahead);
    // A blank line has no step, so is not count like, unless it is a step.
    const __m512i count_bits = kWithBlanks ? Avx512Splat(0xff) : step_bits;
    marks.count_like = _mm512_test_epi8_mask(here, count_bits);
    marks.negatives =
        _mm512_cmpeq_epi8_mask(here, Avx512Splat(line_space::kNegativeCount));
    marks.broken =
        _mm512_mask_testn_epi8_mask(marks.count_like, successor, count_bits);
    // The maskz forms here and in CodeLines spare GCC's sanitizer builds a
    // false warning about the undefined vectors the plain forms start from.
    const __m512i sums = _mm512_sad_epu8(steps, _mm512_setzero_si512());
    const __m256i quarters =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xf, sums, 0),
                         _mm512_maskz_extracti64x4_epi64(0xf, sums, 1));
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters),
                                         _mm256_extracti128_si256(quarters, 1));
    // A sum of 64 steps, at most 64 * 63, in the low 32 bits (reading 64
    // bits out of a vector needs x86-64; 32-bit x86 runs this too).
    marks.step_sum = static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves))));
    return marks;
  }

  // Follows the cases from line 0 by pointer doubling: each line of the
  // window holds where its case's successor is (the next line for a blank
  // line, itself where it is not count like, which ends the walk, as does
  // any line past the window) and the tally of the lines on the way there;
  // six rounds of looking the next position up through a permute of all
  // 128 lines make each line's jump 64 steps long, more than a window
  // holds. The tally of two stretches is their sums, but for the blank
  // lines after the last case: the second's, or both if it has no case.
  static line_space::Window WalkWindow(const uint8_t* codes) {
    const __m512i here = _mm512_loadu_si512(codes);
    const __mmask64 blank = _mm512_cmpeq_epi8_mask(here, BlankLine());
    // Most windows hold no blank line: their walk counts none.
    return blank == 0 ? Walk<false>(here, blank) : Walk<true>(here, blank);
  }

 private:
  // WalkWindow's walk of the window of codes `here`, with its blank lines
  // marked by `blank` and counted if kBlanks.
  template <bool kBlanks>
  static line_space::Window Walk(__m512i here, __mmask64 blank) {
    const __m512i places = Load(line_space::kLinePlaces);
    const __m512i one = Avx512Splat(1);
    const __mmask64 count_like =
        _mm512_test_epi8_mask(here, Avx512Splat(line_space::kStepBits));
    __m512i jump = _mm512_mask_add_epi8(
        places, count_like, places,
        _mm512_and_si512(here, Avx512Splat(line_space::kStepBits)));
    jump = _mm512_mask_add_epi8(jump, blank, jump, one);
    __m512i cases = _mm512_maskz_mov_epi8(count_like, one);
    __m512i negatives = _mm512_maskz_mov_epi8(
        _mm512_cmpeq_epi8_mask(here, Avx512Splat(line_space::kNegativeCount)),
        one);
    __m512i blanks = _mm512_maskz_mov_epi8(blank, one);
    __m512i trailing = blanks;
    // The lines past the window: each its own end, with nothing on the way.
    const __m512i past = _mm512_add_epi8(places, Avx512Splat(64));
    const __m512i none = _mm512_setzero_si512();
    for (int round = 0; round < 6; ++round) {
      const __m512i next_cases = _mm512_permutex2var_epi8(cases, jump, none);
      if constexpr (kBlanks) {
        const __m512i next_trailing =
            _mm512_permutex2var_epi8(trailing, jump, none);
        trailing = _mm512_mask_mov_epi8(
            _mm512_add_epi8(trailing, next_trailing),
            _mm512_test_epi8_mask(next_cases, next_cases), next_trailing);
        blanks = _mm512_add_epi8(blanks,
                                 _mm512_permutex2var_epi8(blanks, jump, none));
      }
      cases = _mm512_add_epi8(cases, next_cases);
      negatives = _mm512_add_epi8(
          negatives, _mm512_permutex2var_epi8(negatives, jump, none));
      jump = _mm512_permutex2var_epi8(jump, jump, past);
    }
    line_space::Window walked;
    walked.lines = FirstByte(jump);
    walked.cases = FirstByte(cases);
    walked.negatives = FirstByte(negatives);
    walked.blanks = FirstByte(blanks);
    walked.trailing_blanks = FirstByte(trailing);
    return walked;
  }

  static __m512i Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static __m512i BlankLine() { return Avx512Splat(line_space::kBlankLine); }

  static uint64_t FirstByte(__m512i bytes) {
    return static_cast<uint8_t>(
        _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xf, bytes, 0)));
  }
};

#include "simd/generic/skip_newlines.h"
// After the newline skip, which it takes cases one at a time with.
#include "simd/generic/scan_cases.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = LineSpaceKernels<Isa>(
    Supported, SkipNewlines, ScanCases, CheckBlockOwing<Isa>);

}  // namespace avx512vbmi2
#endif  // FOURTH_SIMD_X86
