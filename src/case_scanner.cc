// SPDX-License-Identifier: MIT
#include "case_scanner.h"

#include <algorithm>

#include "ascii.h"
#include "case_lines.h"
#include "decimal.h"
#include "line_space.h"
#include "newline_mask.h"
#include "simd.h"

namespace {

// Adds a whole case to the tally: its line count's `lines`, with `newlines`
// newlines consumed in all, blank lines before the count included.
void Count(const CaseLines& lines, uint64_t newlines, ScannedCases* tally) {
  tally->newlines += newlines;
  tally->stored_lines += lines.stored;
  tally->report_lines += lines.reports;
  ++tally->cases;
}

// Bytes whose newlines TakeTinyCases marks at once, and the bytes past them
// it may read: a case that starts inside the window may have a line count
// of a sign and a few digits, and the number must end within reach for it
// to count as read.
constexpr ptrdiff_t kWindow = 64;
constexpr ptrdiff_t kRoom = 11;

// Takes, from `p`, up to `max_cases` of the commonest tiny cases, adding
// them to *tally: each starting with its line count, reading at most four
// lines, and all of them ending within the 64 bytes at `p`. Returns the
// bytes taken. Requires kWindow + kRoom readable bytes.
//
// The newlines of the window are marked once; from one case to the next,
// the only work the next case waits for is a shift, a few bit clears and a
// count of trailing zeros. Every choice is a branch, as the line counts in
// a run of tiny cases tend to repeat and so predict well.
template <typename Mask>
size_t TakeTinyCases(const char* p, uint64_t max_cases, ScannedCases* tally) {
  const uint64_t newlines = Mask::Newlines64(p);
  // Kept in registers for the window, and added to *tally once at the end.
  size_t taken = 0;
  uint64_t cases = 0;
  uint64_t stored = 0;
  uint64_t reports = 0;
  while (cases < max_cases && taken < kWindow) {
    const char* q = p + taken;
    int32_t count = 0;
    if (DecimalInt32::Parse(&q, p + kWindow + kRoom, &count) !=
        DecimalInt32::kNumber)
      break;
    const CaseLines lines = LinesForCount(count);
    // The newlines from the case's start: the first ends the count's line,
    // the one `lines.read - 1` further on ends the last line the case reads.
    // Each case falls through to clear one more bit; a loop here ran 10%
    // slower.
    uint64_t last = newlines >> taken;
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
    if (last == 0) break;  // The case runs past the window.
    taken += static_cast<size_t>(__builtin_ctzll(last)) + 1;
    ++cases;
    stored += lines.stored;
    reports += lines.reports;
  }
  // The newlines the cases taken consumed all lie before `taken`.
  const uint64_t consumed =
      taken == 64 ? newlines : newlines & ((uint64_t{1} << taken) - 1);
  tally->newlines += static_cast<uint64_t>(__builtin_popcountll(consumed));
  tally->stored_lines += stored;
  tally->report_lines += reports;
  tally->cases += cases;
  return taken;
}

// Takes the next cases one at a time from *cursor, up to `max_cases` of them
// (at least one): a window's worth of tiny ones, or any one case whole. Adds
// them to *tally, moves *cursor past them and returns true, or returns
// false if the next case is not whole in [*cursor, end) or its count is bad.
template <typename Mask>
bool TakeNextCases(const char** cursor, const char* end, uint64_t max_cases,
                   ScannedCases* tally) {
  const char* const p = *cursor;
  if (end - p >= kWindow + kRoom) {
    const size_t taken = TakeTinyCases<Mask>(p, max_cases, tally);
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
  const char* after = SkipNewlinesWith<Mask>(q, end, lines.read, &found);
  if (found != lines.read) return false;
  *cursor = after;
  Count(lines, blank_newlines + lines.read, tally);
  return true;
}

// Bytes TakeWindows codes lines of in one go, in blocks of 64.
constexpr size_t kRoundBlocks = 256;

// The cases of one window of line space, if its check holds.
struct Window {
  uint64_t lines = 0;  // 0 if the check failed.
  uint64_t cases = 0;
  uint64_t negatives = 0;
};

// Whether the marks of the window whose codes start at `codes` bear out that
// its cases start on exactly its count-like lines, line 0 first (see
// line_space.h).
Window CheckWindow(const line_space::WindowMarks& marks, const uint8_t* codes) {
  if ((marks.count_like & 1) == 0) return {};
  const int last = 63 - __builtin_clzll(marks.count_like);
  const uint64_t lines =
      static_cast<uint64_t>(last) + (codes[last] & line_space::kStepBits);
  // The last line's successor lies past the window, so may be anything.
  const uint64_t before_last = (uint64_t{1} << last) - 1;
  if ((marks.broken & before_last) != 0 || marks.step_sum != lines) return {};
  Window window;
  window.lines = lines;
  window.cases = static_cast<uint64_t>(__builtin_popcountll(marks.count_like));
  window.negatives =
      static_cast<uint64_t>(__builtin_popcountll(marks.negatives));
  return window;
}

// The offset of the start of line `line` of a round, from the newline marks
// of its blocks. Requires the round to hold `line` newlines.
size_t OffsetOfLine(const uint64_t* newline_marks, uint64_t line) {
  if (line == 0) return 0;
  uint64_t left = line;
  size_t block = 0;
  for (;; ++block) {
    const auto in_block =
        static_cast<uint64_t>(__builtin_popcountll(newline_marks[block]));
    if (in_block >= left) break;
    left -= in_block;
  }
  uint64_t marks = newline_marks[block];
  for (; left > 1; --left) marks &= marks - 1;
  return 64 * block + static_cast<size_t>(__builtin_ctzll(marks)) + 1;
}

// Why TakeWindows stopped.
enum class LinesStop {
  kOneAtATime,  // The next case starts on a line that is not count like, or
                // the lines are too long for line space to pay: the next
                // cases need taking one at a time.
  kOutOfLines,  // Too few lines are left for a window to check.
  kCaseLimit,   // It took `max_cases` cases.
  kRoundFull,   // The round coded all the lines it holds (TakeRound only).
};

// Blocks a round codes before it judges whether its lines are short enough
// for line space to pay.
constexpr size_t kBlocksBeforeJudging = 4;

// Follows the cases from *line one at a time by their codes, adding them to
// *cases and *negatives, until *line reaches `until`. Stops early, returning
// kOneAtATime or kCaseLimit, at a case whose first line is not count like
// or once *cases reaches `max_cases`; returns kRoundFull otherwise. Each
// code read is exact for its line, so this is the walk the check of a window
// stands in for.
LinesStop FollowCases(const uint8_t* codes, uint64_t until, uint64_t max_cases,
                      uint64_t* line, uint64_t* cases, uint64_t* negatives) {
  while (*line < until) {
    const uint8_t code = codes[*line];
    if (code == line_space::kNotCount) return LinesStop::kOneAtATime;
    if (*cases == max_cases) return LinesStop::kCaseLimit;
    *line += code & line_space::kStepBits;
    ++*cases;
    if ((code & line_space::kNegative) != 0) ++*negatives;
  }
  return LinesStop::kRoundFull;
}

// One round of TakeWindows: codes the lines of up to kRoundBlocks blocks
// from *cursor and takes the cases that start on them, up to `max_cases`.
template <typename Lines>
LinesStop TakeRound(const char** cursor, const char* end, uint64_t max_cases,
                    ScannedCases* tally) {
  using line_space::kWindowCodes;
  const char* const p = *cursor;
  const ptrdiff_t codable = end - p - line_space::kBlockRoom;
  const size_t max_blocks =
      codable < 64 ? 0
                   : std::min(kRoundBlocks, static_cast<size_t>(codable / 64));
  alignas(64) uint8_t codes[kRoundBlocks * 64];
  uint64_t newline_marks[kRoundBlocks];
  size_t blocks = 0;
  uint64_t coded = 0;
  uint64_t newlines = 0;
  uint64_t starts_line = 1;  // Bit 0: whether the next block starts a line.
  // The first line of the next window, and the round's tally before it.
  uint64_t line = 0;
  uint64_t cases = 0;
  uint64_t negatives = 0;
  LinesStop stop = LinesStop::kRoundFull;
  while (stop == LinesStop::kRoundFull) {
    bool sparse = false;
    while (newlines < line + kWindowCodes && blocks < max_blocks) {
      sparse = blocks >= kBlocksBeforeJudging &&
               newlines < Lines::kMinLinesPerBlock * blocks;
      if (sparse) break;
      const char* block = p + 64 * blocks;
      const uint64_t marks = Lines::Newlines64(block);
      coded += Lines::CodeLines(block, marks << 1 | starts_line, codes + coded);
      starts_line = marks >> 63;
      newline_marks[blocks++] = marks;
      newlines += static_cast<uint64_t>(__builtin_popcountll(marks));
    }
    if (newlines < line + kWindowCodes) {
      if (sparse)
        stop = LinesStop::kOneAtATime;
      else if (blocks < kRoundBlocks)
        stop = LinesStop::kOutOfLines;
      break;
    }
    const Window window =
        CheckWindow(Lines::MarkWindow(codes + line), codes + line);
    if (window.lines != 0 && window.cases <= max_cases - cases) {
      line += window.lines;
      cases += window.cases;
      negatives += window.negatives;
    } else {
      // Stored lines that look like counts, or the case limit within the
      // window: its cases one at a time, still in line space.
      stop = FollowCases(codes, line + line_space::kWindowLines, max_cases,
                         &line, &cases, &negatives);
    }
  }
  // Each case read `step` lines, stored all but one of them and reported
  // all of them unless its count was negative.
  tally->newlines += line;
  tally->cases += cases;
  tally->stored_lines += line - cases;
  tally->report_lines += line - negatives;
  *cursor = p + OffsetOfLine(newline_marks, line);
  return stop;
}

// Takes windows of 64 lines of tiny cases from *cursor (see line_space.h),
// up to `max_cases` cases, adding them to *tally and moving *cursor past
// them, a round of up to kRoundBlocks blocks at a time. The bytes it reads
// all lie before `end`. Never returns kRoundFull.
template <typename Lines>
LinesStop TakeWindows(const char** cursor, const char* end, uint64_t max_cases,
                      ScannedCases* tally) {
  const uint64_t cases_before = tally->cases;
  for (;;) {
    const char* const round_start = *cursor;
    const LinesStop stop = TakeRound<Lines>(
        cursor, end, max_cases - (tally->cases - cases_before), tally);
    if (stop != LinesStop::kRoundFull) return stop;
    if (*cursor == round_start) return LinesStop::kOneAtATime;
  }
}

// Cases taken one at a time after TakeWindows asks for it, before line space
// is tried again; doubled for each time in a row it asks up to
// kMaxOneAtATimeDoublings times, as each try codes at least 128 lines.
constexpr uint64_t kCasesOneAtATime = 32;
constexpr int kMaxOneAtATimeDoublings = 7;

// TakeWindows compiled for one instruction set. Each is kept out of line:
// its round's codes take a large frame, and inlined into the loop that
// takes cases one at a time, it slowed that loop down.
using TakeWindowsFunction = LinesStop (*)(const char**, const char*, uint64_t,
                                          ScannedCases*);

// ScanCompleteCases with the newline marks of `Mask`, taking runs of tiny
// cases in line space with `kTakeWindows` unless it is null.
template <typename Mask, TakeWindowsFunction kTakeWindows>
ScannedCases ScanCompleteCasesWith(std::string_view bytes, uint64_t max_cases) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  ScannedCases tally;
  uint64_t one_at_a_time_until = 0;
  int one_at_a_time_runs = 0;
  while (tally.cases < max_cases) {
    if constexpr (kTakeWindows != nullptr) {
      if (tally.cases >= one_at_a_time_until) {
        const uint64_t before = tally.cases;
        const LinesStop stop =
            kTakeWindows(&p, end, max_cases - tally.cases, &tally);
        if (tally.cases != before) one_at_a_time_runs = 0;
        if (stop == LinesStop::kOneAtATime) {
          one_at_a_time_until =
              tally.cases +
              (kCasesOneAtATime
               << std::min(one_at_a_time_runs++, kMaxOneAtATimeDoublings));
        } else {
          one_at_a_time_until = UINT64_MAX;
        }
        if (tally.cases == max_cases) break;
      }
    }
    if (!TakeNextCases<Mask>(&p, end, max_cases - tally.cases, &tally)) break;
  }
  tally.bytes = static_cast<size_t>(p - bytes.data());
  return tally;
}

// Each implementation is ScanCompleteCasesWith compiled whole for its
// instruction set.
using ScanFunction = ScannedCases (*)(std::string_view, uint64_t);

ScannedCases ScanPlain(std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<PlainMask, nullptr>(bytes, max_cases);
}

#if defined(FOURTH_SIMD_X86)
__attribute__((target("sse2"), flatten)) ScannedCases ScanSse2(
    std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Sse2Mask, nullptr>(bytes, max_cases);
}

__attribute__((target("avx2,popcnt"), flatten, noinline)) LinesStop
TakeWindowsAvx2(const char** cursor, const char* end, uint64_t max_cases,
                ScannedCases* tally) {
  return TakeWindows<line_space::Avx2Lines>(cursor, end, max_cases, tally);
}

__attribute__((target("avx2,popcnt"), flatten)) ScannedCases ScanAvx2(
    std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Avx2Mask, TakeWindowsAvx2>(bytes, max_cases);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"),
               flatten, noinline)) LinesStop
