// SPDX-License-Identifier: MIT
// Line space: the plain reference of line coding and of the window check,
// and every implementation's kernels against it directly, exhaustively over
// short shapes at every place in a block or window, then at random.

#include "simd/line_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simd/dispatch.h"

namespace {

using line_space::CodeLine;
using line_space::kBlankLine;
using line_space::kNegativeCount;
using line_space::kNotCount;
using line_space::kStepBits;
using line_space::WindowMarks;

// The implementations that take tiny cases in line space.
std::vector<Implementation> LineSpaceImplementations() {
  std::vector<Implementation> found;
  for (const Implementation& implementation : RunnableImplementations()) {
    if (implementation.kernels->code_lines != nullptr)
      found.push_back(implementation);
  }
  return found;
}

std::string Describe(const WindowMarks& marks) {
  return "{count_like " + std::to_string(marks.count_like) + ", negatives " +
         std::to_string(marks.negatives) + ", blanks " +
         std::to_string(marks.blanks) + ", broken " +
         std::to_string(marks.broken) + ", step_sum " +
         std::to_string(marks.step_sum) + "}";
}

std::string Describe(const line_space::Window& window) {
  return "{lines " + std::to_string(window.lines) + ", cases " +
         std::to_string(window.cases) + ", negatives " +
         std::to_string(window.negatives) + ", blanks " +
         std::to_string(window.blanks) + ", trailing_blanks " +
         std::to_string(window.trailing_blanks) + "}";
}

// The reference on every shape a count-like line can take, and on its near
// misses: what a count reads as must not depend on the coder.
TEST(LineCode, ReferenceCodesExactlyTheShortCounts) {
  struct Row {
    const char* line;  // Followed by a newline and then by 'x'.
    uint8_t max_step;
    uint8_t code;
  };
  constexpr uint8_t kMax = kStepBits;
  const Row rows[] = {
      {"0", kMax, 1},
      {"00", kMax, 1},
      {"1", kMax, 2},
      {"01", kMax, 2},
      {"9", kMax, 10},
      {"10", kMax, 11},
      {"15", 16, 16},
      {"16", 16, kNotCount},
      {"16", kMax, 17},
      {"61", kMax, 62},
      {"62", kMax, 63},
      {"63", kMax, kNotCount},
      {"99", kMax, kNotCount},
      {"100", kMax, kNotCount},
      {"-1", kMax, kNegativeCount},
      {"-9", 1, kNegativeCount},
      {"-10", kMax, kNegativeCount},
      {"-99", kMax, kNegativeCount},
      {"-100", kMax, kNotCount},
      {"-0", kMax, kNotCount},
      {"-05", kMax, kNotCount},
      {"+1", kMax, kNotCount},
      {"-", kMax, kNotCount},
      {"", kMax, kBlankLine},
      // A count starts past the line's blanks (CountStarts), never on one.
      {" 1", kMax, kNotCount},
      {"\r", kMax, kNotCount},
      {"1 ", kMax, 2},
      {"12 items", kMax, 13},
      {"-12\r", kMax, kNegativeCount},
      {"-123x", kMax, kNotCount},
      {"123x", kMax, kNotCount},
      {"1\r", kMax, 2},
      {"1x", kMax, 2},
      {"x", kMax, kNotCount},
  };
  for (const Row& row : rows) {
    const std::string text = std::string(row.line) + "\nxxxxxxxxxxx";
    EXPECT_EQ(+CodeLine(text.data(), row.max_step, false), +row.code)
        << "'" << row.line << "' up to step " << +row.max_step;
  }
  EXPECT_EQ(kNegativeCount, line_space::kNegative | 1);
}

// Where counts written long are taken, negative counts of up to nine digits
// are coded too, leading zeros among them, whatever follows them; every
// other line as before.
TEST(LineCode, ReferenceCodesLongNegativesWhereLongCountsAreTaken) {
  struct Row {
    const char* line;  // Followed by 'x', or by a newline and then 'x'.
    uint8_t code;
  };
  const Row rows[] = {
      {"-100", kNegativeCount},
      {"-99999", kNegativeCount},
      {"-123456789", kNegativeCount},
      {"-999999999\r", kNegativeCount},
      {"-12345 items", kNegativeCount},
      {"-1234567890", kNotCount},  // Ten digits: maybe out of range.
      {"-0100", kNegativeCount},
      {"-05", kNegativeCount},
      {"-000000001", kNegativeCount},
      {"-0000000001", kNotCount},
      {"-0", kNotCount},  // Zero, which reports a line.
      {"-000", kNotCount},
      {"-", kNotCount},
      {"--100", kNotCount},
      {"-12", kNegativeCount},
      {"100", kNotCount},
      {"7", 8},
  };
  for (const Row& row : rows) {
    for (const char* after : {"x", "\nx"}) {
      const std::string text = std::string(row.line) + after + "xxxxxxxxxx";
      EXPECT_EQ(+CodeLine(text.data(), kStepBits, true), +row.code)
          << "'" << row.line << "' then '" << after << "'";
    }
  }
}

// The bytes where counts start, block by block with the carry between them,
// against a count's read byte by byte: past its line's blanks, then a '+'
// and zeros before a digit. Over random text of blanks, signs, digits,
// newlines and other bytes, with runs of blanks and of zeros across blocks.
TEST(LineCode, CountsStartPastEachLinesLeadIns) {
  static const char kAlphabet[] = " \t\r\v\f\n\nx1+0000-";
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::mt19937_64 rng(3);
  for (int round = 0; round < 2000; ++round) {
    // The bytes of four blocks, and one past them that only a lead-in reads.
    std::string text(size_t{64} * 4 + 1, ' ');
    for (char& c : text) {
      // Long runs of blanks or zeros now and then, to carry across blocks.
      c = rng() % 8 == 0 ? 'x' : kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
    }
    if (round % 2 == 0)
      text.replace(rng() % 128, 70, 70, round % 4 == 0 ? ' ' : '0');
    const size_t size = text.size() - 1;
    std::string want(size, '.');
    for (size_t i = 0; i < size; ++i) {
      if (i != 0 && text[i - 1] != '\n') continue;
      size_t start = i;
      while (start < size && line_space::IsBlank(text[start])) ++start;
      if (start < size && text[start] == '+' && is_digit(text[start + 1]))
        ++start;
      while (start < size && text[start] == '0' && is_digit(text[start + 1]))
        ++start;
      if (start < size) want[start] = 's';
    }
    std::string got(size, '.');
    uint64_t pending = 0;
    uint64_t starts_line = 1;
    for (size_t block = 0; block < size; block += 64) {
      uint64_t newlines = 0;
      uint64_t lead_ins = 0;
      for (size_t i = 0; i < 64; ++i) {
        const char* at = text.data() + block + i;
        newlines |= static_cast<uint64_t>(*at == '\n') << i;
        lead_ins |=
            static_cast<uint64_t>(line_space::IsBlank(*at) ||
                                  line_space::IsPlusOrZeroBeforeDigit(at))
            << i;
      }
      const uint64_t starts = line_space::CountStarts(
          newlines << 1 | starts_line, lead_ins, &pending);
      starts_line = newlines >> 63;
      for (size_t i = 0; i < 64; ++i) {
        if ((starts >> i & 1) != 0) got[block + i] = 's';
      }
    }
    ASSERT_EQ(got, want) << "text '" << text.substr(0, size) << "'";
  }
}

// A blank line anywhere among a window's 64 lines is found, among codes of
// every other kind; one just past them is not its to find.
TEST(LineCode, FindsTheBlankLinesOfAWindow) {
  std::vector<uint8_t> codes(line_space::kWindowCodes);
  for (size_t i = 0; i < codes.size(); ++i)
    codes[i] =
        i % 3 == 0
            ? kNotCount
            : line_space::CodeForCount(static_cast<int32_t>(i % 40) - 20);
  EXPECT_FALSE(line_space::HoldsBlankLine(codes.data()));
  for (size_t line = 0; line <= 64; ++line) {
    std::vector<uint8_t> with_blank = codes;
    with_blank[line] = kBlankLine;
    EXPECT_EQ(line_space::HoldsBlankLine(with_blank.data()), line < 64)
        << "blank line " << line;
  }
}

// Every byte value at every place in a block is blank to each kernel
// exactly when it is to the count's read.
TEST(LineCodeKernels, FindBlankBytes) {
  for (const Implementation& implementation : LineSpaceImplementations()) {
    for (int byte = 0; byte < 256; ++byte) {
      for (int place = 0; place < 64; ++place) {
        std::string block(64, 'x');
        block[place] = static_cast<char>(byte);
        const uint64_t want = line_space::IsBlank(static_cast<char>(byte))
                                  ? uint64_t{1} << place
                                  : 0;
        ASSERT_EQ(implementation.kernels->blank_bytes(block.data()), want)
            << implementation.name << ": byte " << byte << " at " << place;
      }
    }
  }
}

// Every pair of byte values, at the start of a block, inside it and across
// its end: each kernel finds a '+' or a '0' that a digit follows exactly
// where the reference does.
TEST(LineCodeKernels, FindPlusAndZeroBytes) {
  for (const Implementation& implementation : LineSpaceImplementations()) {
    for (int byte = 0; byte < 256; ++byte) {
      for (int after = 0; after < 256; ++after) {
        for (int place : {0, 17, 62, 63}) {
          std::string block(65, 'x');
          block[place] = static_cast<char>(byte);
          block[place + 1] = static_cast<char>(after);
          uint64_t want = 0;
          for (int i = 0; i < 64; ++i) {
            if (line_space::IsPlusOrZeroBeforeDigit(block.data() + i))
              want |= uint64_t{1} << i;
          }
          ASSERT_EQ(implementation.kernels->plus_and_zero_bytes(block.data()),
                    want)
              << implementation.name << ": bytes " << byte << ", " << after
              << " at " << place;
        }
      }
    }
  }
}

// Negative counts of every length from no digit to eleven, with no 0, a
// leading 0, only 0s but the last digit or only 0s, ended by every kind of
// byte, at places across the block's end, and among random bytes, with few
// 0s or many: each kernel finds those the reference does.
TEST(LineCodeKernels, FindLongNegativeBytes) {
  const size_t size = 64 + line_space::kLongNegativeRoom;
  const auto digits_of = [](int zeros, size_t count) {
    std::string digits(count, zeros == 3 ? '0' : '7');
    if (zeros == 1 && count > 0) digits[0] = '0';
    for (size_t i = 0; zeros == 2 && i + 1 < count; ++i) digits[i] = '0';
    return digits;
  };
  std::vector<std::string> blocks;
  for (int zeros = 0; zeros < 4; ++zeros) {
    for (size_t digits = 0; digits <= 11; ++digits) {
      for (const char ender : {'\n', 'x', '-', '\r'}) {
        for (size_t place = 0; place < 64; ++place) {
          std::string block(size, 'x');
          const std::string count = "-" + digits_of(zeros, digits) + ender;
          block.replace(place, std::min(count.size(), size - place), count, 0,
                        std::min(count.size(), size - place));
          blocks.push_back(block);
        }
      }
    }
  }
  std::mt19937_64 rng(5);
  static const std::string kAlphabets[] = {"-1234567890\n-x", "-0000001\n-x"};
  for (int round = 0; round < 20000; ++round) {
    const std::string& alphabet = kAlphabets[round % 2];
    std::string block(size, ' ');
    for (char& c : block) c = alphabet[rng() % alphabet.size()];
    blocks.push_back(block);
  }
  for (const Implementation& implementation : LineSpaceImplementations()) {
    for (const std::string& block : blocks) {
      ASSERT_EQ(implementation.kernels->long_negative_bytes(block.data()),
                line_space::LongNegativeBytes(block.data()))
          << implementation.name << ": '" << block << "'";
    }
  }
}

// Codes `block` (64 bytes and room) with the reference and with every
// implementation's kernel, whether a block before held a digit pair or not,
// for the lines that start at `starts`; the kernel may write its 64 bytes,
// and nothing on either side of them.
void ExpectCodingAgrees(const std::string& block, uint64_t starts) {
  ASSERT_GE(block.size(), 64u + line_space::kLongNegativeRoom);
  constexpr size_t kGuard = 16;
  constexpr uint8_t kUntouched = 0xa5;
  for (const Implementation& implementation : LineSpaceImplementations()) {
    const Kernels& kernels = *implementation.kernels;
    for (const bool long_counts : {false, true}) {
      std::array<uint8_t, 64> want{};
      const uint64_t want_count = line_space::CodeLines(
          block.data(), starts, kernels.max_step, long_counts, want.data());
      for (const bool pairs_before : {false, true}) {
        std::array<uint8_t, kGuard + 64 + kGuard> guarded;
        guarded.fill(kUntouched);
        uint8_t* const got = guarded.data() + kGuard;
        bool digit_pairs = pairs_before;
        const uint64_t got_count = kernels.code_lines(
            block.data(), starts, long_counts, &digit_pairs, got);
        ASSERT_EQ(got_count, want_count) << implementation.name;
        for (uint64_t i = 0; i < want_count; ++i) {
          ASSERT_EQ(+got[i], +want[i])
              << implementation.name << ", digit pairs before " << pairs_before
              << ", long counts " << long_counts << ": code " << i
              << " of block '" << block << "', starts " << starts;
        }
        for (size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(+guarded[i], +kUntouched) << implementation.name;
          ASSERT_EQ(+guarded[kGuard + 64 + i], +kUntouched)
              << implementation.name;
        }
      }
    }
  }
}

// Every string of up to four bytes from the bytes a count is made of, at
// every place in a block, with a line starting at each byte.
TEST(LineCodeKernels, CodeEveryShortShapeAtEveryPlace) {
  static const char kAlphabet[] = "-0169\nx+\r";
  constexpr int kSymbols = sizeof(kAlphabet) - 1;
  std::string block(64 + line_space::kLongNegativeRoom, '\n');
  for (int place = 0; place < 64; ++place) {
    for (int shape = 0; shape < kSymbols * kSymbols * kSymbols * kSymbols;
         ++shape) {
      std::string trial = block;
      for (int i = 0, rest = shape; i < 4; ++i, rest /= kSymbols)
        trial[place + i] = kAlphabet[rest % kSymbols];
      ExpectCodingAgrees(trial, ~uint64_t{0});
      if (HasFailure()) return;
    }
  }
}

// Blocks dense with digits, and blocks sparse in them (a 'd' in the
// alphabet stands for any digit), about half of which hold no digit that
// another follows, which kernels may code another way.
TEST(LineCodeKernels, CodeRandomBlocks) {
  static const std::string kAlphabets[] = {"-0123456789\n\n\nx+ \r",
                                           "-d\n\n\nxyzw \r"};
  std::mt19937_64 rng(11);
  for (int round = 0; round < 50000; ++round) {
    const std::string& alphabet = kAlphabets[round / 2 % 2];
    std::string block(64 + line_space::kLongNegativeRoom, ' ');
    for (char& c : block) {
      c = alphabet[rng() % alphabet.size()];
      if (c == 'd') c = static_cast<char>('0' + rng() % 10);
    }
    // Lines start after newlines, as the scanner marks them, or anywhere.
    uint64_t starts = rng() & rng();
    if (round % 2 == 0) {
      starts = 1;
      for (int i = 0; i < 63; ++i)
        starts |= static_cast<uint64_t>(block[i] == '\n') << (i + 1);
    }
    ExpectCodingAgrees(block, starts);
    if (HasFailure()) return;
  }
}

// The kernels that code blocks with no digit pair the short way tell a
// block that holds one, among its bytes or only past them, so that the
// blocks after it are coded in full at once; no kernel tells one for a
// block without.
TEST(LineCodeKernels, TellBlocksWithDigitPairs) {
  const std::set<std::string_view> kShortWays = {"ssse3", "avx2", "neon"};
  std::string tidy;
  while (tidy.size() < 64 + line_space::kBlockRoom) tidy += "1\nxy\n-3\n";
  tidy.resize(64 + line_space::kBlockRoom);
  tidy[63] = 'x';
  struct Row {
    const char* what;
    size_t at;  // Of the pair, or past the block for none.
    bool pairs;
  };
  const Row kRows[] = {{"no pair", tidy.size(), false},
                       {"a pair at byte 10", 10, true},
                       {"a pair past the block", 64, true}};
  for (const Implementation& implementation : LineSpaceImplementations()) {
    for (const Row& row : kRows) {
      std::string block = tidy;
      if (row.at < block.size()) block.replace(row.at, 2, "45");
      std::array<uint8_t, 64> codes;
      bool digit_pairs = false;
      implementation.kernels->code_lines(block.data(), ~uint64_t{0}, false,
                                         &digit_pairs, codes.data());
      EXPECT_EQ(digit_pairs,
                row.pairs && kShortWays.count(implementation.name) != 0)
          << implementation.name << ": " << row.what;
    }
  }
}

// Marks `codes` (kWindowCodes of them) with the reference and with every
// implementation's kernel whose codes reach as far as theirs.
void ExpectMarksAgree(const std::array<uint8_t, 128>& codes) {
  uint8_t largest = 0;
  for (uint8_t code : codes)
    largest = std::max<uint8_t>(largest, code & kStepBits);
  for (const bool with_blanks : {false, true}) {
    const WindowMarks want = line_space::MarkWindow(codes.data(), with_blanks);
    for (const Implementation& implementation : LineSpaceImplementations()) {
      if (largest > implementation.kernels->max_step) continue;
      const Kernels& kernels = *implementation.kernels;
      const WindowMarks got =
          with_blanks ? kernels.mark_window_with_blanks(codes.data())
                      : kernels.mark_window(codes.data());
      ASSERT_EQ(Describe(got), Describe(want))
          << implementation.name << (with_blanks ? " with blanks" : "");
    }
  }
}

// The codes of short steps, blank lines and both kinds of non-step, four at
// a time at every place in the window, on a background of a chain of
// one-line cases, of blank lines and of no counts at all.
TEST(LineCodeKernels, MarkEveryShortPatternAtEveryPlace) {
  const uint8_t kAlphabet[] = {kNotCount, kNegativeCount, kBlankLine, 1, 2, 3};
  constexpr int kSymbols = sizeof(kAlphabet);
  for (uint8_t background : {uint8_t{1}, kBlankLine, kNotCount}) {
    for (int place = 0; place < 64; ++place) {
      for (int pattern = 0; pattern < kSymbols * kSymbols * kSymbols * kSymbols;
           ++pattern) {
        std::array<uint8_t, 128> codes;
        codes.fill(background);
        for (int i = 0, rest = pattern; i < 4; ++i, rest /= kSymbols)
          codes[place + i] = kAlphabet[rest % kSymbols];
        ExpectMarksAgree(codes);
        if (HasFailure()) return;
      }
    }
  }
}

// Every step from every line, with the one line that is count like at its
// successor, just before it or just after it: a successor looked up one line
// off shows.
TEST(LineCodeKernels, FollowEveryStepFromEveryLine) {
  for (int line = 0; line < 64; ++line) {
    for (int step = 1; step <= kStepBits; ++step) {
      for (int off : {-1, 0, 1}) {
        std::array<uint8_t, 128> codes{};
        codes[line] = static_cast<uint8_t>(step);
        const int other = line + step + off;
        for (const uint8_t successor : {kNegativeCount, kBlankLine}) {
          if (other != line) codes[other] = successor;
          ExpectMarksAgree(codes);
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(LineCodeKernels, MarkRandomWindows) {
  std::mt19937_64 rng(5);
  for (const uint8_t max_step : {uint8_t{16}, kStepBits}) {
    for (int round = 0; round < 100000; ++round) {
      std::array<uint8_t, 128> codes;
      for (uint8_t& code : codes) {
        const uint64_t pick = rng() % 9;
        code = pick < 2   ? kNotCount
               : pick < 3 ? kNegativeCount
               : pick < 4 ? kBlankLine
               : pick < 7 ? static_cast<uint8_t>(pick - 3)
                          : static_cast<uint8_t>(rng() % max_step + 1);
      }
      ExpectMarksAgree(codes);
      if (HasFailure()) return;
    }
  }
}

// Calls `expect` on every window whose six lines at its start, or at its
// end (where the last count-like line is), come from `alphabet`, the lines
// before them one-line cases and the rest not counts; stops at the first
// failure.
void ForEverySixLinePattern(
    const std::array<uint8_t, 6>& alphabet,
    void (*expect)(const std::array<uint8_t, 128>& codes)) {
  constexpr int kSymbols = 6;
  int patterns = 1;
  for (int i = 0; i < 6; ++i) patterns *= kSymbols;
  for (int start : {0, 58}) {
    for (int pattern = 0; pattern < patterns; ++pattern) {
      std::array<uint8_t, 128> codes{};
      for (int i = 0; i < start; ++i) codes[i] = 1;
      for (int i = 0, rest = pattern; i < 6; ++i, rest /= kSymbols)
        codes[start + i] = alphabet[rest % kSymbols];
      expect(codes);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Walks `codes` with the reference and with every implementation's kernel.
void ExpectWalksAgree(const std::array<uint8_t, 128>& codes) {
  const line_space::Window want = line_space::WalkWindow(codes.data());
  for (const Implementation& implementation : LineSpaceImplementations()) {
    const line_space::Window got =
        implementation.kernels->walk_window(codes.data());
    ASSERT_EQ(Describe(got), Describe(want)) << implementation.name;
  }
}

// A window walked at once ends where the case-by-case walk does, with its
// tally: over every pattern of six lines at the window's start and end, on
// chains of one-line cases, and over random windows, count-like stored
// lines and the longest steps included.
TEST(LineCodeKernels, WalkWindowsAsTheCaseByCaseWalkDoes) {
  ForEverySixLinePattern({kNotCount, kNegativeCount, kBlankLine, 1, 2, 63},
                         ExpectWalksAgree);
  if (HasFailure()) return;
  // Tallies at their largest: a window of nothing but blank lines, of
  // negative counts, of one-line cases, and runs of each across the middle
  // of the window, where a kernel may split it, or across the places where
  // a kernel's tables of 16 lines part.
  struct TwoRuns {
    uint8_t first;
    uint8_t then;
    int from;
  };
  for (const TwoRuns& runs :
       {TwoRuns{kBlankLine, kBlankLine, 0},
        TwoRuns{kNegativeCount, kNegativeCount, 0}, TwoRuns{1, 1, 0},
        TwoRuns{1, kBlankLine, 30}, TwoRuns{kBlankLine, kNegativeCount, 33},
        TwoRuns{kNegativeCount, 1, 31}, TwoRuns{1, kNotCount, 15},
        TwoRuns{1, kNotCount, 16}, TwoRuns{1, kNotCount, 31},
        TwoRuns{1, kNotCount, 32}, TwoRuns{1, kNotCount, 47},
        TwoRuns{1, kNotCount, 48}, TwoRuns{1, kNotCount, 63},
        TwoRuns{1, kBlankLine, 16}, TwoRuns{1, kBlankLine, 48},
        TwoRuns{1, kBlankLine, 63}}) {
    std::array<uint8_t, 128> codes;
    for (int i = 0; i < 128; ++i)
      codes[i] = i < runs.from ? runs.first : runs.then;
    ExpectWalksAgree(codes);
    if (HasFailure()) return;
  }
  // Random windows, and as many with no blank line, which kernels may walk
  // another way.
  std::mt19937_64 rng(13);
  for (const bool with_blanks : {true, false}) {
    for (int round = 0; round < 100000; ++round) {
      std::array<uint8_t, 128> codes;
      for (uint8_t& code : codes) {
        const uint64_t pick = rng() % 11;
        code = pick == 0   ? kNotCount
               : pick == 1 ? kNegativeCount
               : pick == 2 ? (with_blanks ? kBlankLine : kNegativeCount)
               : pick < 9  ? static_cast<uint8_t>(pick - 2)
                           : static_cast<uint8_t>(rng() % kStepBits + 1);
      }
      ExpectWalksAgree(codes);
      if (HasFailure()) return;
    }
  }
}

// The walk CheckWindow stands in for: the cases from line 0 one at a time
// (with the blank lines where counts are due, if the check takes them as
// steps), up to the last count-like line's. Returns the window a check
// should find, lines 0 unless the walk steps on exactly the count-like
// lines.
line_space::Window Walk(std::array<uint8_t, 128> codes, bool with_blanks) {
  if (!with_blanks) {
    for (uint8_t& code : codes) {
      if (code == kBlankLine) code = kNotCount;
    }
  }
  uint64_t count_like = 0;
  uint64_t past_last = 0;
  for (uint64_t i = 0; i < 64; ++i) {
    if (codes[i] == kNotCount) continue;
    ++count_like;
    past_last = i + 1;
  }
  line_space::Window walked;
  const line_space::LinesStop stop =
      line_space::FollowCases(codes.data(), past_last, UINT64_MAX, &walked);
  if (count_like == 0 || stop != line_space::LinesStop::kRoundFull ||
      walked.cases + walked.blanks != count_like)
    return {};
  return walked;
}

void ExpectCheckIsTheWalk(const std::array<uint8_t, 128>& codes) {
  for (const bool with_blanks : {false, true}) {
    const line_space::Window want = Walk(codes, with_blanks);
    const line_space::Window got = line_space::CheckWindow(
        line_space::MarkWindow(codes.data(), with_blanks), codes.data());
    ASSERT_EQ(Describe(got), Describe(want))
        << "window starting " << +codes[0] << "," << +codes[1] << ","
        << +codes[2] << (with_blanks ? " with blanks" : "");
  }
}

// The window check takes a window whole exactly when the walk from its first
// line steps on all its count-like lines and no others, and then finds the
// walk's tally: over every window of six lines from a small alphabet at the
// start and at the end of the window (where the last count-like line is),
// which holds every coincidence of steps that add up while a successor is
// broken, then at random.
TEST(LineCode, CheckTakesAWindowExactlyWhenTheWalkDoes) {
  ForEverySixLinePattern({kNotCount, kNegativeCount, kBlankLine, 1, 2, 3},
                         ExpectCheckIsTheWalk);
  if (HasFailure()) return;
  // Chains of random steps with a fault planted now and then: a successor
  // broken, a step changed, a count-like line added off the chain.
  std::mt19937_64 rng(9);
  for (int round = 0; round < 100000; ++round) {
    std::array<uint8_t, 128> codes{};
    for (uint64_t line = 0; line < 64;) {
      const uint8_t step = static_cast<uint8_t>(rng() % 5 + 1);
      const uint64_t pick = rng() % 6;
      codes[line] = pick == 0 ? kNegativeCount : pick == 1 ? kBlankLine : step;
      line += line_space::StepOf(codes[line], true);
    }
    for (int faults = static_cast<int>(rng() % 3); faults > 0; --faults) {
      uint8_t& code = codes[rng() % 64];
      const uint64_t pick = rng() % 8;
      code = pick == 7 ? kBlankLine : static_cast<uint8_t>(pick);
    }
    ExpectCheckIsTheWalk(codes);
    if (HasFailure()) return;
  }
}

// Byte space: every implementation's check of a block against the
// reference's, on random blocks of digits, minus signs, newlines and
// letters with random count starts of each kind (a digit's, two digits',
// stored lines') and random lines owed coming in, while the owed lines stay
// within a byte as the kernels' contract asks.
TEST(LineCodeKernels, CheckBlocksAsTheReferenceDoes) {
  std::mt19937_64 rng(17);
  int checked = 0;
  for (int round = 0; round < 100000; ++round) {
    std::array<char, 65> block;
    const std::string alphabet = round % 2 == 0 ? "0123456789" : "05-\nx";
    for (char& byte : block) byte = alphabet[rng() % alphabet.size()];
    const auto is_digit = [&block](int i) {
      return block[i] >= '0' && block[i] <= '9';
    };
    line_space::BlockLines lines{};
    const uint64_t density = rng() % 4 + 1;
    for (int i = 0; i < 64; ++i) {
      if (rng() % density != 0) continue;
      const uint64_t bit = uint64_t{1} << i;
      const uint64_t kind = rng() % 3;
      if (kind == 0 && is_digit(i)) lines.one_digit |= bit;
      if (kind == 1 && is_digit(i) && is_digit(i + 1)) lines.two_digits |= bit;
      if (kind == 2) lines.stored |= bit;
    }
    const auto owed_in = static_cast<int32_t>(rng() % 101) - 1;
    // The lines owed after each byte, to keep those in range.
    bool in_range = true;
    int32_t owed = owed_in;
    for (int i = 0; i < 64; ++i) {
      const uint64_t bit = uint64_t{1} << i;
      if ((lines.one_digit & bit) != 0) owed += block[i] - '0';
      if ((lines.two_digits & bit) != 0)
        owed += 10 * (block[i] - '0') + block[i + 1] - '0';
      if ((lines.stored & bit) != 0) --owed;
      in_range = in_range && owed >= -128 && owed <= 127;
    }
    if (!in_range) continue;
    ++checked;
    int32_t want_owed = owed_in;
    const line_space::BlockDepths want =
        line_space::CheckBlock(block.data(), lines, &want_owed);
    for (const Implementation& implementation : RunnableImplementations()) {
      if (implementation.kernels->check_block == nullptr) continue;
      int32_t got_owed = owed_in;
      const line_space::BlockDepths got =
          implementation.kernels->check_block(block.data(), lines, &got_owed);
      ASSERT_EQ(got.due, want.due) << implementation.name << " round " << round;
      ASSERT_EQ(got.inside, want.inside)
          << implementation.name << " round " << round;
      ASSERT_EQ(got_owed, want_owed)
          << implementation.name << " round " << round;
    }
  }
  EXPECT_GT(checked, 30000);
}

}  // namespace
