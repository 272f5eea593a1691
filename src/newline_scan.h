#ifndef FOURTH_NEWLINE_SCAN_H_
#define FOURTH_NEWLINE_SCAN_H_

#include <cstdint>

// Finds the `count`-th newline byte in [begin, end), count >= 1. Returns the
// position just past it and sets *found to `count`; when the range holds
// fewer, returns `end` and sets *found to the number it holds.
//
// Uses AVX2 where the CPU has it: on short lines, counting the newlines of
// 64 bytes at a time beats looking for them one by one.
const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found);

// The two implementations SkipNewlines picks from, exposed for tests.
const char* SkipNewlinesPortable(const char* begin, const char* end,
                                 uint64_t count, uint64_t* found);
// Requires CpuHasAvx2().
const char* SkipNewlinesAvx2(const char* begin, const char* end, uint64_t count,
                             uint64_t* found);
bool CpuHasAvx2();

#endif  // FOURTH_NEWLINE_SCAN_H_
