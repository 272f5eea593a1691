// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_H_
#define FOURTH_SIMD_H_

#include <vector>

// The instruction sets this build has code for: x86 in 32 or 64 bits, and
// Advanced SIMD on little-endian aarch64 (the byte order of every Debian
// arm64 system), where the masks read their bytes in order.
#if defined(__x86_64__) || defined(__i386__)
#define FOURTH_SIMD_X86 1
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define FOURTH_SIMD_NEON 1
#endif

// The instruction sets the fast paths have code for. Each fast path picks its
// implementation from the one level active for the run, chosen once from what
// the CPU has; every level gives the same results as kPlain.
enum class SimdLevel {
  kPlain,   // Portable C++: every machine, big-endian ones included.
  kSse2,    // x86; 32-bit x86 may lack it.
  kAvx2,    // x86.
  kAvx512,  // x86 with AVX-512BW.
  // x86 with AVX-512BW, VBMI and VBMI2 (byte permutes and byte compression),
  // which runs of tiny cases use to code lines.
  kAvx512Vbmi2,
  kNeon,  // Advanced SIMD, on every aarch64.
};
constexpr int kSimdLevels = 6;

const char* SimdLevelName(SimdLevel level);

// True if this build has code for `level` and this CPU can run it.
bool CanRun(SimdLevel level);

// Every level CanRun, kPlain first.
std::vector<SimdLevel> RunnableSimdLevels();

// The level a run uses: the fastest this CPU can run, or the one the build
// was pinned to with FOURTH_SIMD where the CPU can run that.
SimdLevel BestSimdLevel();

// The level in use, BestSimdLevel() unless UseSimdLevel changed it.
SimdLevel ActiveSimdLevel();

// Makes every fast path use `level`, for tests that pit each implementation
// against the plain one. Requires CanRun(level).
void UseSimdLevel(SimdLevel level);

#endif  // FOURTH_SIMD_H_
