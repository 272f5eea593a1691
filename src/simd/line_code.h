// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_LINE_CODE_H_
#define FOURTH_SIMD_LINE_CODE_H_

// Line space: taking runs of tiny cases 64 lines at a time, and the plain
// reference every kernel's line coding and window check must agree with.
//
// Walking cases one by one, each case's start waits on the one before. In a
// run of tiny cases, though, the lines that start cases are the lines that
// look like counts: a case that starts on line j with count n reads the
// `step` lines j to j + step - 1, step being LinesForCount(n).read. So each
// line gets a code of one byte, CodeForCount of its count if it is count
// like and kNotCount if not, and 64 lines (a window) are taken at once when
// CheckWindow finds that
//
//   (a) line 0 is count like,
//   (b) the successor (line + step) of every count-like line below the last
//       one is count like, and
//   (c) the steps of all the count-like lines add up to the last one's
//       successor.
//
// Then the cases from line 0 start on exactly the count-like lines, and the
// window's tally is sums and popcounts with no case waiting on another.
// Why: by (b), the chain of successors from line 0, which is count like by
// (a), goes from count-like line to count-like line, and as no count-like
// line lies past the last, it cannot jump over it: it reaches the last one
// and then its successor. Its steps add up to that successor, so by (c) the
// steps of the count-like lines off the chain add up to 0; every step is at
// least 1, so there are none.
//
// The count's read skips white space, newlines included, so a line's code
// is that of the count at its first byte that is not a blank, a tab or
// another white space other than the newline (CountStarts finds them). A
// count's value does not change for a '+' or for zeros before its digits
// either, so once counts written so have come, the passes code a count past
// them too ("+007" at its '7'); before, such a count is count like only if
// its digits are ("05" is, "+5" and "005" are not). A line that holds
// nothing but white space is blank (kBlankLine): where a count is due it is
// skipped, a step of one line that starts no case, and anywhere else it is
// a stored line. The check is tried with blank lines taken as stored lines,
// then, where that fails, as steps (MarkWindow's `with_blanks`); the proof
// is the same, a blank line being a count-like line with a step of 1 that
// starts no case. Blank lines after a walk's last case are given back
// (Window::trailing_blanks): the cases after them may not be taken in line
// space, and the blank lines go with them.
//
// A line is count like only when it starts with a count a few bytes long
// that DecimalInt32::Parse reads: one or two digits, or '-', a digit that is
// not 0 and at most one more digit, then anything but a digit (a newline,
// a carriage return, text: the rest of the line is the case's first stored
// line, and only the count says how many lines the case reads); and only
// when its step fits the kernel's max_step. Once counts written long have
// come, a negative count of up to nine digits is count like too, leading
// zeros and all (IsLongNegativeCount): every negative count has the same
// step, and nine digits never leave int32_t's range. Calling any other line not
// count like is always safe: if it starts a case, the line before that case
// fails the check, and the walk that follows stops on it, where the count is
// read as the case-by-case read would.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "case_lines.h"
#include "decimal.h"

