// SPDX-License-Identifier: MIT
#ifndef FOURTH_CASE_LINES_H_
#define FOURTH_CASE_LINES_H_

#include <cstdint>

// What a case does with its line count n, the one place that says so.
struct CaseLines {
  // Entries the case adds to the store: the rest of the count's line, then
  // the next n - 1 lines; none when n <= 0.
  uint64_t stored;
  // Line reads in all: the stored lines, then the dropped line, which for
  // n <= 0 is the rest of the count's line.
  uint64_t read;
  // Report lines written: n + 1, none when n < 0.
  uint64_t reports;
};

constexpr CaseLines LinesForCount(int32_t n) {
  if (n > 0) {
    const auto stored = static_cast<uint64_t>(n);
    return CaseLines{stored, stored + 1, stored + 1};
  }
  return CaseLines{0, 1, n == 0 ? 1u : 0u};
}

#endif  // FOURTH_CASE_LINES_H_
