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

// Written with no branch: where counts vary from case to case (a zero, then
// a one, then a negative), a branch on the count's sign mispredicts often.
constexpr CaseLines LinesForCount(int32_t n) {
  const uint64_t stored = n > 0 ? static_cast<uint64_t>(n) : 0;
  const uint64_t read = stored + 1;
  return CaseLines{stored, read, n < 0 ? 0 : read};
}

#endif  // FOURTH_CASE_LINES_H_
