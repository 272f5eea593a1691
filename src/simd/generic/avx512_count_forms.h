// SPDX-License-Identifier: MIT
// Kernels::plus_and_zero_bytes and Kernels::long_negative_bytes by
// AVX-512BW's compares into masks, written once for both AVX-512
// implementations (the one with VBMI2 cannot be run on every machine that
// tests the other), to include inside their namespace and target region.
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

// The bytes among the 64 at `p` where line_space::IsLongNegativeCount holds,
// bit i for byte i. Requires 64 + line_space::kLongNegativeRoom readable
// bytes.
inline uint64_t Avx512LongNegatives64(const char* p) {
  constexpr int kRoom = line_space::kLongNegativeRoom;
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  const __m512i bytes = _mm512_loadu_si512(p);
  const __mmask64 digits =
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, zero), nine);
  // The bytes past the block end the vector loaded kRoom bytes on.
  const __m512i past = _mm512_loadu_si512(p + kRoom);
  const __mmask64 past_digits =
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(past, zero), nine);
  return line_space::LongNegativeStarts(
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')), digits,
      _mm512_mask_cmpneq_epi8_mask(digits, bytes, zero),
      past_digits >> (64 - kRoom),
      _mm512_mask_cmpneq_epi8_mask(past_digits, past, zero) >> (64 - kRoom));
}
