// SPDX-License-Identifier: MIT
// The case fast-forward of every implementation against the plain one, on
// long runs of tiny cases broken by everything that may look like a count.

#include "case_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simd/dispatch.h"

namespace {

// The group of tiny cases the case-heavy benchmark repeats: counts 0, 1,
// -1 and 2.
constexpr char kTinyGroup[] = "0\n1\nq\n-1\n2\na\nb\n";

// The whole tally in one string, for comparing and showing at once.
std::string Describe(const ScannedCases& s) {
  return "{bytes " + std::to_string(s.bytes) + ", newlines " +
         std::to_string(s.newlines) + ", cases " + std::to_string(s.cases) +
         ", stored " + std::to_string(s.stored_lines) + ", reports " +
         std::to_string(s.report_lines) + "}";
}

ScannedCases ScanWith(const Implementation& implementation,
                      std::string_view bytes, uint64_t max_cases) {
  UseImplementation(implementation);
  ScannedCases scanned = ScanCompleteCases(bytes, max_cases);
  UseImplementation(BestImplementation());
  return scanned;
}

const Implementation& Plain() {
  static const Implementation plain = RunnableImplementations().back();
  return plain;
}

// Scans `piece` at every level, expecting each to agree with the plain
// level, twice: with the bytes after it planted with what would let a case
// go on past its end, and alone in an allocation of its size, for the
// address sanitizer to catch a read past it. Returns the plain result.
ScannedCases ExpectLevelsAgree(std::string_view piece, uint64_t max_cases,
                               std::mt19937* rng) {
  static const char kPlanted[] = "\n-0123456789";
  std::string planted(piece);
  for (int i = 0; i < 96; ++i) planted += kPlanted[(*rng)() % 12];
  const std::string_view view(planted.data(), piece.size());
  const std::unique_ptr<char[]> alone(new char[piece.size()]);
  std::copy(piece.begin(), piece.end(), alone.get());
  const std::string_view alone_view(alone.get(), piece.size());
  const ScannedCases want = ScanWith(Plain(), view, max_cases);
  for (const Implementation& implementation : RunnableImplementations()) {
    EXPECT_EQ(Describe(ScanWith(implementation, view, max_cases)),
              Describe(want))
        << implementation.name << " on " << piece.size() << " bytes, max_cases "
        << max_cases;
    EXPECT_EQ(Describe(ScanWith(implementation, alone_view, max_cases)),
              Describe(want))
        << implementation.name << " alone";
  }
  return want;
}

// Every test that pits an implementation against the plain one counts on
// running the one it names.
TEST(Dispatch, UsesTheImplementationAskedFor) {
  const std::vector<Implementation> runnable = RunnableImplementations();
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(runnable.back().name, "plain");
  for (const Implementation& implementation : runnable) {
    UseImplementation(implementation);
    EXPECT_EQ(ActiveImplementation().name, implementation.name);
    EXPECT_EQ(ActiveImplementation().kernels, implementation.kernels);
  }
  // The fastest runnable one, or the one a build is pinned to.
  bool best_is_runnable = false;
  for (const Implementation& implementation : runnable)
    best_is_runnable |= implementation.name == BestImplementation().name;
  EXPECT_TRUE(best_is_runnable) << BestImplementation().name;
  UseImplementation(BestImplementation());
}

// The plain level takes a run of the benchmark's groups whole: the tests
// below compare against it, so it must not be the one that stops early.
TEST(ScanCompleteCases, PlainTakesWholeRunOfTinyCases) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += kTinyGroup;
  const ScannedCases scanned = ScanWith(Plain(), text, UINT64_MAX);
  EXPECT_EQ(scanned.bytes, text.size());
  EXPECT_EQ(scanned.newlines, 7000u);
  EXPECT_EQ(scanned.cases, 4000u);
  EXPECT_EQ(scanned.stored_lines, 3000u);
  EXPECT_EQ(scanned.report_lines, 6000u);
}

