// SPDX-License-Identifier: MIT
// A driver that sends each case only once it has read the report of the
// last: every report must come out as soon as its case is in, and the run
// must end after the last case without waiting for the end of input.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <string>

#include "cases.h"
#include "child_run.h"
#include "process.h"

namespace {

TEST(Interactive, EachCaseIsReportedBeforeTheNextIsSent) {
  struct Step {
    std::string send;
    std::string report;
  };
  const Step kSteps[] = {
      {"5\n", ""},
      {"5\nalpha\nbeta\ngamma\ndelta\nepsilon\n", Repeat("gamma\n", 6)},
      {"0\n", "gamma\n"},
      {"-2 stores nothing\n", ""},
      {"2 x\ny\nz\n", Repeat("gamma\n", 3)},
      // The last case: the program must answer and exit without waiting for
      // the end of input.
      {"1\nlast\n", Repeat("gamma\n", 2)},
  };
  constexpr int kTimeoutMs = 10'000;
  FdPair in = MakePipe();
  FdPair out = MakePipe();
  ChildRun run;
  run.setup().stdin_fd = in.read_end.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&in.read_end, &out.write_end});
  for (const Step& step : kSteps) {
    ASSERT_TRUE(WriteAll(in.write_end.get(), step.send));
    int lines = static_cast<int>(
        std::count(step.report.begin(), step.report.end(), '\n'));
    EXPECT_EQ(ReadLines(out.read_end.get(), lines, kTimeoutMs), step.report)
        << "after sending " << testing::PrintToString(step.send);
  }
  pollfd entry{out.read_end.get(), POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, kTimeoutMs), 1) << "no end of output";
  EXPECT_EQ(ReadToEnd(out.read_end.get()), "");
  in.write_end.reset();
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
