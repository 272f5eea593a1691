// SPDX-License-Identifier: MIT
// Kernels::plus_and_zero_bytes and Kernels::long_negative_bytes, and the
// check of negative counts written long that the latter shares with
// line coding, by AVX-512BW's compares into masks, written once for both
// AVX-512 implementations (the one with VBMI2 cannot be run on every machine
// that tests the other), to include inside their namespace and target region.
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

// The counts among `candidates`, '-' bytes of the 64 at `p` that two digits
// follow (line_space::LongNegativeCandidates), where
// line_space::IsLongNegativeCount holds, given `nonzero1`, the bytes whose
// next is a digit that is not 0. Requires 64 + line_space::kLongNegativeRoom
// readable bytes.
inline uint64_t Avx512LongNegativeCounts(const char* p, uint64_t candidates,
                                         uint64_t nonzero1) {
  // A candidate's digits number ten or more where bytes 3 to 10 past its
  // '-' are digits too: the largest of their differences from '0' is at most
  // 9. Eight loads and a tree of maximums took counts written long 0.9x the
  // time in cache that the runs of digit marks doubled as scalars did
  // (line_space::LongNegativeCounts).
  static_assert(line_space::kLongNegativeRoom == 10);
  const __m512i zero = _mm512_set1_epi8('0');
  const auto from_zero = [p, zero](int by) {
    return _mm512_sub_epi8(_mm512_loadu_si512(p + by), zero);
  };
  const __m512i largest = _mm512_max_epu8(
      _mm512_max_epu8(_mm512_max_epu8(from_zero(3), from_zero(4)),
                      _mm512_max_epu8(from_zero(5), from_zero(6))),
      _mm512_max_epu8(_mm512_max_epu8(from_zero(7), from_zero(8)),
                      _mm512_max_epu8(from_zero(9), from_zero(10))));
  const uint64_t in_range =
      candidates & ~_mm512_cmple_epu8_mask(largest, _mm512_set1_epi8(9));
  // A first digit that is not 0 makes the count so; those led by 0s, which
  // are rare, need a digit that is not 0 to end the 0s.
  const uint64_t zero_led = in_range & ~nonzero1;
  if (zero_led == 0) return in_range;
  const __m512i values = from_zero(0);
  const __mmask64 digit = _mm512_cmple_epu8_mask(values, _mm512_set1_epi8(9));
  const __mmask64 nonzero =
      _mm512_mask_cmpneq_epi8_mask(digit, values, _mm512_setzero_si512());
  const Avx512DigitsPast past = Avx512DigitMarksPast(p);
  return (in_range & nonzero1) |
         line_space::LongNegativeCounts(zero_led, digit, nonzero, past.digits,
                                        past.nonzero);
}

// The bytes among the 64 at `p` where line_space::IsLongNegativeCount holds,
// bit i for byte i. Requires 64 + line_space::kLongNegativeRoom readable
// bytes.
inline uint64_t Avx512LongNegatives64(const char* p) {
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  const auto digits_at = [p, zero, nine](int by) {
    return _mm512_cmple_epu8_mask(
        _mm512_sub_epi8(_mm512_loadu_si512(p + by), zero), nine);
  };
  const __mmask64 digit1 = digits_at(1);
  const __mmask64 nonzero1 =
      _mm512_mask_cmpneq_epi8_mask(digit1, _mm512_loadu_si512(p + 1), zero);
  const uint64_t candidates = line_space::LongNegativeCandidates(
      _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('-')),
      digit1, digits_at(2), digits_at(3), nonzero1);
  // Most blocks have none, or where counts like these come, most have some:
  // either way the test predicts well.
  return candidates == 0 ? 0
                         : Avx512LongNegativeCounts(p, candidates, nonzero1);
}