TakeWindowsAvx512Vbmi2(const char** cursor, const char* end, uint64_t max_cases,
                       ScannedCases* tally) {
  return TakeWindows<line_space::Avx512Vbmi2Lines>(cursor, end, max_cases,
                                                   tally);
}

__attribute__((target("avx512f,avx512bw,popcnt"), flatten)) ScannedCases
ScanAvx512Vbmi2(std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Avx512Mask, TakeWindowsAvx512Vbmi2>(bytes,
                                                                   max_cases);
}

// Without VBMI2 there is no packing of bytes: lines are coded as with AVX2.
__attribute__((target("avx512f,avx512bw,popcnt"), flatten)) ScannedCases
ScanAvx512(std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Avx512Mask, TakeWindowsAvx2>(bytes, max_cases);
}

#endif

#if defined(FOURTH_SIMD_NEON)
__attribute__((flatten)) ScannedCases ScanNeon(std::string_view bytes,
                                               uint64_t max_cases) {
  return ScanCompleteCasesWith<NeonMask, nullptr>(bytes, max_cases);
}
#endif

ScanFunction ScanFor(SimdLevel level) {
  switch (level) {
#if defined(FOURTH_SIMD_X86)
    case SimdLevel::kSse2:
      return ScanSse2;
    case SimdLevel::kAvx2:
      return ScanAvx2;
    case SimdLevel::kAvx512:
      return ScanAvx512;
    case SimdLevel::kAvx512Vbmi2:
      return ScanAvx512Vbmi2;
#endif
#if defined(FOURTH_SIMD_NEON)
    case SimdLevel::kNeon:
      return ScanNeon;
#endif
    default:
      return ScanPlain;
  }
}

}  // namespace

ScannedCases ScanCompleteCases(std::string_view bytes, uint64_t max_cases) {
  return ScanFor(ActiveSimdLevel())(bytes, max_cases);
}
