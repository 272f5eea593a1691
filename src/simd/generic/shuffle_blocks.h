// SPDX-License-Identifier: MIT
// Byte space (take_blocks.h) for the vectors of shuffle_lines.h whose marks
// are gathered by Vec::Bits64 (SSSE3, AVX2), for an implementation file to
// include after shuffle_lines.h, where `Vec` also has
//
//   static Reg SplatEight(uint64_t bytes);  The 8 bytes of `bytes` in every
//                                           8, the lowest first.
//   template <int kShift> static Reg UpInEights(Reg a);  Each 8 bytes moved
//       kShift places up, to the higher addresses, with zeros in.
//   static Reg LanesBefore(Reg a);  In each 16-byte lane, the bytewise sum of
//                                   the lanes before it: 0 in the first.
//   static Reg LastLane(Reg a);     The last lane, in every lane.
//
// Defines ShuffleBlocks: ShuffleLines, with the kernels take_blocks.h asks
// for. No include guard: each implementation compiles its own copy.

struct ShuffleBlocks : ShuffleLines {
  static constexpr bool kTakesBlocks = true;
  static constexpr bool kCodesLongNegatives = false;
  // Line space takes a run of tiny cases for less than the check of its
  // blocks does on these paths, but not the cases one at a time between
  // counts read in place and long cases skipped, so blocks go first: they
  // give way once they run long.
  static constexpr uint64_t kMaxBlocksInARun = 32;
  using Owed = Vec::Reg;  // The lines owed, in every byte.

  static Owed Owing(int32_t lines) {
    return Vec::Splat(static_cast<uint8_t>(lines));
  }

  static int32_t LinesOwed(Owed owed) {
    alignas(Vec::kBytes) uint8_t bytes[Vec::kBytes];
    Vec::Store(bytes, owed);
    return static_cast<int8_t>(bytes[0]);
  }

  template <bool kPlus>
  static line_space::BlockMarks MarkBlock(const char* p) {
    Vec::Bits64 newlines;
    Vec::Bits64 low;
    Vec::Bits64 digits;
    Vec::Bits64 minus;
    Vec::Bits64 nonzero;
    [[maybe_unused]] Vec::Bits64 plus;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto bytes = Vec::Load(p + Vec::kBytes * part);
      const auto values = Vec::Sub(bytes, Vec::Splat('0'));
      const auto newline = Vec::Equal(bytes, Vec::Splat('\n'));
      const auto digit = Vec::AtMost(values, Vec::Splat(9));
      newlines.Add(part, newline);
      low.Add(part, Vec::AndNot(newline, Vec::AtMost(bytes, Vec::Splat(' '))));
      digits.Add(part, digit);
      minus.Add(part, Vec::Equal(bytes, Vec::Splat('-')));
      nonzero.Add(part, Vec::AndNot(Vec::Equal(values, Vec::Splat(0)), digit));
      if constexpr (kPlus) plus.Add(part, Vec::Equal(bytes, Vec::Splat('+')));
    }
    return {newlines.Get(), low.Get(),     digits.Get(),
            minus.Get(),    nonzero.Get(), kPlus ? plus.Get() : 0};
  }

  // Sums the lines owed a part at a time: within each 8 bytes by shifts of
  // 64-bit lanes, then into the second 8 of each lane, then across lanes
  // and parts, carried in every byte.
  static line_space::BlockDepths CheckBlock(const char* p,
                                            const line_space::BlockLines& lines,
                                            Owed* owed) {
    static constexpr uint8_t kFirstEightInSecond[16] = {
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 7, 7, 7, 7, 7, 7, 7, 7};
    static constexpr uint8_t kLastOfLane[16] = {15, 15, 15, 15, 15, 15, 15, 15,
                                                15, 15, 15, 15, 15, 15, 15, 15};
    const auto zero = Vec::Splat(0);
    const auto one_digit = Vec::SplatEight(lines.one_digit);
    const auto two_digits = Vec::SplatEight(lines.two_digits);
    const auto stored = Vec::SplatEight(lines.stored);
    Vec::Bits64 due;
    Vec::Bits64 inside;
    auto carried = *owed;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const char* at = p + Vec::kBytes * part;
      const auto values = Vec::Sub(Vec::Load(at), Vec::Splat('0'));
      auto added = Vec::And(BytesOf(one_digit, part), values);
      if (lines.two_digits != 0) {
        // Ten times a digit below 10, by doublings: no byte overflows.
        const auto twice = Vec::Add(values, values);
        const auto four_times = Vec::Add(twice, twice);
        const auto ten_times =
            Vec::Add(Vec::Add(four_times, four_times), twice);
        const auto next_values = Vec::Sub(Vec::Load(at + 1), Vec::Splat('0'));
        added = Vec::Or(added, Vec::And(BytesOf(two_digits, part),
                                        Vec::Add(ten_times, next_values)));
      }
      // A stored line adds -1: all ones.
      added = Vec::Or(added, BytesOf(stored, part));
      auto sums = Vec::Add(added, Vec::UpInEights<1>(added));
      sums = Vec::Add(sums, Vec::UpInEights<2>(sums));
      sums = Vec::Add(sums, Vec::UpInEights<4>(sums));
      sums =
          Vec::Add(sums, Vec::Shuffle(sums, Vec::Lanes(kFirstEightInSecond)));
      const auto lane_sums = Vec::Shuffle(sums, Vec::Lanes(kLastOfLane));
      const auto before_lane = Vec::LanesBefore(lane_sums);
      const auto depths =
          Vec::Add(Vec::Add(carried, before_lane), Vec::Sub(sums, added));
      due.Add(part, Vec::Equal(depths, zero));
      inside.Add(part, Vec::Greater(depths, zero));
      carried =
          Vec::Add(carried, Vec::LastLane(Vec::Add(before_lane, lane_sums)));
    }
    *owed = carried;
    return {due.Get(), inside.Get()};
  }

 private:
  // The bytes of part `part` of a block whose bits `mask` holds, spread by
  // Vec::SplatEight: all ones where the bit is set.
  static Vec::Reg BytesOf(Vec::Reg mask, ptrdiff_t part) {
    // The byte of the mask that holds each byte's bit, and its bit.
    static constexpr uint8_t kMaskByte[64] = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
        2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
        5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
    static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                         1, 2, 4, 8, 16, 32, 64, 128};
    const auto bit = Vec::Lanes(kBit);
    return Vec::Equal(
        Vec::And(Vec::Shuffle(mask, Vec::Load(kMaskByte + Vec::kBytes * part)),
                 bit),
        bit);
  }
};
