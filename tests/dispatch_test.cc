// SPDX-License-Identifier: MIT
#include "simd/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "simd/target.h"

namespace {

std::vector<std::string> NamesOf(
    const std::vector<Implementation>& implementations) {
  std::vector<std::string> names;
  names.reserve(implementations.size());
  for (const Implementation& implementation : implementations) {
    names.emplace_back(implementation.name);
  }
  return names;
}

// The kernel tests pit every implementation this CPU can run against the
// plain references; one it cannot run goes untested here, which this test
// says by skipping, with the names, rather than leaving it unseen.
TEST(Dispatch, EveryBuiltImplementationRunsHere) {
  std::string cannot_run;
  for (const Implementation& implementation : BuiltImplementations()) {
    if (!implementation.kernels->supported())
      cannot_run += " " + std::string(implementation.name);
  }
  if (!cannot_run.empty()) {
    GTEST_SKIP() << "this CPU cannot run, so no test here covers:"
                 << cannot_run;
  }
}

// The order the performance notes and NEWS give, widest first: a run on a
// CPU with several levels must take the fastest, and an entry out of place
// would send it to a slower one without any test of the kernels noticing.
TEST(Dispatch, ARunTakesTheFirstFastPathTheCpuHasInPriorityOrder) {
#if defined(FOURTH_SIMD_X86)  // x86-64 and 32-bit x86 alike.
  const std::vector<std::string> by_priority = {
      "avx512vbmi2", "avx512bw", "avx2", "ssse3", "sse2", "plain"};
#elif defined(FOURTH_SIMD_NEON)
  const std::vector<std::string> by_priority = {"neon", "plain"};
#else
  const std::vector<std::string> by_priority = {"plain"};
#endif
  EXPECT_EQ(by_priority, NamesOf(BuiltImplementations()));

  const std::vector<Implementation> runnable = RunnableImplementations();
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ("plain", runnable.back().name) << "plain runs anywhere";
#if defined(FOURTH_SIMD)
  // A build pinned to one takes it where this CPU can run it, else the
  // best it can.
  bool pinned_runs = false;
  for (const Implementation& implementation : runnable) {
    pinned_runs = pinned_runs || implementation.name == FOURTH_SIMD;
  }
  const std::string_view want =
      pinned_runs ? std::string_view(FOURTH_SIMD) : runnable.front().name;
  EXPECT_EQ(want, BestImplementation().name);
#else
  EXPECT_EQ(runnable.front().name, BestImplementation().name)
      << "runnable here: " << ::testing::PrintToString(NamesOf(runnable));
#endif
}

}  // namespace
