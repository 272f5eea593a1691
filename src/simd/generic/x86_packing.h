// SPDX-License-Identifier: MIT
// The packing steps of shuffle_lines.h's `Vec` as SSSE3 and POPCNT do them,
// for the x86 implementations whose regions enable both (SSSE3, AVX2,
// AVX-512BW) to include inside their namespace and region and derive `Vec`
// from. No include guard: each implementation compiles its own copy.

// Vec::Bits64 for a `Vec` whose Movemask(Reg) gathers the top bit of each of
// its kBytes bytes, as x86's movemask does: each part's bits as it comes.
template <typename Vec>
class MovemaskBits64 {
 public:
  void Add(ptrdiff_t part, typename Vec::Reg marks) {
    bits_ |= uint64_t{Vec::Movemask(marks)} << (Vec::kBytes * part);
  }
  uint64_t Get() const { return bits_; }

 private:
  uint64_t bits_ = 0;
};

struct X86Packing {
  // Each byte's as it is asked for: POPCNT counts it in one instruction.
  class ByteCounts {
   public:
    explicit ByteCounts(uint64_t bits) : bits_(bits) {}
    int In(ptrdiff_t byte) const {
      return __builtin_popcount(bits_ >> (8 * byte) & 0xff);
    }

   private:
    uint64_t bits_;
  };

  static void PackEight(const uint8_t* bytes, const uint8_t* shuffle,
                        uint8_t* out) {
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shuffle))));
  }
};
