// SPDX-License-Identifier: MIT
// The case fast-forward, for an implementation file to include inside its
// namespace and target region, after skip_newlines.h (or a SkipNewlines of
// its own) and after defining `Isa` with Newlines64 (see skip_newlines.h)
// and
//
//   static constexpr bool kLineSpace;
//     Whether runs of tiny cases are taken in line space (line_code.h),
//     and if so:
//   static uint64_t Blanks64(const char* p);
//   static uint64_t PlusAndZeros64(const char* p);
//   static uint64_t LongNegatives64(const char* p);
//   static uint64_t CodeLines(const char* p, uint64_t starts,
//                             bool long_counts, bool* digit_pairs,
//                             uint8_t* out);
//   template <bool kWithBlanks>
//   static line_space::WindowMarks MarkWindow(const uint8_t* codes);
//     As Kernels::blank_bytes, Kernels::plus_and_zero_bytes,
//     Kernels::long_negative_bytes, Kernels::code_lines and
//     Kernels::mark_window(_with_blanks) (kernels.h).
//   static constexpr uint8_t kMaxStep;
//     The largest step CodeLines codes.
//   static line_space::Window WalkWindow(const uint8_t* codes);
//     As Kernels::walk_window.
//   static constexpr uint64_t kMinLinesPerBlock;
//     The fewest lines a block of 64 bytes may hold on average for coding
//     them to beat taking their cases one at a time.
//   static constexpr bool kCodesLongNegatives;
//     Whether CodeLines is asked to code negative counts of three digits or
//     more or with leading zeros once counts written long have come; if
//     not, line space reads each such count where it meets one.
//   static constexpr bool kTakesBlocks;
//     Whether runs of tiny cases are first taken in byte space, with the
//     kernels take_blocks.h asks for.
//
// Defines ScanCases, as Kernels::scan_cases. No include guard: each
// implementation compiles its own copy.

// Adds a whole case to the tally: its line count's `lines`, with `newlines`
// newlines consumed in all, blank lines before the count included.
inline void Count(const CaseLines& lines, uint64_t newlines,
                  ScannedCases* tally) {
  tally->newlines += newlines;
  tally->stored_lines += lines.stored;
  tally->report_lines += lines.reports;
  ++tally->cases;
}

// Adds the whole cases and blank lines of `taken` to *tally. Each case read
// `step` lines, stored all but one of them and reported all of them unless
// its count was negative (LinesForCount makes it so, and line_code.h checks
// it for every count a line is coded with); a blank line did neither.
inline void AddTaken(const line_space::Window& taken, ScannedCases* tally) {
  const uint64_t case_lines = taken.lines - taken.blanks;
  tally->newlines += taken.lines;
  tally->cases += taken.cases;
  tally->stored_lines += case_lines - taken.cases;
  tally->report_lines += case_lines - taken.negatives;
}

// Cases whose counts TakeRound or TakeBlocks reads in place one after
// another, with no other case between them, before it gives way to taking
// them one at a time.
constexpr int kMaxReadsInARow = 4;

#include "simd/generic/take_blocks.h"

// Bytes whose newlines TakeTinyCases marks at once, and the bytes past them
// it may read: a case that starts inside the window may have a line count
// of a sign and a few digits, and the number must end within reach for it
// to count as read.
constexpr ptrdiff_t kTinyWindow = 64;
constexpr ptrdiff_t kTinyRoom = 11;

