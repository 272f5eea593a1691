// SPDX-License-Identifier: MIT
// Newline marks and line space for vectors of 16-byte lanes with a byte
// shuffle within each lane (SSSE3, AVX2, AVX-512BW, Advanced SIMD), for an
// implementation file to include inside its namespace and target region,
// after including simd/pack_shuffles.h before the region and defining `Vec`:
//
//   using Reg;                      A vector of kBytes bytes: 16, 32 or 64.
//   static constexpr ptrdiff_t kBytes;
//   static Reg Load(const void* p); Unaligned.
//   static void Store(void* p, Reg bytes);  Aligned to kBytes.
//   static Reg Splat(uint8_t byte);
//   static Reg Lanes(const uint8_t* lane);  The 16 bytes at `lane`, in every
//                                           lane.
//   static Reg Add(Reg a, Reg b), Sub(Reg a, Reg b);  Bytewise, wrapping.
//   static Reg And(Reg a, Reg b), Or(Reg a, Reg b);
//   static Reg AndNot(Reg a, Reg b);  ~a & b.
//   static Reg Equal(Reg a, Reg b);   All ones where the bytes are equal.
//   static Reg Greater(Reg a, Reg b); All ones where a > b, signed.
//   static Reg Select(Reg mask, Reg a, Reg b);  a where mask's bytes are
//                                               all ones, b where 0.
//   static Reg AtMost(Reg a, Reg b);  All ones where a <= b, unsigned.
//   static Reg Shuffle(Reg table, Reg index);  Byte index & 15 of the lane's
//       table, or 0 where the index's top bit is set.
//   template <int kShift> static Reg Concat(Reg low, Reg high);
//       The kBytes bytes from byte kShift on of `low` followed by `high`,
//       for kShift from 1 to kBytes - 1.
//   static Reg SumEights(Reg bytes);  Each 8 bytes' sum, in 64-bit lanes.
//   static Reg AddEights(Reg a, Reg b);  Adds 64-bit lanes.
//   static uint32_t LowSum(Reg sums); The sum of the 64-bit lanes, low 32
//                                     bits.
//   static bool Any(Reg marks);  Whether any byte is set, each all ones
//                                or 0.
//   class Bits64;  Gathers the marks of 64 bytes into a mask, kBytes at
//                  a time, each byte all ones or 0, in any order of parts:
//     void Add(ptrdiff_t part, Reg marks);  Of bytes kBytes * part on.
//     uint64_t Get() const;  Once every part is in: bit i set when byte i
//                            is all ones.
//   class ByteCounts;  The bits set in each byte of a word:
//     explicit ByteCounts(uint64_t bits);
//     int In(ptrdiff_t byte) const;  Of byte `byte`, 0 to 7.
//   static void PackEight(const uint8_t* bytes, const uint8_t* shuffle,
//                         uint8_t* out);
//       Writes the 8 bytes bytes[shuffle[i]] to out[i]: the shuffles are
//       kPackShuffles' (pack_shuffles.h), whose indices are 0 to 7.
//
// Defines ShuffleLines, an `Isa` for scan_cases.h (line space, with its
// Newlines64, Blanks64, PlusAndZeros64, LongNegatives64, CodeLines,
// MarkWindow and WalkWindow), which codes counts from 0 to 15, those one
// lane's shuffle looks up.
// No include guard: each implementation compiles its own copy.

struct ShuffleLines {
  // The codes looked up by one shuffle: counts 0 to 15.
  static constexpr int32_t kMaxCount = 15;
  static constexpr uint8_t kMaxStep =
      line_space::CodeForCount(kMaxCount) & line_space::kStepBits;
  static constexpr ptrdiff_t kParts = 64 / Vec::kBytes;
  static constexpr bool kLineSpace = true;
  static constexpr bool kTakesBlocks = false;
  static constexpr bool kCodesLongNegatives = true;
  static constexpr uint64_t kMinLinesPerBlock = 4;