// Each line, once as a case's count line and once as a stored line, amid
// runs of tiny cases long enough for any bulk path, whose counts are
// written short, or long ("+1", "002", "-100") so that the bulk paths take
// long counts by the time the line comes: whether it reads as a count, and
// as which, must agree with the plain level.
TEST(ScanCompleteCases, LevelsAgreeOnEveryShapeOfCountLine) {
  static const char* const kLines[] = {
      "0",           "00",         "-0",          "-00",
      "+0",          "1",          "+1",          "-1",
      "01",          "9",          "10",          "-10",
      "-99",         "-100",       "15",          "16",
      "17",          "62",         "63",          "64",
      "99",          "100",        "007",         "-123456789",
      "2147483647",  "2147483648", "-2147483648", "-2147483649",
      "99999999999", "-",          "--1",         "+-1",
      "1-",          "",           " 1",          "1 ",
      "1 x",         "\t2",        "3\r",         "x",
      "2a",          "1\x80",      "\xb1",        "+01",
      "+007",        "0+1",        " +1",         "+ 1",
      "000",         "0001\r",     "+15",         "+16",
      "016",         "0016",       "++1",         "-01",
      "+0x",         " \t+02 a",   "-999999999",  "-1000000000",
      "-123\r",      "-007",       "-000",        "-000000001",
      "-0000000001",
  };
  std::string short_run;
  std::string long_run;
  for (int i = 0; i < 60; ++i) {
    short_run += kTinyGroup;
    long_run += "+0\n001\nq\n-100\n+2\na\nb\n";
  }
  std::mt19937 rng(1);
  for (const char* line : kLines) {
    for (const std::string* runs : {&short_run, &long_run}) {
      const std::string& run = *runs;
      SCOPED_TRACE(std::string("line '") + line + "' after counts written " +
                   (runs == &short_run ? "short" : "long"));
      // As the count of a case, followed by enough lines for any count a
      // short line can give.
      std::string text = run + line + "\n";
      for (int i = 0; i < 70; ++i) text += "z\n";
      text += run;
      ExpectLevelsAgree(text, UINT64_MAX, &rng);
      // As a count with more cases right after it, which a bulk path that
      // took it for a count that reads its own line alone would take on.
      text = run + line + "\n";
      text += run;
      ExpectLevelsAgree(text, UINT64_MAX, &rng);
      // As the lines a case stores, where a bulk path may take them for
      // counts.
      text = run + "3\n";
      for (int i = 0; i < 3; ++i) (text += line) += "\n";
      text += run;
      ExpectLevelsAgree(text, UINT64_MAX, &rng);
    }
  }
}

// A case long enough for the bulk paths to skip its lines, its count at
// every place in a block, whole and cut off a line short by the end of the
// input: where it is cut off, no level counts it.
TEST(ScanCompleteCases, LevelsAgreeOnLongCasesCutOffByTheEnd) {
  struct Row {
    int count;
    const char* stored;
    int lines_present;
  };
  const Row kRows[] = {{60, "y", 60}, {60, "y", 59}, {99, "", 98}};
  std::string run;
  for (int i = 0; i < 40; ++i) run += kTinyGroup;
  std::mt19937 rng(3);
  for (const Row& row : kRows) {
    for (int shift = 0; shift < 64; ++shift) {
      SCOPED_TRACE("count " + std::to_string(row.count) + " with " +
                   std::to_string(row.lines_present) + " lines, shifted " +
                   std::to_string(shift));
      std::string text = run + "1\n" + std::string(shift, 'x') + "\n" +
                         std::to_string(row.count) + "\n";
      for (int i = 0; i < row.lines_present; ++i) (text += row.stored) += "\n";
      const ScannedCases plain = ExpectLevelsAgree(text, UINT64_MAX, &rng);
      const bool whole = row.lines_present == row.count;
      EXPECT_EQ(plain.cases, 40u * 4 + 1 + (whole ? 1 : 0));
      if (HasFailure()) return;
    }
  }
}

// Cases of a few lines of 30 to 59 bytes, under two cases a block: byte
// space takes a run of them and gives way to line space after 32 blocks,
// line space finds their lines too long and stops, and byte space takes
// the run up again, over and over.
TEST(ScanCompleteCases, LevelsAgreeWhereLineSpaceStopsInALongRun) {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    const int n = static_cast<int>(rng() % 4) - 1;
    text += std::to_string(n) + "\n";
    for (int line = 0; line < n; ++line)
      text += std::string(30 + rng() % 30, 'x') + "\n";
  }
  for (const uint64_t max_cases : {UINT64_MAX, uint64_t{999}, uint64_t{420}})
    EXPECT_EQ(ExpectLevelsAgree(text, max_cases, &rng).cases,
              std::min<uint64_t>(max_cases, 1000));
}

class CaseTextGenerator {
 public:
  explicit CaseTextGenerator(uint32_t seed) : rng_(seed) {}

