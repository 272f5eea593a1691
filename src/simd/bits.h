// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_BITS_H_
#define FOURTH_SIMD_BITS_H_

#include <cstdint>

// The position of the `n`-th set bit of `mask`, counting from the lowest and
// from 1. Requires 1 <= n <= the number of bits set in `mask`.
inline int NthSetBit(uint64_t mask, uint64_t n) {
  for (; n > 1; --n) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

// The mask of bits 0 to n - 1. Requires 0 <= n <= 64.
inline uint64_t BitsBelow(int n) {
  return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

#endif  // FOURTH_SIMD_BITS_H_
