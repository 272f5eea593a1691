// SPDX-License-Identifier: MIT
// Runs of tiny cases taken in byte space (line_code.h), 64 bytes at a time,
// for scan_cases.h, which includes it after defining AddTaken and
// kMaxReadsInARow, where `Isa` has
//
//   static constexpr bool kTakesBlocks;
//     Whether it takes them so, and if so:
//   using Owed;
//     The lines owed at the first count start after a block, in whatever
//     form the next block's check starts from.
//   static Owed Owing(int32_t lines);
//   static int32_t LinesOwed(const Owed& owed);
//   template <bool kPlus>
//   static line_space::BlockMarks MarkBlock(const char* p);
//     The marks of the 64 bytes at `p`, '+' among them if kPlus. Requires
//     64 readable bytes.
//   static uint64_t Blanks64(const char* p);
//     As Kernels::blank_bytes.
//   static line_space::BlockDepths CheckBlock(
//       const char* p, const line_space::BlockLines& lines, Owed* owed);
//     As line_space::CheckBlock, exact wherever the reference's owed lines
//     stay within -128 to 127.
//   static constexpr uint64_t kMaxBlocksInARun;
//     The most blocks in a row, with no count read in place and no case's
//     lines skipped between, to check before giving way to line space,
//     which takes long runs of tiny cases for less on some paths; UINT64_MAX
//     on those where it never does. Unless kCodesLongNegatives (scan_cases.h),
//     a run that has taken a negative count of three digits or more or with
//     leading zeros does not give way: line space would read each such count
//     where it meets one.
//
// No include guard: each implementation compiles its own copy.

// Kernels::check_block, by CheckBlock from lines owed as an int32_t.
template <typename Lines>
line_space::BlockDepths CheckBlockOwing(const char* p,
                                        const line_space::BlockLines& lines,
                                        int32_t* owed) {
  typename Lines::Owed carried = Lines::Owing(*owed);
  const line_space::BlockDepths depths = Lines::CheckBlock(p, lines, &carried);
  *owed = Lines::LinesOwed(carried);
  return depths;
}

// Why TakeBlocks stopped.
enum class BlocksStop {
  kBroken,      // A line is not where the assumption puts it (a stored line
                // that looks like a count, or one that is no count where a
                // count is due), or the blocks hold too few cases to pay.
  kOutOfInput,  // Too few bytes are left for a block to check.
  kCaseLimit,   // It took as many cases as it was allowed.
  kLongRun,     // Its blocks ran kMaxBlocksInARun in a row.
};

// The count starts of a block by kind, and its newlines, bit i for byte i.
struct BlockCases {
  uint64_t newlines = 0;
  uint64_t cases = 0;  // Count-like lines, where cases start.
  uint64_t negatives = 0;
  uint64_t blanks = 0;  // Blank lines taken as steps.
  // Lines where a count is due with no blank line taken as a step right
  // before: the bytes before each are whole cases, and blank lines before
  // the next case.
  uint64_t handovers = 0;

  // Adds those below bit `limit` to `taken` (all for 64): whole cases, and
  // blank lines skipped where counts were due.
  line_space::Window AddTo(line_space::Window taken, int limit) const {
    const uint64_t below = BitsBelow(limit);
    const auto count = [below](uint64_t marks) {
      return static_cast<uint64_t>(__builtin_popcountll(marks & below));
    };
    taken.lines += count(newlines);
    taken.cases += count(cases);
    taken.negatives += count(negatives);
    taken.blanks += count(blanks);
    return taken;
  }
};

// Lines a case may owe past a block before the newline skip takes them,
// where they reach past the next block too: from about this many on
// (measured on heavy-tailed case sizes), skipping them costs less than
// checking their blocks.
constexpr int32_t kSkipOwedLines = 8;

// Blocks TakeBlocks checks before it judges whether they hold enough cases
// for the pass to pay, and the fewest cases a checked block must hold on
// average: a check costs about as much as taking one or two cases one at a
// time, and lines of a hundred bytes or more make few cases a block.
constexpr uint64_t kCheckedBlocksBeforeJudging = 8;
constexpr uint64_t kMinCasesPerBlock = 1;

