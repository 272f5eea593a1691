// SPDX-License-Identifier: MIT
// Portable C++: every machine, big-endian ones included. Tiny cases are
// taken one at a time.

#include <cstring>

#include "simd/generic/needs.h"

namespace plain {
namespace {

struct Isa {
  static constexpr bool kLineSpace = false;
  static constexpr bool kTakesBlocks = false;

  static uint64_t Newlines64(const char* p) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
      mask |= static_cast<uint64_t>(p[i] == '\n') << i;
    return mask;
  }
};

// Without vectors, memchr finds each newline faster than a 64-byte mask.
const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found) {
  uint64_t seen = 0;
  const char* p = begin;
  while (seen < count) {
    const void* newline = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (newline == nullptr) break;
    p = static_cast<const char*>(newline) + 1;
    ++seen;
  }
  *found = seen;
  return seen == count ? p : end;
}

#include "simd/generic/scan_cases.h"

bool Supported() { return true; }

}  // namespace

extern const Kernels kKernels = {
    Supported, SkipNewlines, ScanCases, nullptr, nullptr, nullptr,
    nullptr,   nullptr,      nullptr,   0,       nullptr, nullptr};

}  // namespace plain