namespace line_space {

// A line's code: its step in the low bits, kNegative on top for a count
// below zero (a case that reports nothing); or kBlankLine or kNotCount, both
// with no step, so that a check that does not take blank lines as steps
// sees them as lines that are not count like.
constexpr uint8_t kNotCount = 0;
constexpr uint8_t kStepBits = 0x3f;
constexpr uint8_t kNegative = 0x40;
constexpr uint8_t kBlankLine = 0x80;

// The code of a line holding count `n`, for a count whose step fits in
// kStepBits.
constexpr uint8_t CodeForCount(int32_t n) {
  const CaseLines lines = LinesForCount(n);
  return static_cast<uint8_t>(lines.read |
                              (lines.reports == 0 ? kNegative : 0));
}

// Every count a kernel can code: the negative ones, all coded alike, and
// those from 0 up to the largest whose step fits.
constexpr int32_t kLeastCodedCount = -99;
constexpr int32_t kGreatestCodedCount = kStepBits - 1;
constexpr uint8_t kNegativeCount = CodeForCount(-1);

constexpr bool EveryCodedCountFits() {
  for (int32_t n = kLeastCodedCount; n <= kGreatestCodedCount; ++n) {
    const CaseLines lines = LinesForCount(n);
    const uint8_t code = CodeForCount(n);
    if (code == kNotCount || lines.read != (code & kStepBits) ||
        (lines.reports == 0) != ((code & kNegative) != 0) ||
        (n < 0 && code != kNegativeCount) ||
        lines.reports != (n < 0 ? 0 : lines.read) ||
        lines.stored != lines.read - 1)
      return false;
  }
  return LinesForCount(kGreatestCodedCount + 1).read > kStepBits;
}
// The tally of a window counts on these: a case reads its step, stores all
// but one of those lines, and reports all of them unless its count is
// negative.
static_assert(EveryCodedCountFits());

// The code of each count from 0 to 63 (kNotCount for one whose step does not
// fit), a table for the kernels to look codes up in.
struct CodeTable {
  uint8_t code[64];
};
constexpr CodeTable MakeCodeOfCount() {
  CodeTable table{};
  for (int32_t n = 0; n <= kGreatestCodedCount; ++n)
    table.code[n] = CodeForCount(n);
  return table;
}
inline constexpr CodeTable kCodeOfCount = MakeCodeOfCount();

// Bytes past a block of 64 that coding its lines reads: a count that starts
// on the block's last byte may be '-', two digits and a newline.
constexpr ptrdiff_t kBlockRoom = 3;

// The longest negative count coded where counts written long are taken, in
// digits, and the bytes past a block of 64 that finding such counts reads:
// one that starts on the block's last byte may be '-', nine digits and a
// byte that is not a digit.
constexpr int kLongNegativeDigits = 9;
constexpr ptrdiff_t kLongNegativeRoom = kLongNegativeDigits + 1;
static_assert(kLongNegativeRoom >= kBlockRoom);

// Whether `c` is white space the count's read skips within a line: any but
// the newline, which ends the line.
inline bool IsBlank(char c) { return c != '\n' && IsSpace(c); }

// Whether the byte at `p` is a '+' or a '0' that a digit follows: at a
// count's start, past its blanks, such bytes leave its value as the digits
// after them give it. Requires 2 readable bytes.
inline bool IsPlusOrZeroBeforeDigit(const char* p) {
  return (p[0] == '+' || p[0] == '0') && p[1] >= '0' && p[1] <= '9';
}

// Whether a count that the passes do not take at first, whose first byte
// past its blanks is `c`, may be one written long: with a '+' or leading
// zeros, or negative with three digits or more or a leading zero. Where one
// comes, the passes take such counts from then on.
inline bool MayStartLongCount(char c) {
  return c == '+' || c == '0' || c == '-';
}

// The marks of the bytes `by` on from each of a block's, bit i for byte i,
// from the block's marks `here` and those of the bytes after it, `after`:
// a double shift (`shrd`). Built as a 128-bit integer, such marks went
// through memory with GCC 12, 10 of the 18 stack accesses the byte-space
// pass made a block of tidy input. Requires 1 <= by <= 63.
inline uint64_t MarksOn(uint64_t here, uint64_t after, int by) {
  return here >> by | after << (64 - by);
}

// Whether a negative count that the short coding leaves out starts at `p`:
// '-' and up to kLongNegativeDigits digits, not all of them 0, that number
// three or more or start with a 0 ("-100", "-05"). Requires
// kLongNegativeRoom + 1 readable bytes.
inline bool IsLongNegativeCount(const char* p) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (p[0] != '-') return false;
  int digits = 0;
  bool nonzero = false;
  while (digits <= kLongNegativeDigits && is_digit(p[1 + digits])) {
    nonzero = nonzero || p[1 + digits] != '0';
    ++digits;
  }
  return nonzero && digits <= kLongNegativeDigits &&
         (digits >= 3 || p[1] == '0');
}

// The '-' bytes that may start a count IsLongNegativeCount takes, from the
// marks of the bytes after each: two digits, the first of them 0 or a third
// digit after them.
inline uint64_t LongNegativeCandidates(uint64_t minus, uint64_t digit1,
                                       uint64_t digit2, uint64_t digit3,
                                       uint64_t nonzero1) {
  return minus & digit1 & digit2 & (digit3 | ~nonzero1);
}

