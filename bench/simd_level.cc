// SPDX-License-Identifier: MIT
// Prints the fast-path implementation that a fourth built from the same tree
// uses on this machine, for the benchmark's header.

#include <cstdio>

#include "simd.h"

int main() {
  const SimdLevel level = BestSimdLevel();
  std::printf("%s%s\n", SimdLevelName(level),
              level == SimdLevel::kAvx512 && HasAvx512Vbmi2() ? "+vbmi2" : "");
  return 0;
}
