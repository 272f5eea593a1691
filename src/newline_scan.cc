#include "newline_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

const char* SkipNewlinesPortable(const char* begin, const char* end,
                                 uint64_t count, uint64_t* found) {
  uint64_t seen = 0;
  const char* p = begin;
  while (seen < count) {
    const void* newline = std::memchr(p, '\n', end - p);
    if (newline == nullptr) {
      *found = seen;
      return end;
    }
    p = static_cast<const char*>(newline) + 1;
    ++seen;
  }
  *found = seen;
  return p;
}

#if defined(__x86_64__)

__attribute__((target("avx2,popcnt"))) const char* SkipNewlinesAvx2(
    const char* begin, const char* end, uint64_t count, uint64_t* found) {
  const __m256i newline = _mm256_set1_epi8('\n');
  uint64_t left = count;
  const char* p = begin;
  while (end - p >= 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    uint64_t mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline))))
            << 32;
    const auto in_block = static_cast<uint64_t>(_mm_popcnt_u64(mask));
    if (in_block < left) {
      left -= in_block;
      p += 64;
      continue;
    }
    // The wanted newline is in this block: clear the ones before it.
    for (; left > 1; --left) mask &= mask - 1;
    *found = count;
    return p + __builtin_ctzll(mask) + 1;
  }
  for (; p != end; ++p) {
    if (*p == '\n' && --left == 0) {
      *found = count;
      return p + 1;
    }
  }
  *found = count - left;
  return end;
}

bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

#else  // No AVX2 off x86-64.

const char* SkipNewlinesAvx2(const char* begin, const char* end, uint64_t count,
                             uint64_t* found) {
  return SkipNewlinesPortable(begin, end, count, found);
}

bool CpuHasAvx2() { return false; }

#endif

const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found) {
  static const auto implementation =
      CpuHasAvx2() ? SkipNewlinesAvx2 : SkipNewlinesPortable;
  return implementation(begin, end, count, found);
}
