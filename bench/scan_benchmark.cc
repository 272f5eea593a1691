// SPDX-License-Identifier: MIT
// Micro-benchmarks of the two scanning loops that bound fourth's speed, the
// fast-forward over cases (tiny ones, ones with long lines, and ones whose
// stored lines look like counts) and the bulk newline skip, once for each
// fast-path implementation this machine can run.

#include <benchmark/benchmark.h>

#include <string>

#include "case_scanner.h"
#include "newline_scan.h"
#include "simd/dispatch.h"

namespace {

// Tiny cases with line counts 0, 1, -1 and 2 in turn.
std::string TinyCases(size_t groups) {
  std::string text;
  for (size_t i = 0; i < groups; ++i) text += "0\n1\nq\n-1\n2\na\nb\n";
  return text;
}

void ScanTinyCases(benchmark::State& state,
                   const Implementation& implementation) {
  UseImplementation(implementation);
  const std::string text = TinyCases(1 << 16);
  for (auto _ : state) {
    ScannedCases scanned = ScanCompleteCases(text, UINT64_MAX);
    benchmark::DoNotOptimize(scanned);
  }
  state.SetItemsProcessed(state.iterations() * (1 << 18));
  state.SetBytesProcessed(state.iterations() * text.size());
}

// Cases of three lines stored and one dropped, each line range(0) bytes
// with its newline: the longer the lines, the less coding every byte to take
// cases in bulk pays against taking them one at a time.
void ScanCasesOfLongLines(benchmark::State& state,
                          const Implementation& implementation) {
  UseImplementation(implementation);
  const std::string line(state.range(0) - 1, 'x');
  const std::string one_case = "3\n" + line + "\n" + line + "\n" + line + "\n";
  std::string text;
  while (text.size() < (1 << 20)) text += one_case;
  const uint64_t cases = text.size() / one_case.size();
  for (auto _ : state) {
    ScannedCases scanned = ScanCompleteCases(text, UINT64_MAX);
    benchmark::DoNotOptimize(scanned);
  }
  state.SetItemsProcessed(state.iterations() * cases);
  state.SetBytesProcessed(state.iterations() * text.size());
}

// Tiny cases whose stored lines look like counts, so that no window of
// them checks out in bulk.
void ScanCountLikeStoredLines(benchmark::State& state,
                              const Implementation& implementation) {
  UseImplementation(implementation);
  std::string text;
  for (size_t i = 0; i < (1 << 16); ++i) text += "3\n1\n2\n3\n";
  for (auto _ : state) {
    ScannedCases scanned = ScanCompleteCases(text, UINT64_MAX);
    benchmark::DoNotOptimize(scanned);
  }
  state.SetItemsProcessed(state.iterations() * (1 << 16));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void SkipNewlinesOfLines(benchmark::State& state,
                         const Implementation& implementation) {
  UseImplementation(implementation);
  const std::string line(state.range(0) - 1, 'x');
  std::string text;
  while (text.size() < (1 << 20)) text += line + "\n";
  for (auto _ : state) {
    uint64_t found = 0;
    benchmark::DoNotOptimize(SkipNewlines(
        text.data(), text.data() + text.size(), UINT64_MAX, &found));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const Implementation& implementation : RunnableImplementations()) {
    const std::string name(implementation.name);
    benchmark::RegisterBenchmark(("ScanTinyCases/" + name).c_str(),
                                 ScanTinyCases, implementation);
    benchmark::RegisterBenchmark(("ScanCasesOfLongLines/" + name).c_str(),
                                 ScanCasesOfLongLines, implementation)
        ->Arg(8)
        ->Arg(32)
        ->Arg(100);
    benchmark::RegisterBenchmark(("ScanCountLikeStoredLines/" + name).c_str(),
                                 ScanCountLikeStoredLines, implementation);
    benchmark::RegisterBenchmark(("SkipNewlines/" + name).c_str(),
                                 SkipNewlinesOfLines, implementation)
        ->Arg(2)
        ->Arg(100)
        ->Arg(10000);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
