// SPDX-License-Identifier: MIT
#include "case_scanner.h"

#include "ascii.h"
#include "case_lines.h"
#include "decimal.h"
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

// ScanCompleteCases with the newline marks of `Mask`.
template <typename Mask>
ScannedCases ScanCompleteCasesWith(std::string_view bytes, uint64_t max_cases) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  ScannedCases tally;
  while (tally.cases < max_cases) {
    if (end - p >= kWindow + kRoom) {
      const size_t taken =
          TakeTinyCases<Mask>(p, max_cases - tally.cases, &tally);
      p += taken;
      if (taken != 0) continue;
    }
    // Any other case, one at a time.
    const char* q = p;
    uint64_t blank_newlines = 0;
    while (q != end && IsSpace(*q)) {
      if (*q++ == '\n') ++blank_newlines;
    }
    // A number cut off by the end, or a bad one, is left to the general
    // case reader.
    int32_t count = 0;
    if (DecimalInt32::Parse(&q, end, &count) != DecimalInt32::kNumber) break;
    const CaseLines lines = LinesForCount(count);
    uint64_t found = 0;
    const char* after = SkipNewlinesWith<Mask>(q, end, lines.read, &found);
    if (found != lines.read) break;
    p = after;
    Count(lines, blank_newlines + lines.read, &tally);
  }
  tally.bytes = static_cast<size_t>(p - bytes.data());
  return tally;
}

// Each implementation is ScanCompleteCasesWith compiled whole for its
// instruction set.
using ScanFunction = ScannedCases (*)(std::string_view, uint64_t);

ScannedCases ScanPlain(std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<PlainMask>(bytes, max_cases);
}

#if defined(FOURTH_SIMD_X86)
__attribute__((target("sse2"), flatten)) ScannedCases ScanSse2(
    std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Sse2Mask>(bytes, max_cases);
}

__attribute__((target("avx2,popcnt"), flatten)) ScannedCases ScanAvx2(
    std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Avx2Mask>(bytes, max_cases);
}

__attribute__((target("avx512f,avx512bw,popcnt"), flatten)) ScannedCases
ScanAvx512(std::string_view bytes, uint64_t max_cases) {
  return ScanCompleteCasesWith<Avx512Mask>(bytes, max_cases);
}
#endif

#if defined(FOURTH_SIMD_NEON)
__attribute__((flatten)) ScannedCases ScanNeon(std::string_view bytes,
                                               uint64_t max_cases) {
  return ScanCompleteCasesWith<NeonMask>(bytes, max_cases);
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
