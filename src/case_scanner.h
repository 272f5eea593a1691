// SPDX-License-Identifier: MIT
#ifndef FOURTH_CASE_SCANNER_H_
#define FOURTH_CASE_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// What ScanCompleteCases got through.
struct ScannedCases {
  size_t bytes = 0;           // Bytes consumed from the start of the range.
  uint64_t newlines = 0;      // Newlines among them.
  uint64_t cases = 0;         // Cases consumed whole.
  uint64_t stored_lines = 0;  // Lines those cases store.
  uint64_t report_lines = 0;  // Report lines those cases write.
};

// The fast-forward for runs whose reported line is already stored, when a
// case is nothing but a line count and lines to skip. Consumes up to
// `max_cases` cases from the start of `bytes`, stopping before the first case
// that does not lie wholly inside `bytes` or whose line count is bad.
// Whatever it stops before is left to the general case reader, which gives
// the same result for it: this only ever takes the cases that cannot go
// wrong.
ScannedCases ScanCompleteCases(std::string_view bytes, uint64_t max_cases);

#endif  // FOURTH_CASE_SCANNER_H_
