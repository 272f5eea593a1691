// SPDX-License-Identifier: MIT
// AVX-512BW without VBMI: 64 bytes at a time. Runs of tiny cases go by line
// space as with AVX2, with the byte shuffle of each 16-byte lane
// (generic/shuffle_lines.h), a whole window at a time; the compares give
// masks, which the lane code's vectors of marks are made from, the codes
// of a block are packed by AVX-512F's compress of 32-bit elements, and a
// window whose check fails is walked all at once by a permute of words.

#include "simd/generic/needs.h"
#include "simd/pack_shuffles.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>

namespace avx512bw {
namespace {

// Everything the region below may use: AVX-512F implies AVX2, and every
// CPU with AVX-512 has BMI1 and BMI2.
bool Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw");
}

// With BMI1's `andn` the marks of a block are combined in general
// registers: without it, GCC 12 works each `a & ~b` out in the mask
// registers, moving both operands there and the result back, on the ports
// the 512-bit work needs (the byte-space pass took 1.1x the time in cache).
FOURTH_TARGET_REGION("avx512f,avx512bw,popcnt,bmi,bmi2")

#include "simd/generic/avx512_blocks.h"
#include "simd/generic/avx512_count_forms.h"
#include "simd/generic/avx512_splat.h"
#include "simd/generic/x86_packing.h"

struct Vec : X86Packing {
  // The maskz forms of this file, with every element kept, spare GCC a false
  // warning about the undefined vector the plain forms start from.
  static constexpr __mmask8 kAll4 = 0xf;
  static constexpr __mmask8 kAll8 = 0xff;
  static constexpr __mmask16 kAll16 = 0xffff;

  using Reg = __m512i;
  static constexpr ptrdiff_t kBytes = 64;

  static Reg Load(const void* p) { return _mm512_loadu_si512(p); }
  static void Store(void* p, Reg bytes) { _mm512_store_si512(p, bytes); }
  static Reg Splat(uint8_t byte) { return Avx512Splat(byte); }
  static Reg Lanes(const uint8_t* lane) {
    return _mm512_maskz_broadcast_i32x4(
        kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane)));
  }
  static Reg Add(Reg a, Reg b) { return _mm512_add_epi8(a, b); }
  static Reg Sub(Reg a, Reg b) { return _mm512_sub_epi8(a, b); }
  static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
  static Reg AndNot(Reg a, Reg b) {
    return _mm512_maskz_andnot_epi64(kAll8, a, b);
  }
  static Reg Equal(Reg a, Reg b) {
    return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b));
  }
  static Reg Greater(Reg a, Reg b) {
    return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b));
  }
  static Reg Select(Reg mask, Reg a, Reg b) {
    // Each bit from `a` where `mask`'s is set, else from `b`.
    return _mm512_ternarylogic_epi32(mask, a, b, 0xca);
  }
  static Reg AtMost(Reg a, Reg b) {
    return _mm512_movm_epi8(_mm512_cmple_epu8_mask(a, b));
  }
  static Reg Shuffle(Reg table, Reg index) {
    return _mm512_shuffle_epi8(table, index);
  }
  template <int kShift>
  static Reg Concat(Reg low, Reg high) {
    // Whole lanes move across the vector, 16 bytes at a time; the byte shift
    // then works within lanes, each lane shifted along with the one after.
    constexpr int kLanes = kShift / 16;
    constexpr int kInLane = kShift % 16;
    const Reg from = LanesOn<kLanes>(low, high);
    if constexpr (kInLane == 0) {
      return from;
    } else {
      return _mm512_alignr_epi8(LanesOn<kLanes + 1>(low, high), from, kInLane);
    }
  }
  static Reg SumEights(Reg bytes) {
    return _mm512_sad_epu8(bytes, _mm512_setzero_si512());
  }
  static Reg AddEights(Reg a, Reg b) { return _mm512_add_epi64(a, b); }
  static bool Any(Reg marks) { return _mm512_movepi8_mask(marks) != 0; }
  static uint32_t LowSum(Reg sums) {
    const __m256i quarters =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(kAll4, sums, 0),
                         _mm512_maskz_extracti64x4_epi64(kAll4, sums, 1));
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters),
                                         _mm256_extracti128_si256(quarters, 1));
    // Reading 64 bits out of a vector needs x86-64; 32-bit x86 runs this
    // too.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves))));
  }

  // All 64 bytes' marks in one part.
  class Bits64 {
   public:
    void Add(ptrdiff_t /*part*/, Reg marks) {
      bits_ = _mm512_movepi8_mask(marks);
    }
    uint64_t Get() const { return bits_; }

   private:
    uint64_t bits_ = 0;
  };

 private:
  // The 64 bytes from lane kLanes on of `low` followed by `high`.
  template <int kLanes>
  static Reg LanesOn(Reg low, Reg high) {
    if constexpr (kLanes == 0) {
      return low;
    } else if constexpr (kLanes == 4) {
      return high;
    } else {
      return _mm512_maskz_alignr_epi64(kAll8, high, low, 2 * kLanes);
    }
  }
};