// Takes, from `p`, up to `max_cases` of the commonest tiny cases, adding
// them to *tally: each starting with its line count, after any white space
// (blank lines and indentation, which the count's read skips), within the
// 64 bytes at `p`, and ending there too, but for the last, which may end
// anywhere before `end`: its lines past the window are skipped there, which
// spares a case of a few lines more the second read of its count that
// taking it alone would cost. Returns the bytes taken. Requires
// kTinyWindow + kTinyRoom readable bytes.
//
// The newlines of the window are marked once; from one case to the next,
// the only work the next case waits for is a shift, a few bit clears and a
// count of trailing zeros. Every choice is a branch, as the line counts in
// a run of tiny cases tend to repeat and so predict well.
inline size_t TakeTinyCases(const char* p, const char* end, uint64_t max_cases,
                            ScannedCases* tally) {
  const uint64_t newlines = Isa::Newlines64(p);
  // Kept in registers for the window, and added to *tally once at the end.
  size_t taken = 0;
  uint64_t cases = 0;
  uint64_t stored = 0;
  uint64_t reports = 0;
  uint64_t newlines_past = 0;  // Those of a last case past the window.
  while (cases < max_cases && taken < kTinyWindow) {
    size_t start = taken;  // Of the count, past any white space.
    while (IsSpace(p[start])) {
      if (++start == kTinyWindow) break;
    }
    const char* q = p + start;
    int32_t count = 0;
    if (start == kTinyWindow ||
        DecimalInt32::Parse(&q, p + kTinyWindow + kTinyRoom, &count) !=
            DecimalInt32::kNumber)
      break;
    const CaseLines lines = LinesForCount(count);
    // The newlines from the case's start: the first ends the count's line,
    // the one `lines.read - 1` further on ends the last line the case reads.
    // Each case falls through to clear one more bit; a loop here (or
    // NthSetBit) ran 10% slower.
    uint64_t last = newlines >> start;
    switch (lines.read) {
      // NOLINTNEXTLINE(bugprone-branch-clone): the clones are the point.
      case 4:
        last &= last - 1;
        [[fallthrough]];
      case 3:
        last &= last - 1;
        [[fallthrough]];
      case 2:
        last &= last - 1;
        [[fallthrough]];
      case 1:
        break;
      default:
        last = 0;
        break;
    }
    if (last != 0) {
      taken = start + static_cast<size_t>(__builtin_ctzll(last)) + 1;
    } else {
      // The case reads more lines than the switch follows, or than the
      // window holds from its start: its last newline is found in the
      // window where it lies there, and otherwise its remaining newlines
      // are skipped past the window, which makes it the window's last (a
      // `taken` past the window ends the loop).
      const auto in_window =
          static_cast<uint64_t>(__builtin_popcountll(newlines >> start));
      if (in_window >= lines.read) {
        taken = start +
                static_cast<size_t>(NthSetBit(newlines >> start, lines.read)) +
                1;
      } else {
        uint64_t found = 0;
        const char* const after =
            SkipNewlines(p + kTinyWindow, end, lines.read - in_window, &found);
        if (found != lines.read - in_window) break;
        newlines_past = found;
        taken = static_cast<size_t>(after - p);
      }
    }
    ++cases;
    stored += lines.stored;
    reports += lines.reports;
  }
  // The newlines the cases taken consumed in the window all lie before
  // `taken`.
  const uint64_t consumed =
      newlines & BitsBelow(static_cast<int>(std::min<size_t>(taken, 64)));
  tally->newlines +=
      static_cast<uint64_t>(__builtin_popcountll(consumed)) + newlines_past;
  tally->stored_lines += stored;
  tally->report_lines += reports;
  tally->cases += cases;
  return taken;
}

// Takes the next cases one at a time from *cursor, up to `max_cases` of them
// (at least one): a window's worth of tiny ones, or any one case whole. Adds
// them to *tally, moves *cursor past them and returns true, or returns
// false if the next case is not whole in [*cursor, end) or its count is bad.
inline bool TakeNextCases(const char** cursor, const char* end,
                          uint64_t max_cases, ScannedCases* tally) {
  const char* const p = *cursor;
  if (end - p >= kTinyWindow + kTinyRoom) {
    const size_t taken = TakeTinyCases(p, end, max_cases, tally);
    if (taken != 0) {
      *cursor = p + taken;
      return true;
    }
  }
  const char* q = p;
  uint64_t blank_newlines = 0;
  while (q != end && IsSpace(*q)) {
    if (*q++ == '\n') ++blank_newlines;
  }
  // A number cut off by the end, or a bad one, is left to the general case
  // reader.
  int32_t count = 0;
  if (DecimalInt32::Parse(&q, end, &count) != DecimalInt32::kNumber)
    return false;
  const CaseLines lines = LinesForCount(count);
  uint64_t found = 0;
  const char* after = SkipNewlines(q, end, lines.read, &found);
  if (found != lines.read) return false;
  *cursor = after;
  Count(lines, blank_newlines + lines.read, tally);
  return true;
}

