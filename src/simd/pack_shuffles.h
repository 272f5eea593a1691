// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_PACK_SHUFFLES_H_
#define FOURTH_SIMD_PACK_SHUFFLES_H_

#include <array>
#include <cstdint>

// For every mask of 8 bytes, the byte shuffle that packs the bytes it marks
// to the front, in order: how the 128- and 256-bit kernels pack line codes
// without a compress instruction. Byte k of an entry, in little-endian
// order, is the index of the byte that goes to place k, 0 to 7 (0 past the
// packed ones): an index x86's shuffle and Advanced SIMD's table lookup read
// alike, as neither has its top bit set nor lies past the 8 bytes.
constexpr std::array<uint64_t, 256> MakePackShuffles() {
  std::array<uint64_t, 256> shuffles{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    int packed = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((mask >> byte & 1) != 0)
        shuffles[mask] |= uint64_t{byte} << (8 * packed++);
    }
  }
  return shuffles;
}
inline constexpr std::array<uint64_t, 256> kPackShuffles = MakePackShuffles();

#endif  // FOURTH_SIMD_PACK_SHUFFLES_H_