#include "simd/generic/shuffle_lines.h"

struct Isa : ShuffleLines, Avx512Blocks {
  // The newline marks, which the newline skip counts, as the compare's own
  // mask, with no vector of marks between.
  static uint64_t Newlines64(const char* p) {
    return _mm512_cmpeq_epi8_mask(Vec::Load(p), Vec::Splat('\n'));
  }

  // Packs the codes of the bytes that start lines 16 at a time, each
  // widened to 32 bits for the compress that AVX-512F has: fewer steps than
  // 8 at a time through a table. Codes every block in full, never the short
  // way of blocks with no digit pair: byte space takes runs of tidy cases
  // here, and line space mostly stored lines that look like counts, whose
  // blocks hold digit pairs; the short way inlined beside the full one took
  // stored numbers 1.05x the time in cache.
  static uint64_t CodeLines(const char* p, uint64_t starts, bool long_counts,
                            bool* /*digit_pairs*/, uint8_t* out) {
    alignas(Vec::kBytes) uint8_t codes[64];
    const __m512i may_start_long_negatives = CodeBytes(p, codes);
    const uint64_t long_negatives =
        long_counts && Vec::Any(may_start_long_negatives)
            ? Avx512LongNegatives64(p) & starts
            : 0;
    if (long_negatives != 0) {
      Vec::Store(codes,
                 _mm512_mask_mov_epi8(Vec::Load(codes), long_negatives,
                                      Vec::Splat(line_space::kNegativeCount)));
    }
    uint8_t* next = out;
    for (ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
      const auto here = static_cast<__mmask16>(starts >> (16 * quarter));
      const __m512i wide = _mm512_maskz_cvtepu8_epi32(
          Vec::kAll16,
          _mm_load_si128(reinterpret_cast<const __m128i*>(codes) + quarter));
      _mm512_mask_cvtepi32_storeu_epi8(next, Vec::kAll16,
                                       _mm512_maskz_compress_epi32(here, wide));
      next += __builtin_popcount(here);
    }
    return static_cast<uint64_t>(next - out);
  }

  // Byte space (generic/avx512_blocks.h), which never gives way to line
  // space, whose runs of tiny cases cost more here.
  static constexpr bool kTakesBlocks = true;
  static constexpr uint64_t kMaxBlocksInARun = UINT64_MAX;  // Never.
  static constexpr bool kCodesLongNegatives = false;
  static uint64_t PlusAndZeros64(const char* p) {
    return Avx512PlusAndZeros64(p);
  }

  static uint64_t LongNegatives64(const char* p) {
    return Avx512LongNegatives64(p);
  }

  // The compare's own mask, with no vector of marks between.
  static uint64_t Blanks64(const char* p) {
    const __m512i bytes = Vec::Load(p);
    return _mm512_cmpeq_epi8_mask(
        _mm512_shuffle_epi8(Vec::Lanes(kBlankOf), bytes), bytes);
  }

  // Follows the cases from line 0: by ShuffleLines' lanes of 16 lines where
  // no line of the window is blank, the window in one vector; and where one
  // is, by pointer doubling, as AVX-512 with VBMI2 does, on 16-bit elements
  // (WalkWithBlanks). The doubling, which walked every window before, took
  // stored numbers 1.16x the time of the walk by lanes in cache, and took
  // 0.85x the CPU time of ShuffleLines' walk two cases at a time.
  static line_space::Window WalkWindow(const uint8_t* codes) {
    const __m512i here = Vec::Load(codes);
    const __mmask64 blank =
        _mm512_cmpeq_epi8_mask(here, Vec::Splat(line_space::kBlankLine));
    return blank == 0 ? WalkByLanes(codes) : WalkWithBlanks(here, blank);
  }

 private:
  static constexpr __mmask32 kAll32 = 0xffffffff;