// The offset of the start of line `line` of a round, from the newline marks
// of its blocks and the newlines before each. The search starts at block
// *block, which should lie near the line's, before or after it, and leaves
// *block at the line's. Requires the round to hold `line` newlines.
inline size_t OffsetOfLine(const LineSpaceScratch& scratch, uint64_t line,
                           size_t* block) {
  if (line == 0) return 0;
  size_t at = *block;
  while (scratch.newlines_before[at] >= line) --at;
  while (scratch.newlines_before[at] +
             static_cast<uint64_t>(
                 __builtin_popcountll(scratch.newline_marks[at])) <
         line)
    ++at;
  *block = at;
  return 64 * at +
         static_cast<size_t>(NthSetBit(scratch.newline_marks[at],
                                       line - scratch.newlines_before[at])) +
         1;
}

// Reads the count of line `line` of a round that starts at `p`, a line that is
// not count like where a count is due, into *lines if it holds a count after
// all, one the round does not code (a '+' or leading zeros where *long_counts
// is not set, a negative one of three digits or more or with a leading zero
// where it is not set or the path does not code such counts, one of ten digits
// or more, a step too long for the kernels). Returns whether it does, and sets
// *long_counts if its first byte past the blanks MayStartLongCount
// (line_code.h). The line's own newline must lie within the round: the count's
// read cannot run off it.
inline bool ReadUncodedCount(const char* p, const char* end,
                             const LineSpaceScratch& scratch, uint64_t line,
                             size_t* line_block, bool* long_counts,
                             CaseLines* lines) {
  const char* q = p + OffsetOfLine(scratch, line, line_block);
  while (line_space::IsBlank(*q)) ++q;
  if (line_space::MayStartLongCount(*q)) *long_counts = true;
  int32_t count = 0;
  if (DecimalInt32::Parse(&q, end, &count) != DecimalInt32::kNumber)
    return false;
  *lines = LinesForCount(count);
  return true;
}

// Blocks a round codes before it judges whether its lines are short enough
// for line space to pay.
constexpr size_t kBlocksBeforeJudging = 4;

// Lines coded past those a window's check reads: a check that loads codes
// stored a moment before waits for the stores to land, and ran 7% slower on
// tidy tiny cases. Where line space stops soon, though, as among cases of
// many lines, the lines coded ahead are wasted (7% on heavy-tailed case
// sizes), so a round codes ahead only once it has taken this many lines.
constexpr uint64_t kCodedAhead = 128;
constexpr uint64_t kLinesBeforeCodingAhead = 1024;