  static uint64_t Newlines64(const char* p) {
    Vec::Bits64 newlines;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      newlines.Add(part, Vec::Equal(Vec::Load(p + Vec::kBytes * part),
                                    Vec::Splat('\n')));
    }
    return newlines.Get();
  }

  // Looked up by a byte's low 4 bits, the byte itself where it is blank:
  // only a blank byte finds itself.
  static constexpr uint8_t kBlankOf[16] = {' ', 0, 0, 0,    0,    0,    0, 0,
                                           0,   9, 0, 0x0b, 0x0c, 0x0d, 0, 0};

  static uint64_t Blanks64(const char* p) {
    Vec::Bits64 blanks;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto reg = Vec::Load(p + Vec::kBytes * part);
      blanks.Add(part,
                 Vec::Equal(Vec::Shuffle(Vec::Lanes(kBlankOf), reg), reg));
    }
    return blanks.Get();
  }

  static uint64_t PlusAndZeros64(const char* p) {
    Vec::Bits64 found;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const char* at = p + Vec::kBytes * part;
      const auto bytes = Vec::Load(at);
      const auto digit_after = Vec::AtMost(
          Vec::Sub(Vec::Load(at + 1), Vec::Splat('0')), Vec::Splat(9));
      found.Add(part, Vec::And(Vec::Or(Vec::Equal(bytes, Vec::Splat('+')),
                                       Vec::Equal(bytes, Vec::Splat('0'))),
                               digit_after));
    }
    return found.Get();
  }

  static uint64_t LongNegatives64(const char* p) {
    constexpr ptrdiff_t kRoom = line_space::kLongNegativeRoom;
    static_assert(kRoom < Vec::kBytes);
    Vec::Bits64 minus;
    Vec::Bits64 digits;
    Vec::Bits64 nonzero;
    Vec::Bits64 past_digits;
    Vec::Bits64 past_nonzero;
    const auto zero = Vec::Splat(0);
    const auto mark = [](Vec::Reg values, Vec::Bits64* digits_of,
                         Vec::Bits64* nonzero_of, ptrdiff_t part) {
      const auto digit = Vec::AtMost(values, Vec::Splat(9));
      digits_of->Add(part, digit);
      nonzero_of->Add(part,
                      Vec::AndNot(Vec::Equal(values, Vec::Splat(0)), digit));
    };
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto bytes = Vec::Load(p + Vec::kBytes * part);
      minus.Add(part, Vec::Equal(bytes, Vec::Splat('-')));
      mark(Vec::Sub(bytes, Vec::Splat('0')), &digits, &nonzero, part);
      // The bytes past the block, at the start of the first part, and no
      // digit after them.
      if (part == 0) {
        mark(Vec::Sub(Vec::Concat<Vec::kBytes - kRoom>(
                          Vec::Load(p + 64 + kRoom - Vec::kBytes), zero),
                      Vec::Splat('0')),
             &past_digits, &past_nonzero, part);
      } else {
        past_digits.Add(part, zero);
        past_nonzero.Add(part, zero);
      }
    }
    return line_space::LongNegativeStarts(minus.Get(), digits.Get(),
                                          nonzero.Get(), past_digits.Get(),
                                          past_nonzero.Get());
  }

  // Codes every byte, then packs the codes of the bytes that start lines
  // 8 at a time through a table, and then codes the long negative counts
  // among them one by one: they are few, and looked for only where the
  // coding saw a '-' that may start one, so that counts written long with
  // none cost line space little more than counts written short.
  static uint64_t CodeLines(const char* p, uint64_t starts, bool long_counts,
                            bool* digit_pairs, uint8_t* out) {
    alignas(Vec::kBytes) uint8_t codes[64];
    const auto may_start_long_negatives =
        CodeBytesUntilPairs(p, digit_pairs, codes);
    const Vec::ByteCounts starts_in(starts);
    uint8_t* next = out;
    for (ptrdiff_t group = 0; group < 8; ++group) {
      const unsigned mask = starts >> (8 * group) & 0xff;
      Vec::PackEight(codes + 8 * group,
                     reinterpret_cast<const uint8_t*>(&kPackShuffles[mask]),
                     next);
      next += starts_in.In(group);
    }
    if (long_counts && Vec::Any(may_start_long_negatives))
      CodeLongNegatives(p, starts, out);
    return static_cast<uint64_t>(next - out);
  }

  // The code of the line that would start at each of the 64 bytes at `p`,
  // to `codes`, aligned to Vec::kBytes, with negative counts of three digits
  // or more not coded; returns marks that Vec::Any finds set where a byte
  // may start such a count. Requires 64 + kBlockRoom readable bytes at `p`.
  static Vec::Reg CodeBytes(const char* p, uint8_t* codes) {
    auto may_start_long_negatives = Vec::Splat(0);
    CodeParts<true>(p, codes, &may_start_long_negatives);
    return may_start_long_negatives;
  }

  // As CodeBytes, with *digit_pairs as CodeLines has it: faster until a
  // block holds a digit that another follows.
  static Vec::Reg CodeBytesUntilPairs(const char* p, bool* digit_pairs,
                                      uint8_t* codes) {
    // Where no digit follows another, every count is a digit or '-' and a
    // digit, which code in about half the work: runs of tiny cases mostly
    // come so. Whether a block does is known only once its bytes are
    // coded, so they are coded so until a block turns out to hold a digit
    // pair, which is then coded again the other way, as are the blocks
    // after it. Looking for pairs in the full coding too, to go back to the
    // short way, took stored numbers, which hold them in every block, 1.03x
    // to 1.04x the time in cache.
    if (*digit_pairs) return CodeBytes(p, codes);
    // With no digit pair, no count has three digits.
    auto none = Vec::Splat(0);
    if (!Vec::Any(CodeParts<false>(p, codes, &none))) return none;
    *digit_pairs = true;
    return CodeAgainWithPairs(p, codes);
  }

  // Follows each line's step with a shuffle of its 16 lines and the 16
  // after them, where its successor lies.
  template <bool kWithBlanks>
  static line_space::WindowMarks MarkWindow(const uint8_t* codes) {
    // Each line's place in its lane, biased so that with a step added it
    // indexes the line's successor among the 16 lines here, and among the
    // 16 ahead: in the index's low 4 bits where the successor lies there,
    // with its top bit set, so that the shuffle finds 0, where it does not.
    // Steps are at most 16.
    static constexpr uint8_t kPlacesHere[16] = {
        0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
        0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f};
    static constexpr uint8_t kPlacesAhead[16] = {
        0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
    static_assert(kMaxStep <= 16);
    const auto zero = Vec::Splat(0);
    const auto place_here = Vec::Lanes(kPlacesHere);
    const auto place_ahead = Vec::Lanes(kPlacesAhead);
    Vec::Bits64 broken_bits;
    Vec::Bits64 negative_bits;
    // With blank lines as steps, any code but kNotCount is count like,
    // kBlankLine included: the lines that are not are gathered instead.
    [[maybe_unused]] Vec::Bits64 count_like_bits;
    [[maybe_unused]] Vec::Bits64 not_count_bits;
    [[maybe_unused]] Vec::Bits64 blank_bits;
    auto sums = zero;
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const uint8_t* at = codes + Vec::kBytes * part;
      const auto here = Vec::Load(at);
      const auto ahead = Vec::Load(at + 16);
      auto steps = Vec::And(here, Vec::Splat(line_space::kStepBits));
      if constexpr (kWithBlanks) {
        const auto blanks =
            Vec::Equal(here, Vec::Splat(line_space::kBlankLine));
        steps = Vec::Or(steps, Vec::And(blanks, Vec::Splat(1)));
        blank_bits.Add(part, blanks);
      }
      const auto successor =
          Vec::Or(Vec::Shuffle(here, Vec::Add(place_here, steps)),
                  Vec::Shuffle(ahead, Vec::Add(place_ahead, steps)));
      if constexpr (kWithBlanks) {
        const auto not_count = Vec::Equal(here, zero);
        not_count_bits.Add(part, not_count);
        broken_bits.Add(part,
                        Vec::AndNot(not_count, Vec::Equal(successor, zero)));
      } else {
        // Count-like codes are above 0 as signed bytes; kBlankLine is below.
        const auto count_like = Vec::Greater(here, zero);
        count_like_bits.Add(part, count_like);
        broken_bits.Add(part,
                        Vec::AndNot(Vec::Greater(successor, zero), count_like));
      }
      negative_bits.Add(
          part, Vec::Equal(here, Vec::Splat(line_space::kNegativeCount)));
      sums = Vec::AddEights(sums, Vec::SumEights(steps));
    }
    line_space::WindowMarks marks{};
    if constexpr (kWithBlanks) {
      marks.count_like = ~not_count_bits.Get();
      marks.blanks = blank_bits.Get();
    } else {
      marks.count_like = count_like_bits.Get();
    }
    marks.negatives = negative_bits.Get();
    marks.broken = broken_bits.Get();
    // A sum of 64 steps: at most 64 * 63.
    marks.step_sum = Vec::LowSum(sums);
    return marks;
  }

  // Follows the cases from line 0: by lanes of 16 lines (WalkByLanes) where
  // none of the window's lines is blank, and two cases at a time
  // (WalkInPairs) where one is, which it then counts.
  static line_space::Window WalkWindow(const uint8_t* codes) {
    return line_space::HoldsBlankLine(codes) ? WalkInPairs(codes)
                                             : WalkByLanes(codes);
  }

  // WalkWindow's walk of a window with no blank line. For each line, where
  // the walk from it leaves the line's lane of 16, and the cases and
  // negative counts on the way, are found for all 64 lines at once by
  // pointer doubling within each lane (four rounds of shuffles, as a lane
  // holds at most 16 steps); line 0 then crosses the lanes, a load each.
  // With steps of at most 16, as CodeLines codes them, each crossing
  // reaches the next lane: the walk's chain is four loads whatever the
  // cases, and the test after each, whether the walk has left the window,
  // always goes the same way. A longer step may skip lanes.
  static line_space::Window WalkByLanes(const uint8_t* codes) {
    // Where the walk from each line leaves its lane, counted from the
    // lane's first line (16 on: the lanes after), or the line not count
    // like where it stops; and the cases and negative counts it takes on
    // the way.
    alignas(64) uint8_t exits[64];
    alignas(64) uint8_t cases_on_the_way[64];
    alignas(64) uint8_t negatives_on_the_way[64];
    const auto zero = Vec::Splat(0);
    const auto one = Vec::Splat(1);
    const auto lane_lines = Vec::Splat(16);
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto here = Vec::Load(codes + Vec::kBytes * part);
      // A line not count like steps to itself, where the walk stays. A
      // successor is at most 15 + 63, below 128 as the signed compares
      // need.
      auto exit = Vec::Add(Vec::Lanes(line_space::kLinePlaces),
                           Vec::And(here, Vec::Splat(line_space::kStepBits)));
      // Count-like codes are above 0 as signed bytes.
      auto cases = Vec::And(Vec::Greater(here, zero), one);
      auto negatives = Vec::And(
          Vec::Equal(here, Vec::Splat(line_space::kNegativeCount)), one);
      for (int round = 0; round < 4; ++round) {
        const auto inside = Vec::Greater(lane_lines, exit);
        cases = Vec::Add(cases, Vec::And(inside, Vec::Shuffle(cases, exit)));
        negatives = Vec::Add(negatives,
                             Vec::And(inside, Vec::Shuffle(negatives, exit)));
        exit = Vec::Select(inside, Vec::Shuffle(exit, exit), exit);
      }
      Vec::Store(exits + Vec::kBytes * part, exit);
      Vec::Store(cases_on_the_way + Vec::kBytes * part, cases);
      Vec::Store(negatives_on_the_way + Vec::kBytes * part, negatives);
    }
    line_space::Window walked;
    uint64_t at = 0;
    // Each step leaves a lane for a later one, or stays where the walk
    // stopped.
    for (int lane = 0; lane < 4 && at < 64; ++lane) {
      walked.cases += cases_on_the_way[at];
      walked.negatives += negatives_on_the_way[at];
      at = (at & ~uint64_t{15}) + exits[at];
    }
    walked.lines = at;
    return walked;
  }

 private:
  // WalkWindow's walk of a window with a blank line, two cases at a time. Each
  // line's successor (the next line for a blank line, itself where it is not
  // count like, which ends the walk) and its successor's successor are found
  // for all 64 lines at once, the second by shuffles of the first; line 0 then
  // follows those, marking the lines it steps from, whose marks give the tally.
  // Following the codes one case at a time puts a load and a step's
  // arithmetic per case on one chain; this puts a load per two cases there
  // (pinned to AVX2, stored numbers took 0.85x the CPU time so, and 0.90x
  // pinned to SSSE3; four at a time, with one more round of shuffles, 0.99x
  // and 1.10x that again).
  static line_space::Window WalkInPairs(const uint8_t* codes) {
    alignas(64) uint8_t successor[64];
    alignas(64) uint8_t second[64];
    Vec::Bits64 count_like_bits;
    Vec::Bits64 negative_bits;
    Vec::Bits64 blank_bits;
    const auto zero = Vec::Splat(0);
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto here = Vec::Load(codes + Vec::kBytes * part);
      const auto blanks = Vec::Equal(here, Vec::Splat(line_space::kBlankLine));
      const auto steps =
          Vec::Or(Vec::And(here, Vec::Splat(line_space::kStepBits)),
                  Vec::And(blanks, Vec::Splat(1)));
      Vec::Store(
          successor + Vec::kBytes * part,
          Vec::Add(Vec::Load(line_space::kLinePlaces + Vec::kBytes * part),
                   steps));
      // Count-like codes are above 0 as signed bytes; kBlankLine is below.
      count_like_bits.Add(part, Vec::Greater(here, zero));
      negative_bits.Add(
          part, Vec::Equal(here, Vec::Splat(line_space::kNegativeCount)));
      blank_bits.Add(part, blanks);
    }
    // A successor is at most 63 + 63, below 128 as the signed compares need.
    // Its own successor is looked up in the table of the 16 lines it lies
    // among; one past the window is left as it is.
    const Vec::Reg tables[4] = {
        Vec::Lanes(successor), Vec::Lanes(successor + 16),
        Vec::Lanes(successor + 32), Vec::Lanes(successor + 48)};
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      const auto line = Vec::Load(successor + Vec::kBytes * part);
      auto found = Vec::Shuffle(tables[0], line);
      for (int table = 1; table < 4; ++table) {
        found = Vec::Select(
            Vec::Greater(line,
                         Vec::Splat(static_cast<uint8_t>(16 * table - 1))),
            Vec::Shuffle(tables[table], line), found);
      }
      Vec::Store(second + Vec::kBytes * part,
                 Vec::Select(Vec::Greater(line, Vec::Splat(63)), line, found));
    }
    uint64_t stepped_from = 1;
    uint32_t at = 0;
    for (;;) {
      const uint32_t next = successor[at];
      const uint32_t after_next = second[at];
      if (next == at || next >= 64) {
        at = next;
        break;
      }
      stepped_from |= uint64_t{1} << next;
      if (after_next == next || after_next >= 64) {
        at = after_next;
        break;
      }
      stepped_from |= uint64_t{1} << after_next;
      at = after_next;
    }
    const uint64_t cases = stepped_from & count_like_bits.Get();
    const uint64_t blanks = stepped_from & blank_bits.Get();
    line_space::Window walked;
    walked.lines = at;
    walked.cases = static_cast<uint64_t>(__builtin_popcountll(cases));
    walked.negatives = static_cast<uint64_t>(
        __builtin_popcountll(stepped_from & negative_bits.Get()));
    walked.blanks = static_cast<uint64_t>(__builtin_popcountll(blanks));
    walked.trailing_blanks = static_cast<uint64_t>(__builtin_popcountll(
        cases == 0 ? blanks
                   : blanks & ~BitsBelow(64 - __builtin_clzll(cases))));
    return walked;
  }

  // A vector's bytes less '0', and which of them are digits. Worked out
  // once per vector: the bytes one to three places on, which a count's
  // code also reads, are shifted in from the next vector's.
  struct Digits {
    Vec::Reg values;
    Vec::Reg is_digit;

    static Digits Of(Vec::Reg bytes) {
      const auto values = Vec::Sub(bytes, Vec::Splat('0'));
      return {values, Vec::AtMost(values, Vec::Splat(9))};
    }
  };

  // Codes the block's bytes with CodeVector, and returns marks that Vec::Any
  // finds set where a digit follows another among the block's bytes, or
  // unless kMayHoldPairs, among the bytes past it that the codes read: where
  // it finds none, the codes are right. Marks in *may_start_long_negatives
  // as CodeVector does.
  template <bool kMayHoldPairs>
  static Vec::Reg CodeParts(const char* p, uint8_t* codes,
                            Vec::Reg* may_start_long_negatives) {
    // Each part's digits, then those of the bytes past the block that a
    // count starting in it reaches.
    Digits digits[kParts + 1];
    for (ptrdiff_t part = 0; part < kParts; ++part)
      digits[part] = Digits::Of(Vec::Load(p + Vec::kBytes * part));
    digits[kParts] =
        Digits::Of(Vec::Concat<Vec::kBytes - line_space::kBlockRoom>(
            Vec::Load(p + 64 + line_space::kBlockRoom - Vec::kBytes),
            Vec::Splat(0)));
    const auto& past = digits[kParts].is_digit;
    auto pairs = kMayHoldPairs
                     ? Vec::Splat(0)
                     : Vec::And(past, Vec::Concat<1>(past, Vec::Splat(0)));
    for (ptrdiff_t part = 0; part < kParts; ++part) {
      Vec::Store(codes + Vec::kBytes * part,
                 CodeVector<kMayHoldPairs>(Vec::Load(p + Vec::kBytes * part),
                                           digits[part], digits[part + 1],
                                           &pairs, may_start_long_negatives));
    }
    return pairs;
  }

  // Codes the long negative counts among the lines that start at `starts`
  // in the block at `p`, whose codes CodeLines wrote to `out`.
  static void CodeLongNegatives(const char* p, uint64_t starts, uint8_t* out) {
    for (uint64_t left = LongNegatives64(p) & starts; left != 0;
         left &= left - 1) {
      const uint64_t below = (uint64_t{1} << __builtin_ctzll(left)) - 1;
      out[__builtin_popcountll(starts & below)] = line_space::kNegativeCount;
    }
  }

  // Out of line, so that the coding it follows keeps no values for it.
  [[gnu::noinline]] static Vec::Reg CodeAgainWithPairs(const char* p,
                                                       uint8_t* codes) {
    return CodeBytes(p, codes);
  }

  // The code of the line that would start at each byte of `bytes`, given
  // the Digits of `bytes` and of the vector after it, with the negative
  // counts IsLongNegativeCount takes not coded; marks in *pairs each of its
  // digits that a digit follows, and if kMayHoldPairs, in
  // *may_start_long_negatives each '-' that such a count may start with. Unless
  // kMayHoldPairs, the codes are right only where no digit follows another in
  // the bytes they read.
  template <bool kMayHoldPairs>
  static Vec::Reg CodeVector(Vec::Reg bytes, const Digits& here,
                             const Digits& after, Vec::Reg* pairs,
                             Vec::Reg* may_start_long_negatives) {
    const auto digit0 = here.is_digit;
    const auto d0 = here.values;
    const auto digit1 = Vec::Concat<1>(here.is_digit, after.is_digit);
    *pairs = Vec::Or(*pairs, Vec::And(digit0, digit1));
    const auto d1 = Vec::Concat<1>(here.values, after.values);
    const auto code_of = Vec::Lanes(line_space::kCodeOfCount.code);
    // '-', a digit that is not 0, and maybe one more digit.
    const auto minus = Vec::Equal(bytes, Vec::Splat('-'));
    const auto zero1 = Vec::Equal(d1, Vec::Splat(0));
    auto negative = Vec::And(minus, Vec::AndNot(zero1, digit1));
    Vec::Reg digits_code;
    if constexpr (kMayHoldPairs) {
      // Looked up by a count's first digit d, the index that, with the
      // second digit e added, finds the code of 10 * d + e: in its low 4
      // bits where that is at most 15, and where it is more, with its top
      // bit set, so that nothing is found.
      static constexpr uint8_t kTensIndex[16] = {
          0, 0x80 - 16 + 10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
      static_assert(kMaxCount == 15);
      const auto digit2 = Vec::Concat<2>(here.is_digit, after.is_digit);
      const auto digit3 = Vec::Concat<3>(here.is_digit, after.is_digit);
      // A count of one digit or two, looked up in the code table where it
      // is small enough.
      const auto one_digit = Vec::AndNot(digit1, digit0);
      const auto two_digits = Vec::AndNot(digit2, Vec::And(digit0, digit1));
      const auto index =
          Vec::Select(one_digit, d0,
                      Vec::Add(Vec::Shuffle(Vec::Lanes(kTensIndex), d0), d1));
      digits_code = Vec::And(Vec::Or(one_digit, two_digits),
                             Vec::Shuffle(code_of, index));
      const auto long_form = Vec::And(digit2, digit3);
      // Those line_space::LongNegativeCandidates finds, and some more.
      *may_start_long_negatives =
          Vec::Or(*may_start_long_negatives,
                  Vec::And(minus, Vec::And(digit2, Vec::Or(digit3, zero1))));
      negative = Vec::AndNot(long_form, negative);
    } else {
      digits_code = Vec::And(digit0, Vec::Shuffle(code_of, d0));
    }
    const auto blank_line = Vec::And(Vec::Equal(bytes, Vec::Splat('\n')),
                                     Vec::Splat(line_space::kBlankLine));
    return Vec::Or(
        Vec::Or(digits_code,
                Vec::And(negative, Vec::Splat(line_space::kNegativeCount))),
        blank_line);
  }
};
