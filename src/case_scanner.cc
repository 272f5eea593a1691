#include "case_scanner.h"

#include <cstring>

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

#if defined(__SSE2__)
// Takes the commonest tiny case in one 16-byte load: a line count of one
// digit, maybe negative, with at most three lines stored and all its lines
// ending within the 16 bytes. Returns the bytes the case takes, 0 if it is
// not such a case. Requires 16 readable bytes at `p`.
//
// The newline mask is all the work on the path from one case to the next;
// the choices on it are branches, as the mix of line counts in a run of tiny
// cases tends to repeat and so predicts well.
inline size_t TakeTinyCase(const char* p, unsigned* stored,
                           unsigned* report_lines) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // The first newline ends the count's own line: the count's digit and its
  // sign come before it.
  const auto newlines = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  const bool negative = p[0] == '-';
  const unsigned digit = static_cast<unsigned char>(p[negative]) - '0';
  const unsigned after_digit =
      static_cast<unsigned char>(p[negative + 1]) - '0';
  if (digit > 9 || after_digit <= 9) return 0;
  const unsigned lines = negative ? 0 : digit;
  unsigned last = newlines;  // Ends the last line the case reads.
  switch (lines) {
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
      return 0;
  }
  if (last == 0) return 0;
  *stored = lines;
  *report_lines = negative ? static_cast<unsigned>(digit == 0) : digit + 1;
  return static_cast<size_t>(__builtin_ctz(last)) + 1;
}
#endif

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
#if defined(__SSE2__)
    unsigned tiny_stored = 0;
    unsigned tiny_reports = 0;
    if (const size_t length = TakeTinyCase(q, &tiny_stored, &tiny_reports)) {
      p += length;
      newlines += tiny_stored + 1;
      stored_lines += tiny_stored;
      report_lines += tiny_reports;
      ++cases;
      continue;
    }
#endif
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
