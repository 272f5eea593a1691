#include "case_scanner.h"

#include "newline_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Bytes that must follow a line count's first byte for the number and one
// 16-byte load after it to stay inside the range: a sign, nine digits, the
// byte after them, and the load.
constexpr ptrdiff_t kRoom = 11 + 16;

// Returns the position just past the `count`-th newline from `p`, or nullptr
// if [p, end) holds fewer. Requires end - p >= 16.
const char* SkipLinesFrom(const char* p, const char* end, uint64_t count) {
#if defined(__SSE2__)
  // Short lines: one compare finds the first few newlines. Tiny cases come
  // in every mix of line counts, so pick the count-th newline without a
  // branch that depends on the count.
  if (count <= 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto first = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    // from_nth[i]: the newlines from the (i + 1)-th on.
    unsigned from_nth[4];
    from_nth[0] = first;
    from_nth[1] = from_nth[0] & (from_nth[0] - 1);
    from_nth[2] = from_nth[1] & (from_nth[1] - 1);
    from_nth[3] = from_nth[2] & (from_nth[2] - 1);
    const unsigned wanted = from_nth[count - 1];
    if (wanted != 0) return p + __builtin_ctz(wanted) + 1;
  }
#endif
  uint64_t found = 0;
  const char* after = SkipNewlines(p, end, count, &found);
  return found == count ? after : nullptr;
}

}  // namespace

ScannedCases ScanCompleteCases(std::string_view bytes, uint64_t max_cases) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  uint64_t newlines = 0;
  uint64_t cases = 0;
  uint64_t stored_lines = 0;
  uint64_t report_lines = 0;
  while (cases < max_cases) {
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
    // Most line counts are one digit: take those without a loop.
    auto count = static_cast<unsigned>(*q - '0');
    if (count > 9) break;
    ++q;
    if (IsDigit(*q)) {
      const char* const last_allowed = q + 8;  // At most nine digits.
      while (IsDigit(*q) && q != last_allowed)
        count = count * 10 + (*q++ - '0');
      if (IsDigit(*q)) break;
    }
    const int64_t report = negative ? 1 - int64_t{count} : int64_t{count} + 1;
    // The rest of the count's line, count - 1 more stored lines and the
    // dropped line; only the rest of the line when nothing is stored.
    const uint64_t stored = negative ? 0 : count;
    const char* after = SkipLinesFrom(q, end, stored + 1);
    if (after == nullptr) break;
    p = after;
    newlines += blank_newlines + stored + 1;
    stored_lines += stored;
    report_lines += static_cast<uint64_t>(report > 0 ? report : 0);
    ++cases;
  }
  return {static_cast<size_t>(p - bytes.data()), newlines, cases, stored_lines,
          report_lines};
}