// The count starts among `candidates` (LongNegativeCandidates) where
// IsLongNegativeCount holds: whose digits number kLongNegativeDigits at
// most, so that they never take a count out of range, and a negative count
// reads only its own line, and are not all 0. `digits` marks the digits of
// the block, bit i for byte i, and `nonzero` those that are not 0;
// `digits_after` and `nonzero_after` mark those of the bytes after it.
inline uint64_t LongNegativeCounts(uint64_t candidates, uint64_t digits,
                                   uint64_t nonzero, uint64_t digits_after,
                                   uint64_t nonzero_after) {
  // The bytes that start runs of 2, 4 and then 8 digits, by doubling. The
  // bits of the bytes after the block that each step reads lie within those
  // the step before has right.
  static_assert(kLongNegativeDigits == 9 && kLongNegativeRoom == 10);
  const uint64_t two = digits & MarksOn(digits, digits_after, 1);
  const uint64_t two_after = digits_after & digits_after >> 1;
  const uint64_t four = two & MarksOn(two, two_after, 2);
  const uint64_t four_after = two_after & two_after >> 2;
  const uint64_t eight = four & MarksOn(four, four_after, 4);
  const uint64_t eight_after = four_after & four_after >> 4;
  // Ten digits or more: the 8 bytes from 3 on are digits, as the 2 before
  // them are.
  uint64_t counts = candidates & ~MarksOn(eight, eight_after, 3);
  // Those whose first digit is 0 need a digit that is not 0 to end the run
  // of 0s after it; most blocks have none, and the test predicts well.
  const uint64_t zero_led = counts & ~MarksOn(nonzero, nonzero_after, 1);
  if (zero_led != 0) {
    // Whether, from the byte after each, some 0s and then a digit that is
    // not 0 come, within 1, 2, 4, 8 and then 16 bytes, by doubling. Past
    // the bytes marked after the block none is found, which is right for
    // every count short enough to be taken.
    const uint64_t zeros = digits & ~nonzero;
    const uint64_t zeros_after = digits_after & ~nonzero_after;
    uint64_t found = MarksOn(nonzero, nonzero_after, 1);
    uint64_t found_after = nonzero_after >> 1;
    uint64_t zeros_on = MarksOn(zeros, zeros_after, 1);
    uint64_t zeros_on_after = zeros_after >> 1;
    for (int by = 1; by <= 8; by *= 2) {
      found |= zeros_on & MarksOn(found, found_after, by);
      found_after |= zeros_on_after & found_after >> by;
      zeros_on &= MarksOn(zeros_on, zeros_on_after, by);
      zeros_on_after &= zeros_on_after >> by;
    }
    counts &= ~zero_led | found;
  }
  return counts;
}

// The bytes among 64 where IsLongNegativeCount holds, from their marks, bit
// i for byte i: '-' in `minus`, digits in `digits` and those that are not 0
// in `nonzero`; `digits_after` and `nonzero_after` mark the
// kLongNegativeRoom bytes after them.
inline uint64_t LongNegativeStarts(uint64_t minus, uint64_t digits,
                                   uint64_t nonzero, uint64_t digits_after,
                                   uint64_t nonzero_after) {
  const uint64_t candidates = LongNegativeCandidates(
      minus, MarksOn(digits, digits_after, 1), MarksOn(digits, digits_after, 2),
      MarksOn(digits, digits_after, 3), MarksOn(nonzero, nonzero_after, 1));
  // Most blocks have none, or where counts like these come, most have some:
  // either way the test predicts well, and spares the runs of digits.
  return candidates == 0 ? 0
                         : LongNegativeCounts(candidates, digits, nonzero,
                                              digits_after, nonzero_after);
}

// The reference of a kernel's LongNegatives64: the bytes among the 64 at `p`
// where IsLongNegativeCount holds, bit i for byte i. Requires 64 +
// kLongNegativeRoom readable bytes.
inline uint64_t LongNegativeBytes(const char* p) {
  uint64_t found = 0;
  for (int i = 0; i < 64; ++i) {
    if (IsLongNegativeCount(p + i)) found |= uint64_t{1} << i;
  }
  return found;
}

