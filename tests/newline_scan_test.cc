// SPDX-License-Identifier: MIT
#include "newline_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "simd/dispatch.h"

namespace {

// The plain loop both implementations must agree with.
const char* SkipNewlinesByByte(const char* begin, const char* end,
                               uint64_t count, uint64_t* found) {
  uint64_t seen = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p == '\n' && ++seen == count) {
      *found = seen;
      return p + 1;
    }
  }
  *found = seen;
  return end;
}

// Asserts that `skip` finds the `count`-th newline of text[begin, end) as
// the plain loop does.
void ExpectSkipAgrees(SkipNewlinesFunction skip, const std::string& text,
                      size_t begin, size_t end, uint64_t count) {
  uint64_t want_found = 0;
  uint64_t found = 0;
  const char* want =
      SkipNewlinesByByte(&text[begin], text.data() + end, count, &want_found);
  const char* got = skip(&text[begin], text.data() + end, count, &found);
  ASSERT_EQ(got, want) << begin << ".." << end << " count " << count;
  ASSERT_EQ(found, want_found);
}

// Every start alignment, every end within a 64-byte block edge, and counts
// that land before, on and past the last newline.
TEST(SkipNewlines, AgreesWithPlainLoopAtEveryAlignmentAndEdge) {
  std::mt19937 rng(7);
  std::string text(400, 'x');
  for (char& c : text) c = rng() % 5 == 0 ? '\n' : 'x';
  // Lines of one byte, and a long stretch with no newline at all.
  for (size_t i = 0; i < 40; i += 2) text[i] = '\n';
  for (size_t i = 200; i < 330; ++i) text[i] = 'y';

  for (const Implementation& implementation : RunnableImplementations()) {
    SCOPED_TRACE(implementation.name);
    const SkipNewlinesFunction skip = implementation.kernels->skip_newlines;
    for (size_t begin = 0; begin < 70; ++begin) {
      for (size_t end = begin; end <= text.size(); ++end) {
        for (uint64_t count : {1, 2, 3, 31, 32, 33, 64, 65, 200}) {
          ASSERT_NO_FATAL_FAILURE(
              ExpectSkipAgrees(skip, text, begin, end, count));
        }
      }
    }
  }
}

// Counts of hundreds of lines, which go by many blocks at a time while more
// are left than the blocks hold bytes: nothing but newlines, so that a
// stretch may hold the last one, then fewer and fewer.
TEST(SkipNewlines, AgreesWithPlainLoopOverLongRuns) {
  std::mt19937 rng(11);
  std::string text(2000, 'x');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = i < 300 || rng() % (i < 700 ? 2 : 9) == 0 ? '\n' : 'x';

  for (const Implementation& implementation : RunnableImplementations()) {
    SCOPED_TRACE(implementation.name);
    const SkipNewlinesFunction skip = implementation.kernels->skip_newlines;
    for (size_t begin = 0; begin < 9; ++begin) {
      for (size_t end = 600; end <= text.size(); end += 7) {
        for (uint64_t count : {255, 256, 257, 300, 384, 450, 600}) {
          ASSERT_NO_FATAL_FAILURE(
              ExpectSkipAgrees(skip, text, begin, end, count));
        }
      }
    }
  }
}

}  // namespace
