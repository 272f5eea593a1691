// SPDX-License-Identifier: MIT
#ifndef FOURTH_NEWLINE_SCAN_H_
#define FOURTH_NEWLINE_SCAN_H_

#include <cstdint>

// Finds the `count`-th newline byte in [begin, end), count >= 1. Returns the
// position just past it and sets *found to `count`; when the range holds
// fewer, returns `end` and sets *found to the number it holds. Runs the
// active implementation's kernel (simd/dispatch.h).
const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found);

using SkipNewlinesFunction = const char* (*)(const char* begin, const char* end,
                                             uint64_t count, uint64_t* found);

#endif  // FOURTH_NEWLINE_SCAN_H_