// The bytes among 64 where lines' counts start, the first byte of each line
// that is not a lead-in (the line's newline if it holds nothing else),
// given by bit i for byte i: from `line_starts`, the bytes that start lines,
// and `lead_ins`, the blank bytes, with or without those
// IsPlusOrZeroBeforeDigit. A run of lead-ins from a line's start is the
// count's read up to its value's first digit: blanks, then a '+' or a '0'
// that a digit follows, then only '0's that a digit follows, as neither is
// followed by a blank or a '+'.
// *pending (0 or 1) is carried from block to block: on entry, whether a
// line's lead-ins run on from the block before, so that byte 0 takes its
// place as a line start; on return, whether they run on into the next.
// Adding a line start to the run of lead-ins it begins carries up to the
// byte that ends the run, and no carry reaches another line start, as a
// newline, which no run holds, comes before each.
inline uint64_t CountStarts(uint64_t line_starts, uint64_t lead_ins,
                            uint64_t* pending) {
  uint64_t sum = 0;
  const bool carry =
      __builtin_add_overflow(lead_ins, line_starts | *pending, &sum);
  *pending = carry ? 1 : 0;
  return sum & ~lead_ins;
}

// Lines taken at once, and the codes from the first of them the check
// reads: up to the successor of the last, at most 63 + 63.
constexpr uint64_t kWindowLines = 64;
constexpr uint64_t kWindowCodes = 128;

// Each line's place in a window, for the kernels to load and find lines'
// successors from.
inline constexpr uint8_t kLinePlaces[kWindowLines] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// What the check of a window of 64 codes finds, in masks with bit i for
// line i of the window. With blank lines as steps, they are count like too.
struct WindowMarks {
  uint64_t count_like;
  uint64_t negatives;
  uint64_t blanks;  // Blank lines taken as steps.
  uint64_t broken;  // Count-like lines whose successor is not.
  uint64_t step_sum;
};

// The reference line coding: the code of the line whose count would start
// at `p` (CountStarts), with steps above `max_step` not coded, and negative
// counts of up to kLongNegativeDigits digits coded if `long_counts`.
// Requires kBlockRoom + 1 readable bytes, kLongNegativeRoom + 1 if
// `long_counts`.
inline uint8_t CodeLine(const char* p, uint8_t max_step, bool long_counts) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (p[0] == '\n') return kBlankLine;
  if (long_counts && IsLongNegativeCount(p)) return kNegativeCount;
  size_t size = 0;  // The count's bytes.
  if (is_digit(p[0])) {
    size = !is_digit(p[1]) ? 1 : !is_digit(p[2]) ? 2 : 0;
  } else if (p[0] == '-' && p[1] >= '1' && p[1] <= '9') {
    size = !is_digit(p[2]) ? 2 : !is_digit(p[3]) ? 3 : 0;
  }
  if (size == 0) return kNotCount;
  const char* cursor = p;
  int32_t n = 0;
  DecimalInt32::Parse(&cursor, p + size + 1, &n);
  if (n > kGreatestCodedCount) return kNotCount;
  const uint8_t code = CodeForCount(n);
  return (code & kStepBits) <= max_step ? code : kNotCount;
}

// The reference of a kernel's CodeLines: writes the codes (CodeLine) of the
// lines that start among the 64 bytes at `p`, marked by bit i of `starts`
// for byte i, to `out` in order, and returns their number. Requires 64 +
// kBlockRoom readable bytes at `p`, 64 + kLongNegativeRoom if `long_counts`,
// and 64 writable at `out`.
inline uint64_t CodeLines(const char* p, uint64_t starts, uint8_t max_step,
                          bool long_counts, uint8_t* out) {
  uint64_t coded = 0;
  for (int i = 0; i < 64; ++i) {
    if ((starts >> i & 1) != 0)
      out[coded++] = CodeLine(p + i, max_step, long_counts);
  }
  return coded;
}

// A line's step where blank lines are taken as steps, or not.
constexpr uint8_t StepOf(uint8_t code, bool with_blanks) {
  return with_blanks && code == kBlankLine ? 1 : code & kStepBits;
}

