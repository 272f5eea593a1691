// SPDX-License-Identifier: MIT
#include "simd/dispatch.h"

#include <iterator>

#include "simd/target.h"

// Each implementation's kernels, defined in its own file of src/simd/.
namespace plain {
extern const Kernels kKernels;
}
#if defined(FOURTH_SIMD_X86)
namespace sse2 {
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512bw {
extern const Kernels kKernels;
}
namespace avx512vbmi2 {
extern const Kernels kKernels;
}
namespace ssse3 {
extern const Kernels kKernels;
}
#endif
#if defined(FOURTH_SIMD_NEON)
namespace neon {
extern const Kernels kKernels;
}
#endif

namespace {

// The one priority list: the first that the CPU can run is the one a run
// takes.
constexpr Implementation kByPriority[] = {
#if defined(FOURTH_SIMD_X86)
    {"avx512vbmi2", &avx512vbmi2::kKernels},
    {"avx512bw", &avx512bw::kKernels},
    {"avx2", &avx2::kKernels},
    {"ssse3", &ssse3::kKernels},
    {"sse2", &sse2::kKernels},
#endif
#if defined(FOURTH_SIMD_NEON)
    {"neon", &neon::kKernels},
#endif
    {"plain", &plain::kKernels},
};

// A linear search of kByPriority by name that returns the table's own entry, or nullptr. Being
// constexpr lets the static_assert check FOURTH_SIMD at compile time.
constexpr const Implementation* Named(std::string_view name) {
  for (const Implementation& implementation : kByPriority) {
    if (implementation.name == name) return &implementation;
  }
  return nullptr;
}

#if defined(FOURTH_SIMD)
// A build pinned to one implementation, for timing each on a machine that
// has them all.
static_assert(Named(FOURTH_SIMD) != nullptr,
              "FOURTH_SIMD names no implementation this target builds");
#endif

// Created on the first call from BestImplementation and kept for the process; a reference is
// returned so that UseImplementation can repoint it.
const Implementation*& Active() {
  static const Implementation* active = &BestImplementation();
  return active;
}

}  // namespace

// Copies of the whole table in priority order.
std::vector<Implementation> BuiltImplementations() {
  return {std::begin(kByPriority), std::end(kByPriority)};
}

// Filters the table by each kernel set's supported(), keeping the priority order.
std::vector<Implementation> RunnableImplementations() {
  std::vector<Implementation> runnable;
  for (const Implementation& implementation : kByPriority) {
    if (implementation.kernels->supported()) runnable.push_back(implementation);
  }
  return runnable;
}

// A pinned implementation that this CPU cannot run falls through to the priority scan. If nothing
// reports support, the table's last entry, "plain", is returned.
const Implementation& BestImplementation() {
#if defined(FOURTH_SIMD)
  if (Named(FOURTH_SIMD)->kernels->supported()) return *Named(FOURTH_SIMD);
#endif
  for (const Implementation& implementation : kByPriority) {
    if (implementation.kernels->supported()) return implementation;
  }
  return kByPriority[sizeof(kByPriority) / sizeof(kByPriority[0]) - 1];
}

const Implementation& ActiveImplementation() { return *Active(); }

void UseImplementation(const Implementation& implementation) {
  // The entry is looked up by name, so the active pointer refers into kByPriority rather than to
  // the caller's object, which may be an element of a temporary vector.
  Active() = Named(implementation.name);
}

ScannedCases ScanCompleteCases(std::string_view bytes, uint64_t max_cases) {
  // One scratch, kept across calls, serves every scan, so each call reuses its buffers.
  static LineSpaceScratch scratch;
  return Active()->kernels->scan_cases(bytes, max_cases, &scratch);
}

const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found) {
  return Active()->kernels->skip_newlines(begin, end, count, found);
}
