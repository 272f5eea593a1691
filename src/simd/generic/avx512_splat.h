// SPDX-License-Identifier: MIT
// A splat for the line space of both AVX-512 implementations, to include
// inside their namespace and target region.
// No include guard: each implementation compiles its own copy.

// `byte` in every byte, by a broadcast of 32 bits: GCC 12 builds
// _mm512_set1_epi8 of a constant from a general register, a move and a byte
// broadcast, and builds it again wherever registers run short, as in the
// coding of a block, where this loads it from memory in one.
inline __m512i Avx512Splat(uint8_t byte) {
  return _mm512_maskz_broadcastd_epi32(
      0xffff, _mm_cvtsi32_si128(static_cast<int>(byte * 0x01010101u)));
}