// The reference of a kernel's MarkWindow: the marks of the window of 64 lines
// whose codes start at `codes`, with blank lines as steps or as stored lines.
// Requires kWindowCodes readable codes, each with a step of at most 64.
inline WindowMarks MarkWindow(const uint8_t* codes, bool with_blanks) {
  WindowMarks marks{};
  for (int i = 0; i < 64; ++i) {
    const uint8_t step = StepOf(codes[i], with_blanks);
    const uint64_t bit = uint64_t{1} << i;
    if (step != 0) marks.count_like |= bit;
    if (codes[i] == kNegativeCount) marks.negatives |= bit;
    if (with_blanks && codes[i] == kBlankLine) marks.blanks |= bit;
    if (step != 0 && StepOf(codes[i + step], with_blanks) == 0)
      marks.broken |= bit;
    marks.step_sum += step;
  }
  return marks;
}

// Whether any of the 64 lines whose codes start at `codes` is blank.
inline bool HoldsBlankLine(const uint8_t* codes) {
  static_assert(kBlankLine == 0x80 && (kNegative | kStepBits) < 0x80,
                "only a blank line's code has its top bit set");
  uint64_t top_bits = 0;
  for (int i = 0; i < 64; i += 8) {
    uint64_t eight = 0;
    std::memcpy(&eight, codes + i, sizeof eight);
    top_bits |= eight & 0x8080808080808080;
  }
  return top_bits != 0;
}

// Lines taken in line space, and what they hold.
struct Window {
  uint64_t lines = 0;  // Every line, blank ones included; 0 if a check
                       // failed.
  uint64_t cases = 0;
  uint64_t negatives = 0;        // Cases whose count is below zero.
  uint64_t blanks = 0;           // Blank lines skipped where counts were due.
  uint64_t trailing_blanks = 0;  // Those after the last case.

  // Adds the lines that follow these.
  void Add(const Window& next) {
    lines += next.lines;
    cases += next.cases;
    negatives += next.negatives;
    blanks += next.blanks;
    trailing_blanks = next.cases != 0 ? next.trailing_blanks
                                      : trailing_blanks + next.trailing_blanks;
  }

  // Leaves the blank lines after the last case untaken.
  void GiveBackTrailingBlanks() {
    lines -= trailing_blanks;
    blanks -= trailing_blanks;
    trailing_blanks = 0;
  }
};

// Whether the marks of the window whose codes start at `codes` bear out that
// its cases (and the blank lines before them, where the marks take blank
// lines as steps) start on exactly its count-like lines, line 0 first: (a),
// (b) and (c) above.
inline Window CheckWindow(const WindowMarks& marks, const uint8_t* codes) {
  if ((marks.count_like & 1) == 0) return {};
  const int last = 63 - __builtin_clzll(marks.count_like);
  const uint64_t lines = static_cast<uint64_t>(last) +
                         StepOf(codes[last], (marks.blanks >> last & 1) != 0);
  // The last line's successor lies past the window, so may be anything.
  const uint64_t before_last = (uint64_t{1} << last) - 1;
  if ((marks.broken & before_last) != 0 || marks.step_sum != lines) return {};
  Window window;
  window.lines = lines;
  window.cases = static_cast<uint64_t>(
      __builtin_popcountll(marks.count_like & ~marks.blanks));
  window.negatives =
      static_cast<uint64_t>(__builtin_popcountll(marks.negatives));
  if (marks.blanks != 0) {
    window.blanks = static_cast<uint64_t>(__builtin_popcountll(marks.blanks));
    const uint64_t cases = marks.count_like & ~marks.blanks;
    // The blank lines above the last case, or all of them.
    const uint64_t through_last_case =
        cases == 0 ? 0 : ~uint64_t{0} >> __builtin_clzll(cases);
    window.trailing_blanks = static_cast<uint64_t>(
        __builtin_popcountll(marks.blanks & ~through_last_case));
  }
  return window;
}

