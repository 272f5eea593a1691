// SPDX-License-Identifier: MIT
// Prints the fast-path implementation that a fourth built from the same tree
// uses on this machine, for the benchmark's header.

#include <cstdio>

#include "simd/dispatch.h"

int main() {
  const std::string_view name = BestImplementation().name;
  std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
  return 0;
}
