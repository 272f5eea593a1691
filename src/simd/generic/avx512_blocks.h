// SPDX-License-Identifier: MIT
// Byte space (take_blocks.h) by AVX-512BW's compares into masks, written
// once for both AVX-512 implementations, to include inside their namespace
// and target region (with BMI1, whose `andn` keeps the marks in general
// registers). The marks are compares' own masks; the lines owed are summed
// within each 8 bytes by shifts of 64-bit elements (bytes added as bytes, so
// no sum carries into the next), then across the 8-byte groups by shifts of
// whole elements, most of it off the one port that shuffles.
// No include guard: each implementation compiles its own copy.

// The kernels take_blocks.h asks for but Blanks64, kTakesBlocks,
// kMaxBlocksInARun and kCodesLongNegatives, which each implementation has its
// own of.
struct Avx512Blocks {
  using Owed = __m512i;  // The lines owed, in every byte.

  static Owed Owing(int32_t lines) {
    return _mm512_set1_epi8(static_cast<char>(lines));
  }

  static int32_t LinesOwed(Owed owed) {
    return static_cast<int8_t>(
        _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xf, owed, 0)));
  }

  template <bool kPlus>
  static line_space::BlockMarks MarkBlock(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i values = _mm512_sub_epi8(bytes, Splat('0'));
    line_space::BlockMarks marks;
    marks.newlines = _mm512_cmpeq_epi8_mask(bytes, Splat('\n'));
    marks.digits = _mm512_cmple_epu8_mask(values, Splat(9));
    marks.minus = _mm512_cmpeq_epi8_mask(bytes, Splat('-'));
    marks.nonzero =
        marks.digits & _mm512_cmpneq_epi8_mask(values, _mm512_setzero_si512());
    marks.low = _mm512_cmple_epu8_mask(bytes, Splat(' ')) & ~marks.newlines;
    if constexpr (kPlus) {
      marks.plus = _mm512_cmpeq_epi8_mask(bytes, Splat('+'));
    }
    return marks;
  }

  static line_space::BlockDepths CheckBlock(const char* p,
                                            const line_space::BlockLines& lines,
                                            Owed* owed) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i values = _mm512_sub_epi8(_mm512_loadu_si512(p), Splat('0'));
    __m512i added = _mm512_maskz_mov_epi8(lines.one_digit, values);
    if (lines.two_digits != 0) {
      // Ten times a digit below 10, shifted in 16-bit elements: no byte
      // carries into the next.
      const __m512i next_values =
          _mm512_sub_epi8(_mm512_loadu_si512(p + 1), Splat('0'));
      const __m512i tens_digits =
          _mm512_maskz_mov_epi8(lines.two_digits, values);
      const __m512i tens =
          _mm512_add_epi8(_mm512_maskz_slli_epi16(kAll32, tens_digits, 3),
                          _mm512_maskz_slli_epi16(kAll32, tens_digits, 1));
      added = _mm512_mask_add_epi8(added, lines.two_digits, tens, next_values);
    }
    added = _mm512_mask_mov_epi8(added, lines.stored, Splat(0xff));
    // Each byte's sum with the bytes before it in its 8.
    __m512i sums =
        _mm512_add_epi8(added, _mm512_maskz_slli_epi64(kAll8, added, 8));
    sums = _mm512_add_epi8(sums, _mm512_maskz_slli_epi64(kAll8, sums, 16));
    sums = _mm512_add_epi8(sums, _mm512_maskz_slli_epi64(kAll8, sums, 32));
    // Each 8 bytes' sum in all of them, then the sums of the 8s before each.
    const __m512i group_sums = _mm512_shuffle_epi8(
        sums,
        _mm512_maskz_broadcast_i32x4(
            kAll16,
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastOfEights))));
    __m512i before = _mm512_maskz_alignr_epi64(kAll8, group_sums, zero, 7);
    before = _mm512_add_epi8(before,
                             _mm512_maskz_alignr_epi64(kAll8, before, zero, 7));
    before = _mm512_add_epi8(before,
                             _mm512_maskz_alignr_epi64(kAll8, before, zero, 6));
    before = _mm512_add_epi8(before,
                             _mm512_maskz_alignr_epi64(kAll8, before, zero, 4));
    const __m512i depths = _mm512_add_epi8(
        *owed, _mm512_add_epi8(before, _mm512_sub_epi8(sums, added)));
    line_space::BlockDepths found;
    found.due = _mm512_cmpeq_epi8_mask(depths, zero);
    found.inside = _mm512_cmpgt_epi8_mask(depths, zero);
    // The whole block's sum: that of the last 8 and of those before them.
    *owed = _mm512_add_epi8(*owed, _mm512_maskz_permutexvar_epi64(
                                       kAll8, _mm512_set1_epi64(7),
                                       _mm512_add_epi8(before, group_sums)));
    return found;
  }

 private:
  // The maskz forms, with every element kept, spare GCC a false warning
  // about the undefined vector the plain forms start from.
  static constexpr __mmask8 kAll8 = 0xff;
  static constexpr __mmask16 kAll16 = 0xffff;
  static constexpr __mmask32 kAll32 = 0xffffffff;
  // The last byte of each 8 in a 16-byte lane, for a shuffle to spread.
  static constexpr uint8_t kLastOfEights[16] = {7,  7,  7,  7,  7,  7,  7,  7,
                                                15, 15, 15, 15, 15, 15, 15, 15};

  // A move and a byte broadcast, as GCC 12 builds it: Avx512Splat here took
  // AVX-512BW 1.02x to 1.07x the time in cache.
  static __m512i Splat(uint8_t byte) {
    return _mm512_set1_epi8(static_cast<char>(byte));
  }
};
