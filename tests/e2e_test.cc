// SPDX-License-Identifier: MIT
// The built program, end to end: input bytes in; output bytes, exit status
// and standard error out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "process.h"

namespace {

struct Case {
  const char* name;
  std::string input;
  std::string out;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Road", "1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n", Repeat("gamma\n", 6),
     0},
    {"NoCases", "0\n5\na\nb\nc\nd\n", "", 0},
    {"StoreAccumulatesAcrossCases", "2\n4\nw\nx\ny\nz\n1\nq\n",
     Repeat("y\n", 7), 0},
    {"RestOfCountLineIsFirstEntry", "1\n4 head\na\nb\nc\nd\n", Repeat("c\n", 5),
     0},
    {"LeadingBlankKeptInReportedLine", "1\n5\n\n\n x\n x\n", Repeat(" x\n", 6),
     0},
    {"ZeroLineCount", "2\n" + kFourStored + "0 junk\n", Repeat(kReportLine, 6),
     0},
    {"NegativeLineCount", "2\n" + kFourStored + "-5 junk\n",
     Repeat(kReportLine, 5), 0},
    {"NegativeCountBeforeFourStored", "1\n-1\n", "", 0},
    {"CrLfLineEnds", "1\r\n4\r\na\r\nb\r\nc\r\nd\r\n", Repeat("c\r\n", 5), 0},
    {"NulEndsEntry", std::string("1\n4\na\nb\nc\0xyz\nd\n", 16),
     Repeat("c\n", 5), 0},
    {"BlankLinesBeforeCountSkipped", "2\n" + kFourStored + "\n\n \t\n0\n",
     Repeat(kReportLine, 6), 0},
    {"BlankLinesAfterCountStored", "1\n4\n\nb\nc\nd\n", Repeat("c\n", 5), 0},
    {"LastLineWithoutNewline", "1\n4\na\nb\nc", Repeat("c\n", 5), 0},
    {"NumberStopsAtFirstNonDigit", "1\n4x1\na\nb\nc\n", Repeat("c\n", 5), 0},
    // The case count is not a line of its own either: what follows it on its
    // line is read next, here the first case's line count.
    {"CaseCountSharesItsLine", "1 4\na\nb\nc\nd\n", Repeat("c\n", 5), 0},
    {"SignedCounts", "+1\n+4\na\nb\nc\nd\n", Repeat("c\n", 5), 0},
    {"NegativeZeroIsZero", "2\n" + kFourStored + "-0\n", Repeat(kReportLine, 6),
     0},
    {"LeadingZeros", "0002\n" + kFourStored + "-0001\n+000\n",
     Repeat(kReportLine, 5), 0},
    {"VerticalTabAndFormFeedAreWhiteSpace", "\v2\f\n" + kFourStored + "\v\f0\n",
     Repeat(kReportLine, 6), 0},
    {"MostNegativeLineCount", "2\n" + kFourStored + "-2147483648\n",
     Repeat(kReportLine, 5), 0},
    {"LargestCaseCount", "2147483647\n" + kFourStored, Repeat(kReportLine, 5),
     1},
    {"TrailingInputAfterLastCaseIgnored", "1\n" + kFourStored + "junk\n",
     Repeat(kReportLine, 5), 0},
    {"CountEndsInputStoresEmptyRest", "2\n" + kFourStored + "1",
     Repeat(kReportLine, 7), 0},
    {"EmptyInput", "", "", 0},
    {"WhiteSpaceOnlyInput", " \n\t\r\n", "", 0},
    {"CaseCountNotANumber", "x\n", "", 1},
    {"CaseCountOutOfRange", "2147483648\n", "", 1},
    {"CaseCountNegative", "-1\n" + kFourStored, "", 1},
    {"CaseCountNegativeZeroIsZero", "-0\n" + kFourStored, "", 0},
    {"LineCountNotANumber", "2\n" + kFourStored + "zz\n",
     Repeat(kReportLine, 5), 1},
    {"LineCountOutOfRange", "2\n" + kFourStored + "-2147483649\n",
     Repeat(kReportLine, 5), 1},
    {"LineCountMissing", "2\n" + kFourStored, Repeat(kReportLine, 5), 1},
    {"InputEndsInsideStoredLines", "2\n" + kFourStored + "3\nx\n",
     Repeat(kReportLine, 5), 1},
    {"InputEndsAtDroppedLine", "2\n" + kFourStored + "2\nx\n",
     Repeat(kReportLine, 5) + Repeat(kReportLine, 3), 0},
    {"ReportDueBeforeFourStored", "1\n2\na\nb\n", "", 1},
    {"ZeroCountBeforeFourStored", "1\n0\n", "", 1},
};

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, OutputStatusAndStderr) {
  const Case& c = GetParam();
  for (StdinKind kind : {StdinKind::kFile, StdinKind::kPipe}) {
    ProcessResult run = RunFourth(c.input, kind);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      // One line naming the program.
      EXPECT_EQ(run.err.rfind("fourth: ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(EndToEndMessages, NameLineCaseAndWhatWasFound) {
  struct Message {
    std::string input;
    std::string err;
  };
  const Message kMessages[] = {
      {"\n\nabc\n",
       "fourth: line 3: expected a case count from 0 to 2147483647, found "
       "'abc'\n"},
      {"-3\n",
       "fourth: line 1: expected a case count from 0 to 2147483647, "
       "found '-3'\n"},
      // A negative case count is shown as its value.
      {"-007\n",
       "fourth: line 1: expected a case count from 0 to 2147483647, "
       "found '-7'\n"},
      {"2147483648\n",
       "fourth: line 1: expected a case count from 0 to 2147483647, found "
       "'2147483648', which does not fit in 32 bits\n"},
      {"1x\n" + kFourStored,
       "fourth: line 1: case 1 of 1: expected a line count, found 'x'\n"},
      {"3\n" + kFourStored + "\n99999999999\n",
       "fourth: line 8: case 2 of 3: expected a line count, found "
       "'99999999999', which does not fit in 32 bits\n"},
      // Leading zeros do not crowd out the digits that matter.
      {"1\n-" + std::string(40, '0') + "2147483649\n",
       "fourth: line 2: case 1 of 1: expected a line count, found "
       "'-2147483649', which does not fit in 32 bits\n"},
      // A long token is cut short; unprintable bytes are escaped.
      {"1\n" + std::string(40, 'z') + "\n",
       "fourth: line 2: case 1 of 1: expected a line count, found '" +
           std::string(32, 'z') + "...'\n"},
      {"1\n-\x01\\\n",
       "fourth: line 2: case 1 of 1: expected a line count, found "
       "'-\\x01\\x5c'\n"},
      // A token of exactly the limit is shown whole, with no "..." after it.
      {"1\n" + std::string(32, 'z') + "\n",
       "fourth: line 2: case 1 of 1: expected a line count, found '" +
           std::string(32, 'z') + "'\n"},
      // The limit counts bytes of input, not characters of their escapes;
      // DEL and bytes past ASCII are escaped too.
      {"1\n\x7f\x80\xff" + std::string(37, '\x01') + "\n",
       "fourth: line 2: case 1 of 1: expected a line count, found "
       "'\\x7f\\x80\\xff" +
           Repeat("\\x01", 29) + "...'\n"},
      {"2\n" + kFourStored,
       "fourth: at the end of input, after line 6: case 2 of 2: expected a "
       "line count\n"},
      {"1\n5\na\nb\n",
       "fourth: at the end of input, after line 4: case 1 of 1: the line "
       "count on line 2 asks for 5 lines to store, and the input ends after "
       "3\n"},
      // A last line without its newline is still a line.
      {"2\n" + kFourStored + "3\nx",
       "fourth: at the end of input, after line 8: case 2 of 2: the line "
       "count on line 7 asks for 3 lines to store, and the input ends after "
       "2\n"},
      {"1\n2\na\nb\n",
       "fourth: line 2: case 1 of 1: a report is due but only 2 lines are "
       "stored; the fourth line stored is the one reported\n"},
      {"1\n1\nx\n",
       "fourth: line 2: case 1 of 1: a report is due but only 1 line is "
       "stored; the fourth line stored is the one reported\n"},
      {"2\n-1\n\n0\n",
       "fourth: line 4: case 2 of 2: a report is due but no lines are "
       "stored; the fourth line stored is the one reported\n"},
  };
  for (const Message& m : kMessages) {
    EXPECT_EQ(RunFourth(m.input).err, m.err) << m.input;
  }
}

TEST(EndToEndArguments, AreIgnored) {
  ProcessResult run =
      RunFourth("1\n4\na\nb\nc\n", StdinKind::kFile, {"--help", "-x", "file"});
  EXPECT_EQ(run.out, Repeat("c\n", 5));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// A script that passes what other programs take as options gets the run it
// would get without them, a failing one included: the same output, message
// and status, never a usage message or a version.
TEST(EndToEndArguments, NeverChangeTheRun) {
  const std::vector<std::string> argument_lists[] = {
      {"--help", "-x", "file"}, {"--version"}, {"-h"}, {"-", "--"}};
  struct Input {
    const char* text;
    int status;  // Without arguments.
  };
  const Input inputs[] = {
      {"1\n4\na\nb\nc\n", 0},
      {"1\n2\na\nb\n", 1},  // A report due before four lines are stored.
      {"x\n", 1},           // No case count.
  };
  for (const Input& input : inputs) {
    const ProcessResult plain = RunFourth(input.text);
    EXPECT_EQ(plain.status, input.status) << input.text;
    for (const std::vector<std::string>& arguments : argument_lists) {
      SCOPED_TRACE(::testing::PrintToString(arguments) + " on " +
                   ::testing::PrintToString(input.text));
      const ProcessResult run =
          RunFourth(input.text, StdinKind::kFile, arguments);
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.err, plain.err);
      EXPECT_EQ(run.status, plain.status);
    }
  }
}

TEST(EndToEndLongLines, LinesPastSixMillionBytesAreOrdinary) {
  std::string reported(7'000'000, 'r');
  std::string skipped(13'000'000, 's');
  // Stores "", skipped, "", reported, skipped; drops the last skipped.
  ProcessResult run = RunFourth("1\n5\n" + skipped + "\n\n" + reported + "\n" +
                                skipped + "\n" + skipped + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == Repeat(reported + "\n", 6));
}

}  // namespace