// One round of TakeWindows: codes the lines of up to kRoundBlocks blocks
// from *cursor and takes the cases that start on them, up to `max_cases`.
template <typename Lines>
line_space::LinesStop TakeRound(const char** cursor, const char* end,
                                uint64_t max_cases, LineSpaceScratch* scratch,
                                bool* long_counts, ScannedCases* tally) {
  using line_space::kWindowCodes;
  using line_space::LinesStop;
  constexpr size_t kRoundBlocks = LineSpaceScratch::kRoundBlocks;
  const char* const p = *cursor;
  const ptrdiff_t codable = end - p - line_space::kLongNegativeRoom;
  const size_t max_blocks =
      codable < 64 ? 0
                   : std::min(kRoundBlocks, static_cast<size_t>(codable / 64));
  uint8_t* const codes = scratch->codes;
  uint64_t* const newline_marks = scratch->newline_marks;
  size_t blocks = 0;
  uint64_t coded = 0;
  uint64_t newlines = 0;
  uint64_t starts_line = 1;      // Bit 0: whether the next block starts a line.
  uint64_t lead_ins_run_on = 0;  // Whether a line's lead-ins run into it.
  bool digit_pairs = false;      // What CodeLines carries.
  // The round's lines taken so far; the next window starts after them.
  line_space::Window taken;
  size_t line_block = 0;  // The block of the last line OffsetOfLine found.
  // Whether the last window checked both ways passed with blank lines taken
  // as steps: where blank lines come between cases, most windows do.
  bool blanks_as_steps = false;
  // Codes blocks until the round holds `wanted` lines, or as many as it
  // may, with negative counts of three digits or more or with leading zeros
  // coded if `long_negatives` says so; returns false if its lines turn out too
  // long for line space.
  const auto code_blocks_as = [&](uint64_t wanted, auto long_negatives) {
    constexpr bool kLongNegatives = decltype(long_negatives)::value;
    while (newlines < wanted && blocks < max_blocks) {
      if (blocks >= kBlocksBeforeJudging &&
          newlines < Lines::kMinLinesPerBlock * blocks)
        return false;
      const char* block = p + 64 * blocks;
      // Asked for four blocks ahead, where the round reaches: on a Skylake
      // Xeon the coding otherwise waits on loads of the input the kernel
      // has just copied in (with it, 0.95x the CPU with AVX-512BW and 0.97x
      // with SSSE3, measured; the newline skip gained nothing so).
      if (blocks + 4 < max_blocks) __builtin_prefetch(block + 256);
      const uint64_t marks = Lines::Newlines64(block);
      const uint64_t count_starts = line_space::CountStarts(
          marks << 1 | starts_line,
          Lines::Blanks64(block) |
              (*long_counts ? Lines::PlusAndZeros64(block) : 0),
          &lead_ins_run_on);
      coded += Lines::CodeLines(block, count_starts, kLongNegatives,
                                &digit_pairs, codes + coded);
      starts_line = marks >> 63;
      scratch->newlines_before[blocks] = newlines;
      newline_marks[blocks++] = marks;
      newlines += static_cast<uint64_t>(__builtin_popcountll(marks));
    }
    return true;
  };
  // Negative counts of three digits or more or with leading zeros are coded
  // once counts written long have come on the paths that code them at all
  // (kCodesLongNegatives). The others keep runs with such counts in byte
  // space (take_blocks.h) and read one where line space meets it: the loop with
  // both ways in it took tidy input 1.03x the instructions pinned to SSSE3.
  // Each way is compiled on its own, which spares the loop a test and the
  // registers of the way it does not take.
  const auto code_blocks = [&](uint64_t wanted) {
    if constexpr (Lines::kCodesLongNegatives) {
      if (*long_counts) return code_blocks_as(wanted, std::true_type{});
    }
    return code_blocks_as(wanted, std::false_type{});
  };
  // The case after the round's lines, if its newlines were counted past
  // them, and where it ends.
  CaseLines past_lines{};
  const char* past_lines_end = nullptr;
  // Cases read in place with no other case between them.
  int reads_in_a_row = 0;
  uint64_t cases_after_last_read = UINT64_MAX;
  LinesStop stop = LinesStop::kRoundFull;
  while (stop == LinesStop::kRoundFull) {
    const bool short_lines =
        code_blocks(taken.lines + kWindowCodes +
                    (taken.lines >= kLinesBeforeCodingAhead ? kCodedAhead : 0));
    if (newlines < taken.lines + kWindowCodes) {
      if (!short_lines)
        stop = LinesStop::kOneAtATime;
      else if (blocks < kRoundBlocks)
        stop = LinesStop::kOutOfLines;
      break;
    }
    // Where none of a window's lines is blank, both ways of taking blank
    // lines check alike, so it is checked once (a blank line past them can
    // only fail the check, and the walk that follows takes it). One with a
    // blank line is checked first the way the last such window passed; where
    // that fails, it is checked with blank lines as stored lines, or as steps
    // only where the window starts on one: elsewhere blank lines taken as
    // steps cost the walk of stored lines that look like counts more than
    // they save it.
    const uint8_t* const window_codes = codes + taken.lines;
    const auto check = [window_codes](bool with_blanks) {
      return line_space::CheckWindow(
          with_blanks ? Lines::template MarkWindow<true>(window_codes)
                      : Lines::template MarkWindow<false>(window_codes),
          window_codes);
    };
    bool with_blanks =
        blanks_as_steps && line_space::HoldsBlankLine(window_codes);
    line_space::Window window = check(with_blanks);
    if (window.lines == 0 &&
        (with_blanks || window_codes[0] == line_space::kBlankLine)) {
      with_blanks = !with_blanks;
      window = check(with_blanks);
      if (window.lines != 0) blanks_as_steps = with_blanks;
    }
    if (window.lines != 0 && window.cases <= max_cases - taken.cases) {
      taken.Add(window);
      continue;
    }
    // Stored lines that look like counts: the window's cases followed from
    // its first line by the kernel's walk, or one at a time, still in line
    // space, where the case limit falls within the window.
    const line_space::Window walked = Lines::WalkWindow(window_codes);
    if (walked.cases <= max_cases - taken.cases) {
      taken.Add(walked);
      // Short of the window's end, the walk stopped at a line that is not
      // count like.
      if (walked.lines < line_space::kWindowLines)
        stop = LinesStop::kOneAtATime;
    } else {
      stop = line_space::FollowCases(
          codes, taken.lines + line_space::kWindowLines, max_cases, &taken);
    }
    // Where a count is due, a line that is not count like may still hold a
    // count, one the kernels do not code: its case is taken if its lines
    // lie among those coded, and otherwise its newlines are counted, which
    // costs less than coding its lines, and it ends the round. Where such
    // counts come one after another, though, taking their cases one at a
    // time is faster.
    if (stop == LinesStop::kOneAtATime) {
      reads_in_a_row =
          taken.cases == cases_after_last_read ? reads_in_a_row + 1 : 1;
    }
    CaseLines lines;
    if (stop == LinesStop::kOneAtATime && taken.cases != max_cases &&
        reads_in_a_row <= kMaxReadsInARow &&
        ReadUncodedCount(p, end, *scratch, taken.lines, &line_block,
                         long_counts, &lines)) {
      stop = LinesStop::kRoundFull;
      if (newlines - taken.lines < lines.read) {
        uint64_t found = 0;
        const char* const after =
            SkipNewlines(p + OffsetOfLine(*scratch, taken.lines, &line_block),
                         end, lines.read, &found);
        if (found == lines.read) {
          // The blank lines before its count go with it.
          taken.trailing_blanks = 0;
          past_lines = lines;
          past_lines_end = after;
        }
        break;
      }
      taken.lines += lines.read;
      ++taken.cases;
      if (lines.reports == 0) ++taken.negatives;
      taken.trailing_blanks = 0;
      cases_after_last_read = taken.cases;
    }
  }
  // Blank lines after the last case go with the next case, which is not
  // taken here.
  taken.GiveBackTrailingBlanks();
  AddTaken(taken, tally);
  if (past_lines_end != nullptr) {
    Count(past_lines, past_lines.read, tally);
    *cursor = past_lines_end;
    return stop;
  }
  // The round's end may lie in any block: found by halves.
  if (taken.lines != 0) {
    const uint64_t* const before = scratch->newlines_before;
    line_block = static_cast<size_t>(
        std::upper_bound(before, before + blocks, taken.lines - 1) - before -
        1);
  }
  *cursor = p + OffsetOfLine(*scratch, taken.lines, &line_block);
  return stop;
}

