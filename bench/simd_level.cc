// SPDX-License-Identifier: MIT
// Prints the fast-path implementation that a fourth built from the same tree
// uses on this machine, for the benchmark's header.

#include <cstdio>

#include "simd.h"

int main() {
  std::printf("%s\n", SimdLevelName(BestSimdLevel()));
  return 0;
}