// Byte space: runs of tiny cases checked 64 bytes at a time, with no line
// coded. The line a case starts on owes its step, and each line after it one
// line less, so a block's lines are where the assumption puts them (cases
// start on exactly the count-like lines) when, at the start of each line's
// count (CountStarts), the lines still owed are 0 for a count-like line (and
// a blank line taken as a step) and above 0 for any other. What is owed at
// a line is what was owed at the line before plus that line's value: its
// count for a count-like line (its step less one line; 0 for a negative
// count), 0 for a blank line taken as a step, and -1 for any other. So the
// owed lines of a whole block are a prefix sum of values placed at the
// count starts, with no line waiting on the one before. The sum may wrap in
// a byte: from a line whose check holds, the next line owes from -1 to 99
// (two digits at most), so the first line whose check fails owes that too,
// and the sum is exact up to it.

// The marks of the 64 bytes of a block that its byte-space check reads, bit
// i for byte i.
struct BlockMarks {
  uint64_t newlines;
  uint64_t low;  // Below '!' but for newlines: every blank byte among them.
  uint64_t digits;
  uint64_t minus;
  uint64_t nonzero;   // '1' to '9'.
  uint64_t plus = 0;  // Marked only where counts are taken written long.
};

// The count starts of a block by the value they add to the lines owed, for
// the check; the others add nothing.
struct BlockLines {
  uint64_t one_digit;   // The digit.
  uint64_t two_digits;  // Ten times the digit, plus the next.
  uint64_t stored;      // Lines that must lie inside a case: -1.
};

// What a block's check finds at each byte, from the values of the count
// starts before it: no line owed (due), or some (inside). Only those at
// count starts are read.
struct BlockDepths {
  uint64_t due;
  uint64_t inside;
};

// The reference of a kernel's CheckBlock: the check of the block at `p`
// whose lines are `lines`, with *owed the lines owed at its first count
// start, left as those owed at the first count start after the block.
// Requires 65 readable bytes.
inline BlockDepths CheckBlock(const char* p, const BlockLines& lines,
                              int32_t* owed) {
  BlockDepths depths{};
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (*owed == 0) depths.due |= bit;
    if (*owed > 0) depths.inside |= bit;
    if ((lines.one_digit & bit) != 0) *owed += p[i] - '0';
    if ((lines.two_digits & bit) != 0)
      *owed += 10 * (p[i] - '0') + (p[i + 1] - '0');
    if ((lines.stored & bit) != 0) *owed -= 1;
  }
  return depths;
}

// Why a walk through line space stopped.
enum class LinesStop {
  kOneAtATime,  // The next case starts on a line that is not count like, or
                // the lines are too long for line space to pay: the next
                // cases need taking one at a time.
  kOutOfLines,  // Too few lines are left for a window to check.
  kCaseLimit,   // It took as many cases as it was allowed.
  kRoundFull,   // It reached the line it was to stop at.
};

// Follows the cases from line taken->lines one at a time by their codes,
// skipping blank lines where counts are due, and adds them to *taken, until
// it reaches line `until`. Stops early, returning kOneAtATime or kCaseLimit,
// at a line where a count is due that is not count like, or once
// taken->cases reaches `max_cases`; returns kRoundFull otherwise. Each code
// read is exact for its line, so this is the walk a window's check stands
// in for.
inline LinesStop FollowCases(const uint8_t* codes, uint64_t until,
                             uint64_t max_cases, Window* taken) {
  while (taken->lines < until) {
    const uint8_t code = codes[taken->lines];
    if (code == kBlankLine) {
      ++taken->lines;
      ++taken->blanks;
      ++taken->trailing_blanks;
      continue;
    }
    if (code == kNotCount) return LinesStop::kOneAtATime;
    if (taken->cases == max_cases) return LinesStop::kCaseLimit;
    taken->lines += code & kStepBits;
    ++taken->cases;
    taken->trailing_blanks = 0;
    if ((code & kNegative) != 0) ++taken->negatives;
  }
  return LinesStop::kRoundFull;
}

// The reference of a kernel's WalkWindow: the walk of FollowCases from line
// 0 of the window whose codes start at `codes`, with no case limit, until it
// passes line 63 or stops at a line that is not count like. Requires
// kWindowCodes readable codes.
inline Window WalkWindow(const uint8_t* codes) {
  Window walked;
  FollowCases(codes, kWindowLines, UINT64_MAX, &walked);
  return walked;
}

}  // namespace line_space

#endif  // FOURTH_SIMD_LINE_CODE_H_
