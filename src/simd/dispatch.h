// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_DISPATCH_H_
#define FOURTH_SIMD_DISPATCH_H_

#include <string_view>
#include <vector>

#include "simd/kernels.h"

// One implementation of the fast paths: its kernels and the name that
// FOURTH_SIMD and the benchmark know it by.
struct Implementation {
  std::string_view name;
  const Kernels* kernels;
};

// The implementations this build has, fastest first, whether this CPU can
// run them or not.
std::vector<Implementation> BuiltImplementations();

// Those of them this CPU can run; the last is "plain", which runs anywhere.
std::vector<Implementation> RunnableImplementations();

// The one a run uses, chosen once: the one the build was pinned to with
// FOURTH_SIMD where this CPU can run it, else the first runnable one.
const Implementation& BestImplementation();

// The implementation in use: BestImplementation() unless
// UseImplementation changed it. ScanCompleteCases and SkipNewlines run its
// kernels.
const Implementation& ActiveImplementation();

// Makes the fast paths use `implementation`, for tests that pit each one
// against the plain one. Requires it to be runnable.
void UseImplementation(const Implementation& implementation);

#endif  // FOURTH_SIMD_DISPATCH_H_
