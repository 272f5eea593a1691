// SPDX-License-Identifier: MIT
// Advanced SIMD, on every aarch64. Tiny cases are taken one at a time.

#include "simd/generic/needs.h"

#if defined(FOURTH_SIMD_NEON)
#include <arm_neon.h>

namespace neon {
namespace {

bool Supported() { return true; }

// Advanced SIMD is part of the aarch64 baseline: the region only marks where
// the implementation's own code lies.
FOURTH_TARGET_REGION("+simd")

struct Isa {
  static constexpr bool kLineSpace = false;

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

#include "simd/generic/scan_cases.h"
#include "simd/generic/skip_newlines.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels = {Supported, SkipNewlines, ScanCases, nullptr,
                                 nullptr,   nullptr,      nullptr,   0,
                                 nullptr};

}  // namespace neon
#endif  // FOURTH_SIMD_NEON
