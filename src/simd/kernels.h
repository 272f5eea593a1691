// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_KERNELS_H_
#define FOURTH_SIMD_KERNELS_H_

// The table of kernels each implementation of the fast paths exports, one
// implementation per instruction set (one file each in src/simd/). Every
// kernel of every implementation gives exactly the results of the plain one
// (for line space, of the reference in line_code.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "case_scanner.h"
#include "newline_scan.h"
#include "simd/line_code.h"

// Memory for the line codes of one round of line space: kept off the stack,
// whose frames stay under a page, and reused from round to round.
struct LineSpaceScratch {
  // Blocks of 64 bytes a round codes the lines of in one go.
  static constexpr size_t kRoundBlocks = 256;
  alignas(64) uint8_t codes[kRoundBlocks * 64];
  uint64_t newline_marks[kRoundBlocks];
  uint64_t newlines_before[kRoundBlocks];  // In the blocks before each.
};

struct Kernels {
  // True if this CPU can run the implementation. Itself runs anywhere.
  bool (*supported)();

  // As SkipNewlines (newline_scan.h).
  SkipNewlinesFunction skip_newlines;

  // As ScanCompleteCases (case_scanner.h), with `scratch` for line space.
  ScannedCases (*scan_cases)(std::string_view bytes, uint64_t max_cases,
                             LineSpaceScratch* scratch);

  // Line space, for implementations that take runs of tiny cases in it;
  // null for those that take them one at a time.
  //
  // The blank bytes (line_space::IsBlank) among the 64 at `p`, bit i for
  // byte i.
  uint64_t (*blank_bytes)(const char* p);
  // The bytes among the 64 at `p` that line_space::IsPlusOrZeroBeforeDigit,
  // bit i for byte i. Requires 65 readable bytes.
  uint64_t (*plus_and_zero_bytes)(const char* p);
  // The bytes among the 64 at `p` where line_space::IsLongNegativeCount
  // holds, bit i for byte i. Requires 64 + line_space::kLongNegativeRoom
  // readable bytes.
  uint64_t (*long_negative_bytes)(const char* p);
  // As line_space::CodeLines with `max_step` and `long_counts`: the codes of
  // the lines whose counts would start among the 64 bytes at `p`, marked by
  // bit i of `starts` for byte i, in order to `out`, and their number.
  // Requires 64 + line_space::kBlockRoom readable bytes at `p`, 64 +
  // line_space::kLongNegativeRoom if `long_counts`, and 64 writable at
  // `out`.
  // *digit_pairs, false at first and carried from block to block, may be
  // set by a block that holds a digit that another follows among the bytes
  // its codes read, and by no other: it may choose how the codes of the
  // blocks after are worked out, never what they are.
  uint64_t (*code_lines)(const char* p, uint64_t starts, bool long_counts,
                         bool* digit_pairs, uint8_t* out);
  // As line_space::MarkWindow, with blank lines as stored lines and as steps.
  // Require kWindowCodes readable codes, each coded by code_lines.
  line_space::WindowMarks (*mark_window)(const uint8_t* codes);
  line_space::WindowMarks (*mark_window_with_blanks)(const uint8_t* codes);
  // The largest step code_lines codes: the check follows a step only as far
  // as its registers reach.
  uint8_t max_step;
  // As line_space::WalkWindow, for a window whose check fails.
  line_space::Window (*walk_window)(const uint8_t* codes);
  // As line_space::CheckBlock, for implementations that take runs of tiny
  // cases in byte space; null for those that do not. Exact wherever the
  // reference's lines owed stay within -128 to 127.
  line_space::BlockDepths (*check_block)(const char* p,
                                         const line_space::BlockLines& lines,
                                         int32_t* owed);
};

// The table of an implementation that takes runs of tiny cases in line space
// with the kernels of `Lines` (as generic/scan_cases.h describes them), and
// in byte space with `check_block` if it has one.
template <typename Lines>
constexpr Kernels LineSpaceKernels(
    bool (*supported)(), SkipNewlinesFunction skip_newlines,
    decltype(Kernels::scan_cases) scan_cases,
    decltype(Kernels::check_block) check_block = nullptr) {
  return {supported,
          skip_newlines,
          scan_cases,
          Lines::Blanks64,
          Lines::PlusAndZeros64,
          Lines::LongNegatives64,
          Lines::CodeLines,
          Lines::template MarkWindow<false>,
          Lines::template MarkWindow<true>,
          Lines::kMaxStep,
          Lines::WalkWindow,
          check_block};
}

#endif  // FOURTH_SIMD_KERNELS_H_
