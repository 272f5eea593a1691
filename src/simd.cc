// SPDX-License-Identifier: MIT
#include "simd.h"

namespace {

SimdLevel& Active() {
  static SimdLevel active = BestSimdLevel();
  return active;
}

#if defined(FOURTH_SIMD)
// A build pinned to one level, for timing each implementation on a machine
// that has them all.
constexpr SimdLevel kPinned = SimdLevel::FOURTH_SIMD;
#endif

}  // namespace

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kPlain:
      return "plain";
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kAvx512:
      return "avx512bw";
    case SimdLevel::kAvx512Vbmi2:
      return "avx512vbmi2";
    case SimdLevel::kNeon:
      return "neon";
  }
  return "?";
}

bool CanRun(SimdLevel level) {
  switch (level) {
    case SimdLevel::kPlain:
      return true;
#if defined(FOURTH_SIMD_X86)
    case SimdLevel::kSse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case SimdLevel::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case SimdLevel::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("popcnt");
    case SimdLevel::kAvx512Vbmi2:
      return CanRun(SimdLevel::kAvx512) &&
             __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2");
#endif
#if defined(FOURTH_SIMD_NEON)
    case SimdLevel::kNeon:
      return true;
#endif
    default:
      return false;
  }
}

std::vector<SimdLevel> RunnableSimdLevels() {
  std::vector<SimdLevel> levels;
  for (int i = 0; i < kSimdLevels; ++i) {
    const auto level = static_cast<SimdLevel>(i);
    if (CanRun(level)) levels.push_back(level);
  }
  return levels;
}

SimdLevel BestSimdLevel() {
#if defined(FOURTH_SIMD)
  if (CanRun(kPinned)) return kPinned;
#endif
  // AVX-512BW without VBMI2 comes after AVX2: it measured the same (AMD
  // EPYC, 1.00x the time of AVX2 on case-heavy, 1.01x on input-heavy), and
  // 512-bit work lowers the clock on some CPUs.
  for (SimdLevel level :
       {SimdLevel::kAvx512Vbmi2, SimdLevel::kAvx2, SimdLevel::kAvx512,
        SimdLevel::kNeon, SimdLevel::kSse2}) {
    if (CanRun(level)) return level;
  }
  return SimdLevel::kPlain;
}

SimdLevel ActiveSimdLevel() { return Active(); }

void UseSimdLevel(SimdLevel level) { Active() = level; }