  std::mt19937* rng() { return &rng_; }

  // Mostly long runs of tiny cases, with now and then a case whose count is
  // large, signed, odd or bad, whose stored lines look like counts, that
  // has long lines, or that follows blank lines.
  std::string Text(size_t size) {
    std::string text;
    while (text.size() < size) {
      if (Pick(0, 7) != 0) {
        TinyRun(&text);
        continue;
      }
      switch (Pick(0, 6)) {
        case 0:  // Stored lines that read as counts.
          text += "3\n1\n-1\n2\n0\n";
          break;
        case 1:  // Blank lines and white space before a count.
          text += Pick(0, 1) == 0 ? "\n\n1\nx\n" : " \t2\na\nb\n";
          break;
        case 2:  // Long lines.
          text += "2\n" + std::string(Pick(50, 300), 'x') + "\n" +
                  std::string(Pick(0, 100), '7') + "\n";
          break;
        case 3: {  // A count past any window, or one at 32 bits' edge.
          const int n = Pick(30, 200);
          text += std::to_string(n) + "\n";
          for (int i = 0; i < n; ++i) text += Pick(0, 3) != 0 ? "y\n" : "5\n";
          break;
        }
        case 4:
          text += Pick(0, 1) == 0 ? "-2147483648\n" : "2147483648\n";
          break;
        case 5:  // Signs and text after a count.
          text += Pick(0, 1) == 0 ? "+1\nw\n" : "1 w\nv\n";
          break;
        default:  // A count made of many leading zeros.
          text += "-0000000000001\n";
          break;
      }
    }
    return text;
  }

  int Pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng_);
  }

 private:
  // Cases with counts from -1 to 3 mostly, now and then up to 20 or down to
  // -99; the lines they store are short, sometimes empty. The counts of a
  // run are alone on their lines, or all after blank lines (empty, or of
  // white space alone, as in files with CR LF line ends), or all indented;
  // those of some runs are written with a '+' or leading zeros, or are
  // negative with up to 9 digits.
  void TinyRun(std::string* text) {
    static const char* const kLines[] = {"q", "", "ab", "q"};
    static const char* const kBeforeCounts[] = {
        "", "", "", "\n", "\r\n", " \t\n\n", "  ", "\t", " \r"};
    static const char* const kCountForms[] = {"", "", "", "+", "0", "00", "+0"};
    static const char* const kNegativeTails[] = {"", "", "0", "000", "0000000"};
    const char* const before = kBeforeCounts[Pick(0, 8)];
    const char* const form = kCountForms[Pick(0, 6)];
    const char* const negative_tail = kNegativeTails[Pick(0, 4)];
    const int cases = Pick(1, 300);
    for (int c = 0; c < cases; ++c) {
      const int n = Pick(0, 15) == 0 ? Pick(-99, 20) : Pick(-1, 3);
      *text += std::string(before) + (n >= 0 ? form : "") + std::to_string(n) +
               (n < 0 ? negative_tail : "") + "\n";
      for (int i = 0; i < n; ++i)
        *text += std::string(kLines[Pick(0, 3)]) + "\n";
    }
  }

  std::mt19937 rng_;
};

// Random texts cut into random pieces, each scanned on its own with random
// case limits.
TEST(ScanCompleteCases, LevelsAgreeOnRandomPieces) {
  CaseTextGenerator generator(2024);
  uint64_t cases_taken = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string text = generator.Text(round % 4 == 0 ? 40000 : 3000);
    for (int piece = 0; piece < 30; ++piece) {
      const auto begin = static_cast<size_t>(
          generator.Pick(0, static_cast<int>(text.size()) - 1));
      const auto size = static_cast<size_t>(
          generator.Pick(0, static_cast<int>(text.size() - begin)));
      uint64_t max_cases = UINT64_MAX;
      switch (generator.Pick(0, 3)) {
        case 0:
          max_cases = static_cast<uint64_t>(generator.Pick(0, 70));
          break;
        case 1:
          max_cases = static_cast<uint64_t>(generator.Pick(0, 5000));
          break;
        default:
          break;
      }
      cases_taken +=
          ExpectLevelsAgree(std::string_view(text).substr(begin, size),
                            max_cases, generator.rng())
              .cases;
    }
  }
  // The pieces must reach the runs of tiny cases for the test to mean much.
  EXPECT_GT(cases_taken, 100000u);
}

}  // namespace