// Takes the cases from *cursor, where a count is due, block by block while
// every block's lines are where the assumption puts them, up to `max_cases`
// of them, and adds them to *tally. Blank lines where counts are due are
// taken as steps if *blanks_as_steps and as stored lines if not, and the
// other way from the last case start on where a block fails only so; the way
// that last held is left in *blanks_as_steps. If *long_counts, counts start
// past a '+' and leading zeros (IsPlusOrZeroBeforeDigit), and negative
// counts of up to 9 digits, leading zeros and all, are taken; it is set where a
// count due that is not taken starts with a byte that MayStartLongCount. A
// count the check does not code (three digits or more, a '+') is read where it
// is due, and its case's newlines skipped, as are those of any case that owes
// at least kSkipOwedLines lines past a block, unless they end in the next
// block. Moves *cursor past the cases taken: the start of a case's line, or the
// end of a case, never past blank lines after the last case. The bytes it reads
// all lie before `end`.
template <typename Lines>
__attribute__((noinline, flatten)) BlocksStop TakeBlocks(
    const char** cursor, const char* end, uint64_t max_cases,
    bool* blanks_as_steps, bool* long_counts, ScannedCases* tally) {
  using line_space::BlockLines;
  using line_space::BlockMarks;
  using line_space::MarksOn;
  // Where the bytes taken end, and what they hold.
  const char* handover = *cursor;
  line_space::Window at_handover;
  // A recent block with a line to hand over at: where the block starts,
  // what lies before it, its count starts and the last such line's count
  // start.
  struct HandoverBlock {
    const char* at = nullptr;
    line_space::Window before;
    BlockCases cases;
    int last = 0;
  };
  HandoverBlock last_block;
  const char* run_start = *cursor;  // Where the bytes checked last started.
  // Hands over at the last line to hand over at whose count starts before
  // bit `limit` of the block at `at`, if any lies past the handover.
  const auto hand_over = [&](const char* at, const line_space::Window& before,
                             const BlockCases& cases, int limit) {
    const uint64_t below = BitsBelow(limit);
    HandoverBlock block{at, before, cases, 0};
    if ((cases.handovers & below) != 0) {
      block.last = 63 - __builtin_clzll(cases.handovers & below);
    } else if (last_block.at != nullptr) {
      block = last_block;
    } else {
      return;
    }
    const uint64_t newlines_before =
        block.cases.newlines & BitsBelow(block.last);
    // With no newline before it in its block, the line starts after the
    // last one before the block, which is seldom far: found only here, it
    // costs the blocks checked nothing.
    if (newlines_before != 0) {
      handover = block.at + 64 - __builtin_clzll(newlines_before);
    } else {
      handover = block.at;
      while (handover != run_start && handover[-1] != '\n') --handover;
    }
    at_handover = block.cases.AddTo(block.before, block.last);
  };
  const char* q = *cursor;
  const char* flipped_at = nullptr;  // Where blank lines last changed ways.
  int reads_in_a_row = 0;
  uint64_t cases_after_last_read = UINT64_MAX;
  uint64_t blocks_checked = 0;
  BlocksStop stop = BlocksStop::kOutOfInput;
  bool restart = true;  // Whether another run starts where one stopped.
  // One run, from `q`, where a count is due with no line owed, taking blank
  // lines as steps or not and counts written long or not as
  // *blanks_as_steps and *long_counts stand when it starts. Each of the four
  // ways is compiled on its own, which spares the loop the tests and the
  // registers of the ways it does not take: with AVX-512BW, a block of tidy
  // input runs 137 instructions where one loop for all four ran 166, and
  // the pass alone took 0.96x the time in cache.
  const auto take_run = [&](auto as_steps, auto long_forms) {
    last_block.at = nullptr;
    run_start = q;
    line_space::Window sum = at_handover;  // Of the bytes before `q`.
    uint64_t starts_line = 1;              // Whether `q` starts a line.
    uint64_t lead_ins_run_on = 0;
    uint64_t after_blank_run_on = 0;  // Past a blank step, to a count start.
    typename Lines::Owed owed = Lines::Owing(0);
    [[maybe_unused]] uint64_t blocks_in_run = 0;
    // Whether the run has taken a negative count written long.
    [[maybe_unused]] bool long_negatives_taken = false;
    if (end - q < 128) return;
    // Counts written long start past a '+' or a '0' that a digit follows,
    // found from the marks the check reads anyway, with '+' added to them.
    constexpr bool kPlus = decltype(long_forms)::value;
    BlockMarks marks = Lines::template MarkBlock<kPlus>(q);
    for (;;) {
      if (end - q < 128) {
        // Out of bytes to check: the bytes taken end at the last line to
        // hand over at.
        hand_over(q, sum, BlockCases{}, 0);
        break;
      }
      // Asked for four blocks ahead, as line space does: the input was
      // copied in a moment before.
      if (end - q >= 128 + 256) __builtin_prefetch(q + 128 + 256);
      const BlockMarks next = Lines::template MarkBlock<kPlus>(q + 64);
      const uint64_t digit1 = MarksOn(marks.digits, next.digits, 1);
      const uint64_t digit2 = MarksOn(marks.digits, next.digits, 2);
      const uint64_t digit3 = MarksOn(marks.digits, next.digits, 3);
      const uint64_t nonzero1 = MarksOn(marks.nonzero, next.nonzero, 1);
      // Blanks matter only in runs from a line's start, which most blocks
      // have none of.
      const uint64_t starts = marks.newlines << 1 | starts_line;
      const uint64_t counts = line_space::CountStarts(
          starts,
          (long_forms ? (marks.plus | (marks.digits & ~marks.nonzero)) & digit1
                      : 0) |
              ((marks.low & (starts | lead_ins_run_on)) != 0
                   ? Lines::Blanks64(q)
                   : 0),
          &lead_ins_run_on);
      const uint64_t digit_counts = counts & marks.digits;
      BlockLines lines;
      lines.one_digit = digit_counts & ~digit1;
      lines.two_digits = digit_counts & digit1 & ~digit2;
      const uint64_t minus_counts = counts & marks.minus & nonzero1;
      uint64_t negatives = minus_counts & ~(digit2 & digit3);
      if (long_forms) {
        const uint64_t long_negatives = line_space::LongNegativeCounts(
            line_space::LongNegativeCandidates(counts & marks.minus, digit1,
                                               digit2, digit3, nonzero1),
            marks.digits, marks.nonzero, next.digits, next.nonzero);
        negatives |= long_negatives;
        long_negatives_taken |= long_negatives != 0;
      }
      const uint64_t cases = lines.one_digit | lines.two_digits | negatives;
      const uint64_t blank = counts & marks.newlines;
      const uint64_t blank_steps = as_steps ? blank : 0;
      const uint64_t not_count = counts & ~cases & ~blank;
      lines.stored = not_count | (blank & ~blank_steps);
      const line_space::BlockDepths depths = Lines::CheckBlock(q, lines, &owed);
      // The count start after each blank step: adding the step's next byte
      // to the run of bytes that start no count carries to the run's end,
      // as in CountStarts.
      uint64_t after_blank = 0;
      if ((blank_steps | after_blank_run_on) != 0) {
        const bool carry = __builtin_add_overflow(
            blank_steps << 1 | after_blank_run_on, ~counts, &after_blank);
        after_blank_run_on = (carry ? 1 : 0) | blank_steps >> 63;
      }
      const BlockCases here{marks.newlines, cases, negatives, blank_steps,
                            (cases | blank_steps) & ~after_blank};
      const uint64_t broken = ((cases | blank_steps) & ~depths.due) |
                              (lines.stored & ~depths.inside);
      const uint64_t cases_after =
          sum.cases + static_cast<uint64_t>(__builtin_popcountll(cases));
      // The first case past the limit ends the block, unless a line before
      // it breaks the assumption.
      if (cases_after > max_cases) {
        const int over = NthSetBit(cases, max_cases - sum.cases + 1);
        if ((broken & ((uint64_t{2} << over) - 1)) == 0) {
          hand_over(q, sum, here, over + 1);
          stop = BlocksStop::kCaseLimit;
          break;
        }
      }
      if (broken != 0) {
        const int at = __builtin_ctzll(broken);
        const uint64_t bit = uint64_t{1} << at;
        hand_over(q, sum, here, at);
        if ((blank & bit) != 0) {
          // Blank lines the other way round from the last line handed over
          // at, but never twice from one place.
          if (handover == flipped_at) {
            stop = BlocksStop::kBroken;
            break;
          }
          flipped_at = handover;
          *blanks_as_steps = !*blanks_as_steps;
        } else if ((not_count & depths.due & bit) != 0 && !long_forms &&
                   line_space::MayStartLongCount(q[at])) {
          // A count written with a '+' or leading zeros, or a negative one
          // of three digits or more, most likely: from the last line handed
          // over at, such counts are taken too.
          *long_counts = true;
        } else if ((not_count & depths.due & bit) != 0) {
          // A count, maybe, that the check does not code.
          const line_space::Window due = here.AddTo(sum, at);
          reads_in_a_row =
              due.cases == cases_after_last_read ? reads_in_a_row + 1 : 1;
          const char* count_end = q + at;
          int32_t count = 0;
          if (reads_in_a_row > kMaxReadsInARow || due.cases == max_cases ||
              DecimalInt32::Parse(&count_end, end, &count) !=
                  DecimalInt32::kNumber) {
            stop = BlocksStop::kBroken;
            break;
          }
          // A count is due on its line, so the bytes before it are whole
          // cases and blank lines, which go with it.
          const CaseLines case_lines = LinesForCount(count);
          uint64_t found = 0;
          const char* const after =
              SkipNewlines(count_end, end, case_lines.read, &found);
          if (found != case_lines.read) {
            stop = BlocksStop::kOutOfInput;
            break;
          }
          handover = after;
          at_handover = due;
          at_handover.lines += case_lines.read;
          ++at_handover.cases;
          if (case_lines.reports == 0) ++at_handover.negatives;
          cases_after_last_read = at_handover.cases;
        } else {
          stop = BlocksStop::kBroken;
          break;
        }
        q = handover;
        restart = true;
        break;
      }
      // Kept from every fourth block only: copying it costs a twentieth of
      // the pass on tidy input, and handing over up to three blocks before
      // where it could costs little at the few places the pass stops.
      if (here.handovers != 0 && blocks_checked % 4 == 0) {
        last_block = {q, sum, here, 63 - __builtin_clzll(here.handovers)};
      }
      sum = here.AddTo(sum, 64);
      starts_line = marks.newlines >> 63;
      q += 64;
      marks = next;
      ++blocks_checked;
      // Cases read in place or skipped count with those checked: they were
      // taken as fast.
      if (blocks_checked >= kCheckedBlocksBeforeJudging &&
          sum.cases < kMinCasesPerBlock * blocks_checked) {
        hand_over(q - 64, sum, BlockCases{}, 0);
        stop = BlocksStop::kBroken;
        break;
      }
      if constexpr (Lines::kMaxBlocksInARun != UINT64_MAX) {
        if (++blocks_in_run == Lines::kMaxBlocksInARun &&
            (Lines::kCodesLongNegatives || !long_negatives_taken)) {
          hand_over(q - 64, sum, BlockCases{}, 0);
          stop = BlocksStop::kLongRun;
          break;
        }
      }
      // A case that owes many lines past the block: its newlines go by the
      // skip, the last byte's line's own first where its count lay in the
      // block, unless they end in the next block, whose check then costs
      // less than the skip and the fresh start after it (cases of 10 to 30
      // short lines took 0.88x the time in cache with AVX-512BW).
      const int32_t lines_owed = Lines::LinesOwed(owed);
      const uint64_t left = static_cast<uint64_t>(lines_owed) +
                            (starts_line | lead_ins_run_on ? 0 : 1);
      if (lines_owed >= kSkipOwedLines &&
          left > static_cast<uint64_t>(__builtin_popcountll(marks.newlines))) {
        uint64_t found = 0;
        const char* const after = SkipNewlines(q, end, left, &found);
        if (found != left) {
          hand_over(q - 64, sum, BlockCases{}, 0);
          break;
        }
        handover = after;
        at_handover = sum;
        at_handover.lines += left;
        q = after;
        restart = true;
        break;
      }
    }
  };
  const auto take_run_as = [&](auto as_steps) {
    if (*long_counts) {
      take_run(as_steps, std::true_type{});
    } else {
      take_run(as_steps, std::false_type{});
    }
  };
  while (restart) {
    restart = false;
    if (*blanks_as_steps) {
      take_run_as(std::true_type{});
    } else {
      take_run_as(std::false_type{});
    }
  }
  *cursor = handover;
  AddTaken(at_handover, tally);
  return stop;
}
