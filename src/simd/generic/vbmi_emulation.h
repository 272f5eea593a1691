// SPDX-License-Identifier: MIT
// For test builds only (FOURTH_EMULATE_VBMI): the VBMI and VBMI2
// instructions that avx512vbmi2.cc uses, done byte by byte with AVX-512BW,
// so that its kernels run, and are tested against the plain reference, on
// CPUs that have AVX-512BW without them. Declared inside the file's
// namespace, they hide the intrinsics of the same names there; they are
// many times slower, so such a build is never timed or shipped. For
// avx512vbmi2.cc to include inside its namespace and region. No include
// guard: only that file includes it.

// The bytes of `table` that the low 6 bits of each byte of `index` pick.
inline __m512i EmulatedPermute(__m512i index, __m512i table) {
  alignas(64) uint8_t picks[64];
  alignas(64) uint8_t from[64];
  alignas(64) uint8_t picked[64];
  _mm512_store_si512(picks, index);
  _mm512_store_si512(from, table);
  for (int i = 0; i < 64; ++i) picked[i] = from[picks[i] & 63];
  return _mm512_load_si512(picked);
}

inline __m512i _mm512_maskz_permutexvar_epi8(__mmask64 kept, __m512i index,
                                             __m512i table) {
  return _mm512_maskz_mov_epi8(kept, EmulatedPermute(index, table));
}

// The bytes of `low` followed by `high` that the low 7 bits of each byte of
// `index` pick.
inline __m512i _mm512_permutex2var_epi8(__m512i low, __m512i index,
                                        __m512i high) {
  const __mmask64 from_high =
      _mm512_test_epi8_mask(index, _mm512_set1_epi8(64));
  return _mm512_mask_mov_epi8(EmulatedPermute(index, low), from_high,
                              EmulatedPermute(index, high));
}

// The bytes of `bytes` that `kept` marks, packed from byte 0 on, then zeros.
inline __m512i _mm512_maskz_compress_epi8(__mmask64 kept, __m512i bytes) {
  alignas(64) uint8_t from[64];
  alignas(64) uint8_t packed[64] = {};
  _mm512_store_si512(from, bytes);
  int next = 0;
  for (int i = 0; i < 64; ++i) {
    if ((kept >> i & 1) != 0) packed[next++] = from[i];
  }
  return _mm512_load_si512(packed);
}
