#include "case_scanner.h"

#include "ascii.h"
#include "newline_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes that must follow a line count's first byte for the number to stay
// inside the range: a sign, nine digits and the byte after them.
constexpr ptrdiff_t kRoom = 11;

#if defined(__SSE2__)
// Bytes whose newlines TakeTinyCases marks at once.
constexpr ptrdiff_t kWindow = 64;

uint64_t NewlinesIn64(const char* p) {
  const __m128i newline = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= uint64_t{static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
            << (16 * i);
  }
  return mask;
}

// Takes, from `p`, up to `max_cases` of the commonest tiny cases, adding
// them to *tally: each with a line count of one digit, maybe negative, at
// most three lines stored, and all its lines ending within the 64 bytes at
// `p`. Returns the bytes taken. Requires kWindow + kRoom readable bytes.
//
// The newlines of the window are marked once; from one case to the next,
// the only work the next case waits for is a shift, a few bit clears and a
// count of trailing zeros. Every choice is a branch, as the line counts in
// a run of tiny cases tend to repeat and so predict well.
size_t TakeTinyCases(const char* p, uint64_t max_cases, ScannedCases* tally) {
  const uint64_t newlines = NewlinesIn64(p);
  size_t taken = 0;
  for (uint64_t cases = 0; cases < max_cases && taken < kWindow; ++cases) {
    const char* q = p + taken;
    const bool negative = q[0] == '-';
    const size_t digit_at = negative ? 1 : 0;
    const unsigned digit = static_cast<unsigned char>(q[digit_at]) - '0';
    const unsigned after_digit =
        static_cast<unsigned char>(q[digit_at + 1]) - '0';
    if (digit > 9 || after_digit <= 9) break;
    const unsigned lines = negative ? 0 : digit;
    // The newlines from the case's start: the first ends the count's line,
    // the one `lines` further on ends the last line the case reads. Each
    // case falls through to clear one more bit; a loop here ran 10% slower.
    uint64_t last = newlines >> taken;
    switch (lines) {
      // NOLINTNEXTLINE(bugprone-branch-clone): the clones are the point.
      case 3:
        last &= last - 1;
        [[fallthrough]];
      case 2:
        last &= last - 1;
        [[fallthrough]];
      case 1:
        last &= last - 1;
        [[fallthrough]];
      case 0:
        break;
      default:
        return taken;
    }
    if (last == 0) break;  // The case runs past the window.
    taken += static_cast<size_t>(__builtin_ctzll(last)) + 1;
    tally->newlines += lines + 1;
    tally->stored_lines += lines;
    tally->report_lines += negative ? (digit == 0 ? 1 : 0) : digit + 1;
    ++tally->cases;
  }
  return taken;
}
#endif

}  // namespace

ScannedCases ScanCompleteCases(std::string_view bytes, uint64_t max_cases) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  ScannedCases tally;
  while (tally.cases < max_cases) {
#if defined(__SSE2__)
    if (end - p >= kWindow + kRoom) {
      const size_t taken = TakeTinyCases(p, max_cases - tally.cases, &tally);
      p += taken;
      if (taken != 0) continue;
    }
#endif
    // Any other case, one at a time.
    const char* q = p;
    uint64_t blank_newlines = 0;
    if (end - q < kRoom) break;
    if (IsSpace(*q)) {
      while (q != end && IsSpace(*q)) {
        if (*q++ == '\n') ++blank_newlines;
      }
      if (end - q < kRoom) break;
    }
    const bool negative = *q == '-';
    q += static_cast<int>(negative || *q == '+');
    auto count = static_cast<unsigned>(*q - '0');
    if (count > 9) break;
    ++q;
    const char* const last_allowed = q + 8;  // At most nine digits.
    while (IsDigit(*q) && q != last_allowed) count = count * 10 + (*q++ - '0');
    if (IsDigit(*q)) break;
    // The rest of the count's line, count - 1 more stored lines and the
    // dropped line; only the rest of the line when nothing is stored.
    const uint64_t stored = negative ? 0 : count;
    uint64_t found = 0;
    const char* after = SkipNewlines(q, end, stored + 1, &found);
    if (found != stored + 1) break;
    p = after;
    tally.newlines += blank_newlines + stored + 1;
    tally.stored_lines += stored;
    tally.report_lines += negative ? (count == 0 ? 1 : 0) : count + 1;
    ++tally.cases;
  }
  tally.bytes = static_cast<size_t>(p - bytes.data());
  return tally;
}