// Takes windows of 64 lines of tiny cases from *cursor (see line_code.h),
// up to `max_cases` cases, adding them to *tally and moving *cursor past
// them, a round of up to kRoundBlocks blocks at a time. Counts are found
// past a '+' and leading zeros where *long_counts is set, and it is set
// where a count not coded is read whose first byte MayStartLongCount.
// The bytes it reads all lie before `end`. Never returns kRoundFull. Kept
// out of line: inlined into the loop that takes cases one at a time, it
// slowed that loop down.
template <typename Lines>
__attribute__((noinline, flatten)) line_space::LinesStop TakeWindows(
    const char** cursor, const char* end, uint64_t max_cases,
    LineSpaceScratch* scratch, bool* long_counts, ScannedCases* tally) {
  const uint64_t cases_before = tally->cases;
  for (;;) {
    const char* const round_start = *cursor;
    const line_space::LinesStop stop =
        TakeRound<Lines>(cursor, end, max_cases - (tally->cases - cases_before),
                         scratch, long_counts, tally);
    if (stop != line_space::LinesStop::kRoundFull) return stop;
    if (*cursor == round_start) return line_space::LinesStop::kOneAtATime;
  }
}

// Cases taken one at a time after TakeWindows asks for it, before line space
// is tried again; doubled for each time in a row it asks up to
// kMaxOneAtATimeDoublings times, as each try codes at least 128 lines.
constexpr uint64_t kCasesOneAtATime = 32;
constexpr int kMaxOneAtATimeDoublings = 7;