  // WalkWindow's walk of the window of codes `here`, with its blank lines
  // marked by `blank`. Without VBMI the widest permute across two vectors is
  // of words, so the window's 64 lines take two vectors of 32 each. A
  // line's `to` word holds where its case's successor is in its low byte
  // (the next line for a blank line, itself where it is not count like,
  // which ends the walk, as does any line past the window) and the cases on
  // the way there in its high byte; its `tally` word the blank lines on the
  // way in its low byte and the negative counts in its high byte; and its
  // `trailing` word the blank lines after the last case. Six rounds make
  // each line's jump 64 steps long, more than a window holds.
  static line_space::Window WalkWithBlanks(__m512i here, __mmask64 blank) {
    const __mmask64 count_like =
        _mm512_test_epi8_mask(here, Vec::Splat(line_space::kStepBits));
    const __mmask64 negative =
        _mm512_cmpeq_epi8_mask(here, Vec::Splat(line_space::kNegativeCount));
    const __m512i one_case = _mm512_set1_epi16(0x100);
    const __m512i one = _mm512_set1_epi16(1);
    __m512i to[2];
    __m512i tally[2];
    __m512i trailing[2];
    // The codes of each half as words.
    const __m512i codes[2] = {
        _mm512_maskz_cvtepu8_epi16(
            kAll32, _mm512_maskz_extracti64x4_epi64(Vec::kAll4, here, 0)),
        _mm512_maskz_cvtepu8_epi16(
            kAll32, _mm512_maskz_extracti64x4_epi64(Vec::kAll4, here, 1))};
    for (int half = 0; half < 2; ++half) {
      const auto in_half = [half](__mmask64 lines) {
        return static_cast<__mmask32>(lines >> (32 * half));
      };
      const __m512i code = codes[half];
      const __m512i place = _mm512_add_epi16(
          _mm512_set1_epi16(static_cast<int16_t>(32 * half)),
          _mm512_maskz_cvtepu8_epi16(
              kAll32, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                          line_space::kLinePlaces))));
      to[half] = _mm512_mask_add_epi16(
          place, in_half(count_like), place,
          _mm512_add_epi16(
              _mm512_and_si512(code, _mm512_set1_epi16(line_space::kStepBits)),
              one_case));
      tally[half] = _mm512_maskz_mov_epi16(in_half(negative), one_case);
      to[half] = _mm512_mask_add_epi16(to[half], in_half(blank), to[half], one);
      tally[half] = _mm512_mask_mov_epi16(tally[half], in_half(blank), one);
      trailing[half] = _mm512_maskz_mov_epi16(in_half(blank), one);
    }
    const __m512i to_bits = _mm512_set1_epi16(0xff);
    const __m512i case_bits = _mm512_set1_epi16(0x7f00);
    const __m512i past_bits = _mm512_set1_epi16(0xc0);
    for (int round = 0; round < 6; ++round) {
      __mmask32 within[2];
      __m512i next_to[2];
      __m512i next_tally[2];
      __m512i next_trailing[2];
      for (int half = 0; half < 2; ++half) {
        // A successor within the window is looked up; one past it is where
        // the walk ends, with nothing on the way.
        within[half] = _mm512_testn_epi16_mask(to[half], past_bits);
        next_to[half] = _mm512_maskz_permutex2var_epi16(within[half], to[0],
                                                        to[half], to[1]);
        next_tally[half] = _mm512_maskz_permutex2var_epi16(
            within[half], tally[0], to[half], tally[1]);
        next_trailing[half] = _mm512_maskz_permutex2var_epi16(
            within[half], trailing[0], to[half], trailing[1]);
      }
      for (int half = 0; half < 2; ++half) {
        trailing[half] = _mm512_mask_mov_epi16(
            _mm512_add_epi16(trailing[half], next_trailing[half]),
            _mm512_test_epi16_mask(next_to[half], case_bits),
            next_trailing[half]);
        to[half] = _mm512_mask_add_epi16(to[half], within[half],
                                         Vec::AndNot(to_bits, to[half]),
                                         next_to[half]);
        tally[half] = _mm512_add_epi16(tally[half], next_tally[half]);
      }
    }
    const uint32_t first_to = FirstWord(to[0]);
    const uint32_t first_tally = FirstWord(tally[0]);
    line_space::Window walked;
    walked.lines = first_to & 0xff;
    walked.cases = first_to >> 8;
    walked.blanks = first_tally & 0xff;
    walked.negatives = first_tally >> 8;
    walked.trailing_blanks = FirstWord(trailing[0]);
    return walked;
  }

  static uint32_t FirstWord(__m512i words) {
    return static_cast<uint16_t>(
        _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xf, words, 0)));
  }
};

#include "simd/generic/skip_newlines.h"
// After the newline skip, which it takes cases one at a time with.
#include "simd/generic/scan_cases.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = LineSpaceKernels<Isa>(
    Supported, SkipNewlines, ScanCases, CheckBlockOwing<Isa>);

}  // namespace avx512bw
#endif  // FOURTH_SIMD_X86
