// SPDX-License-Identifier: MIT
#ifndef FOURTH_NEWLINE_MASK_H_
#define FOURTH_NEWLINE_MASK_H_

// The newline marks every fast path is built on, one struct per instruction
// set, and the bulk newline skip built on them. For the implementations of
// newline_scan.cc and case_scanner.cc only: code that uses a struct other
// than PlainMask must run only where CanRun says its level can.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

#if defined(FOURTH_SIMD_X86)
#include <immintrin.h>
#endif
#if defined(FOURTH_SIMD_NEON)
#include <arm_neon.h>
#endif

// Each struct's Newlines64(p) returns the newlines among the 64 bytes at `p`
// as a mask whose bit i is set when byte i is '\n', on every machine and in
// either byte order. Requires 64 readable bytes.

struct PlainMask {
  static uint64_t Newlines64(const char* p) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
      mask |= static_cast<uint64_t>(p[i] == '\n') << i;
    return mask;
  }
};

#if defined(FOURTH_SIMD_X86)

struct Sse2Mask {
  __attribute__((target("sse2"))) static uint64_t Newlines64(const char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (ptrdiff_t i = 0; i < 4; ++i) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      mask |= uint64_t{static_cast<uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
              << (16 * i);
    }
    return mask;
  }
};

struct Avx2Mask {
  __attribute__((target("avx2"))) static uint64_t Newlines64(const char* p) {
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const uint64_t low_mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
    const uint64_t high_mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
    return low_mask | high_mask << 32;
  }
};

struct Avx512Mask {
  __attribute__((target("avx512f,avx512bw"))) static uint64_t Newlines64(
      const char* p) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p),
                                  _mm512_set1_epi8('\n'));
  }
};

#endif  // FOURTH_SIMD_X86

#if defined(FOURTH_SIMD_NEON)

struct NeonMask {
  static uint64_t Newlines64(const char* p) {
    // Each matching byte keeps the bit for its place in its group of eight;
    // three rounds of pairwise adds then gather each group into one byte,
    // the groups in order, so that the low word, read little-endian, has
    // bit i for byte i.
    static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                      1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vld1q_u8(kBits);
    const uint8x16_t newline = vdupq_n_u8('\n');
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    uint8x16_t marks[4];
    for (int i = 0; i < 4; ++i)
      marks[i] = vandq_u8(vceqq_u8(vld1q_u8(bytes + 16 * i), newline), bits);
    const uint8x16_t quads =
        vpaddq_u8(vpaddq_u8(marks[0], marks[1]), vpaddq_u8(marks[2], marks[3]));
    const uint8x16_t groups = vpaddq_u8(quads, quads);
    return vgetq_lane_u64(vreinterpretq_u64_u8(groups), 0);
  }
};

#endif  // FOURTH_SIMD_NEON

// Finds the `count`-th newline in [begin, end), count >= 1, counting the
// newlines of 64 bytes at a time with `Mask`: on short lines, that beats
// looking for them one by one. Returns the position just past it and sets
// *found to `count`; when the range holds fewer, returns `end` and sets
// *found to the number it holds. For a function with Mask's target that
// inlines it whole.
template <typename Mask>
inline const char* SkipNewlinesWith(const char* begin, const char* end,
                                    uint64_t count, uint64_t* found) {
  uint64_t left = count;
  const char* p = begin;
  while (end - p >= 64) {
    uint64_t mask = Mask::Newlines64(p);
    const auto in_block = static_cast<uint64_t>(__builtin_popcountll(mask));
    if (in_block < left) {
      left -= in_block;
      p += 64;
      continue;
    }
    // The wanted newline is in this block: clear the ones before it.
    for (; left > 1; --left) mask &= mask - 1;
    *found = count;
    return p + __builtin_ctzll(mask) + 1;
  }
  for (; p != end; ++p) {
    if (*p == '\n' && --left == 0) {
      *found = count;
      return p + 1;
    }
  }
  *found = count - left;
  return end;
}

// Without vectors, memchr finds each newline faster than a 64-byte mask.
template <>
inline const char* SkipNewlinesWith<PlainMask>(const char* begin,
                                               const char* end, uint64_t count,
                                               uint64_t* found) {
  uint64_t seen = 0;
  const char* p = begin;
  while (seen < count) {
    const void* newline = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (newline == nullptr) break;
    p = static_cast<const char*>(newline) + 1;
    ++seen;
  }
  *found = seen;
  return seen == count ? p : end;
}

#endif  // FOURTH_NEWLINE_MASK_H_