// Cases taken in line space or one at a time after TakeBlocks breaks,
// before it is tried again; doubled for each time in a row it takes fewer,
// up to kMaxCasesOutOfBlocks, which is also what a run it gave way on takes.
// Each spell in line space starts afresh; spells of 4,096 cases took tidy
// input 1.03x the time in cache pinned to AVX2 and SSSE3.
constexpr uint64_t kCasesOutOfBlocks = 64;
constexpr uint64_t kMaxCasesOutOfBlocks = 16384;

template <typename Lines>
ScannedCases ScanCasesWith(std::string_view bytes, uint64_t max_cases,
                           LineSpaceScratch* scratch) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  ScannedCases tally;
  uint64_t one_at_a_time_until = 0;
  int one_at_a_time_runs = 0;
  uint64_t blocks_from = 0;
  uint64_t cases_out_of_blocks = kCasesOutOfBlocks;
  // Whether TakeBlocks last took cases and stopped only because its run
  // grew long.
  [[maybe_unused]] bool blocks_ran_long = false;
  bool blanks_as_steps = false;
  // Whether counts longer than the passes take at first have come (written
  // with a '+' or leading zeros, or negative ones of three digits or more):
  // from then on the passes take them too, which costs them a little on
  // every block.
  bool long_counts = false;
  while (tally.cases < max_cases) {
    // The cases to take before TakeBlocks is tried again.
    uint64_t limit = max_cases;
    if constexpr (Lines::kTakesBlocks) {
      if (tally.cases >= blocks_from) {
        const uint64_t before = tally.cases;
        const BlocksStop stop =
            TakeBlocks<Lines>(&p, end, max_cases - tally.cases,
                              &blanks_as_steps, &long_counts, &tally);
        if (tally.cases == max_cases) break;
        blocks_ran_long = stop == BlocksStop::kLongRun && tally.cases != before;
        if (stop == BlocksStop::kOutOfInput) {
          blocks_from = UINT64_MAX;
        } else {
          // A long run goes on in line space for as long as the pass would
          // wait at most: runs of tiny cases tend to go on.
          cases_out_of_blocks =
              stop == BlocksStop::kLongRun ? kMaxCasesOutOfBlocks
              : tally.cases - before >= kCasesOutOfBlocks
                  ? kCasesOutOfBlocks
                  : std::min(2 * cases_out_of_blocks, kMaxCasesOutOfBlocks);
          blocks_from = tally.cases + cases_out_of_blocks;
        }
      }
      limit = std::min(max_cases, blocks_from);
    }
    if constexpr (Lines::kLineSpace) {
      if (tally.cases >= one_at_a_time_until) {
        const uint64_t before = tally.cases;
        const line_space::LinesStop stop = TakeWindows<Lines>(
            &p, end, limit - tally.cases, scratch, &long_counts, &tally);
        // A try that took fewer cases than a spell one at a time does not
        // count as paying.
        if (tally.cases - before >= kCasesOneAtATime) one_at_a_time_runs = 0;
        if constexpr (Lines::kTakesBlocks) {
          // Where line space stops short in a run the pass gave way on (on
          // lines too long for it to pay, say, which the pass takes while
          // its blocks hold a case each on average), the pass takes the run
          // up again at once, not a case at a time. Taken one at a time
          // until the pass was due again, 6 cases in 10 of heavy-tailed
          // sizes were, and they took 1.26x the time in cache with AVX2
          // (4 MB, best of 11 runs); SSSE3 ran about as fast either way.
          if (stop == line_space::LinesStop::kOneAtATime && blocks_ran_long) {
            blocks_from = tally.cases;
            continue;
          }
        }
        if (stop == line_space::LinesStop::kOneAtATime) {
          one_at_a_time_until =
              tally.cases +
              (kCasesOneAtATime
               << std::min(one_at_a_time_runs++, kMaxOneAtATimeDoublings));
        } else if (stop != line_space::LinesStop::kCaseLimit ||
                   limit == max_cases) {
          one_at_a_time_until = UINT64_MAX;
        }
        if (tally.cases == limit) continue;
      }
    }
    if (!TakeNextCases(&p, end, limit - tally.cases, &tally)) break;
  }
  tally.bytes = static_cast<size_t>(p - bytes.data());
  return tally;
}

__attribute__((flatten)) ScannedCases ScanCases(std::string_view bytes,
                                                uint64_t max_cases,
                                                LineSpaceScratch* scratch) {
  return ScanCasesWith<Isa>(bytes, max_cases, scratch);
}
