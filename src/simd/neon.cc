// SPDX-License-Identifier: MIT
// Advanced SIMD, on every aarch64: 16 bytes at a time. Runs of tiny cases go
// by line space as with SSSE3, with its table lookup standing in for the
// byte shuffle (generic/shuffle_lines.h), a quarter of a window at a time.

#include "simd/generic/needs.h"
#include "simd/pack_shuffles.h"

#if defined(FOURTH_SIMD_NEON)
#include <arm_neon.h>

namespace neon {
namespace {

bool Supported() { return true; }

// Each byte's bit within its group of eight, for Vec::Bits64.
constexpr uint8_t kBitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                    1, 2, 4, 8, 16, 32, 64, 128};

// Advanced SIMD is part of the aarch64 baseline: the region only marks where
// the implementation's own code lies.
FOURTH_TARGET_REGION("+simd")

struct Vec {
  using Reg = uint8x16_t;
  static constexpr ptrdiff_t kBytes = 16;

  static Reg Load(const void* p) {
    return vld1q_u8(static_cast<const uint8_t*>(p));
  }
  static void Store(void* p, Reg bytes) {
    vst1q_u8(static_cast<uint8_t*>(p), bytes);
  }
  static Reg Splat(uint8_t byte) { return vdupq_n_u8(byte); }
  static Reg Lanes(const uint8_t* lane) { return vld1q_u8(lane); }
  static Reg Add(Reg a, Reg b) { return vaddq_u8(a, b); }
  static Reg Sub(Reg a, Reg b) { return vsubq_u8(a, b); }
  static Reg And(Reg a, Reg b) { return vandq_u8(a, b); }
  static Reg Or(Reg a, Reg b) { return vorrq_u8(a, b); }
  static Reg AndNot(Reg a, Reg b) { return vbicq_u8(b, a); }
  static Reg Equal(Reg a, Reg b) { return vceqq_u8(a, b); }
  static Reg Greater(Reg a, Reg b) {
    return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
  }
  static Reg Select(Reg mask, Reg a, Reg b) { return vbslq_u8(mask, a, b); }
  static Reg AtMost(Reg a, Reg b) { return vcleq_u8(a, b); }
  static Reg Shuffle(Reg table, Reg index) {
    // The lookup gives 0 for an index past the table: keeping the top bit
    // and the low 4 gives exactly that where the top bit is set.
    return vqtbl1q_u8(table, vandq_u8(index, vdupq_n_u8(0x8f)));
  }
  template <int kShift>
  static Reg Concat(Reg low, Reg high) {
    return vextq_u8(low, high, kShift);
  }
  static Reg SumEights(Reg bytes) {
    return vreinterpretq_u8_u64(vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(bytes))));
  }
  static Reg AddEights(Reg a, Reg b) {
    return vreinterpretq_u8_u64(
        vaddq_u64(vreinterpretq_u64_u8(a), vreinterpretq_u64_u8(b)));
  }
  static uint32_t LowSum(Reg sums) {
    return static_cast<uint32_t>(vaddvq_u64(vreinterpretq_u64_u8(sums)));
  }
  static bool Any(Reg marks) { return vmaxvq_u8(marks) != 0; }
  // No instruction gathers a bit per byte. Each byte keeps the bit for its
  // place in its group of eight; three rounds of pairwise adds then gather
  // each group into one byte, the groups in order, so that the low word,
  // read little-endian, has bit i for byte i: 9 instructions for 64 bytes.
  // Narrowing each byte to 4 bits (vshrn) takes 2 for 16 bytes, but leaves
  // a word with a nibble per byte, from which gathering every fourth bit
  // takes more than the adds do.
  class Bits64 {
   public:
    void Add(ptrdiff_t part, Reg marks) {
      weighted_[part] = vandq_u8(marks, vld1q_u8(kBitOfByte));
    }
    uint64_t Get() const {
      const uint8x16_t quads = vpaddq_u8(vpaddq_u8(weighted_[0], weighted_[1]),
                                         vpaddq_u8(weighted_[2], weighted_[3]));
      return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
    }

   private:
    uint8x16_t weighted_[64 / kBytes];
  };
  // All 8 at once: the aarch64 baseline has no scalar bit count, and
  // counting each byte through a vector register takes four instructions.
  class ByteCounts {
   public:
    explicit ByteCounts(uint64_t bits)
        : counts_(vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(bits))),
                                0)) {}
    int In(ptrdiff_t byte) const {
      return static_cast<int>(counts_ >> (8 * byte) & 0xff);
    }

   private:
    uint64_t counts_;
  };
  static void PackEight(const uint8_t* bytes, const uint8_t* shuffle,
                        uint8_t* out) {
    vst1_u8(out, vtbl1_u8(vld1_u8(bytes), vld1_u8(shuffle)));
  }
};

#include "simd/generic/shuffle_lines.h"

// With ShuffleLines' Newlines64 too: its Bits64 shares the pairwise adds
// among the four parts, all a Newlines64 of this file's own would do.
using Isa = ShuffleLines;

#include "simd/generic/skip_newlines.h"
// After the newline skip, which it takes cases one at a time with.
#include "simd/generic/scan_cases.h"

FOURTH_UNTARGET_REGION

}  // namespace

extern const Kernels kKernels =
    LineSpaceKernels<Isa>(Supported, SkipNewlines, ScanCases);

}  // namespace neon
#endif  // FOURTH_SIMD_NEON
