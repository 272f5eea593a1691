// SPDX-License-Identifier: MIT
// Kernels::plus_and_zero_bytes and Kernels::long_negative_bytes, and the
// digit marks past a block that the latter reads, by AVX-512BW's compares
// into masks, written once for both AVX-512 implementations (the one with
// VBMI2 cannot be run on every machine that tests the other), to include
// inside their namespace and target region.
// No include guard: each implementation compiles its own copy.

// The '+' and '0' bytes among the 64 at `p` that a digit follows, bit i for
// byte i. Requires 65 readable bytes.
inline uint64_t Avx512PlusAndZeros64(const char* p) {
  const __m512i bytes = _mm512_loadu_si512(p);
  const __m512i after =
      _mm512_sub_epi8(_mm512_loadu_si512(p + 1), _mm512_set1_epi8('0'));
  const __mmask64 plus_or_zero =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+')) |
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('0'));
  return _mm512_mask_cmple_epu8_mask(plus_or_zero, after, _mm512_set1_epi8(9));
}

// The digits among the line_space::kLongNegativeRoom bytes past the 64 at
// `p`, and those that are not 0, bit i for byte 64 + i.
struct Avx512DigitsPast {
  uint64_t digits;
  uint64_t nonzero;
};
inline Avx512DigitsPast Avx512DigitMarksPast(const char* p) {
  constexpr int kRoom = line_space::kLongNegativeRoom;
  // The bytes past the block end the vector loaded kRoom bytes on.
  const __m512i past =
      _mm512_sub_epi8(_mm512_loadu_si512(p + kRoom), _mm512_set1_epi8('0'));
  const __mmask64 digits = _mm512_cmple_epu8_mask(past, _mm512_set1_epi8(9));
  return {digits >> (64 - kRoom),
          _mm512_mask_cmpneq_epi8_mask(digits, past, _mm512_setzero_si512()) >>
              (64 - kRoom)};
}

// The bytes among the 64 at `p` where line_space::IsLongNegativeCount holds,
// bit i for byte i. Requires 64 + line_space::kLongNegativeRoom readable
// bytes.
inline uint64_t Avx512LongNegatives64(const char* p) {
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i bytes = _mm512_loadu_si512(p);
  const __mmask64 digits =
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, zero), _mm512_set1_epi8(9));
  const Avx512DigitsPast past = Avx512DigitMarksPast(p);
  return line_space::LongNegativeStarts(
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')), digits,
      _mm512_mask_cmpneq_epi8_mask(digits, bytes, zero), past.digits,
      past.nonzero);
}
