// SPDX-License-Identifier: MIT
#include "simd/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
