// SPDX-License-Identifier: MIT
// Output reaches a pipe by tee(2) from a private pipe once it is long
// enough, and anything else by write(2): all must give the same bytes,
// whatever the length of the reported line relative to the output block.

#include <gtest/gtest.h>

#include <string>

#include "cases.h"
#include "process.h"
#include "sink.h"

namespace {

enum class Stdout { kPipe, kFile, kSocket };

// Runs the program on `input` with its output going where `kind` says.
std::string OutputThrough(Stdout kind, const std::string& input) {
  UniqueFd in = MemoryFileHolding(input);
  UniqueFd err = MemoryFileHolding("");
  ChildSetup setup;
  setup.stdin_fd = in.get();
  setup.stderr_fd = err.get();
  ProcessResult result;
  if (kind == Stdout::kFile) {
    UniqueFd out = MemoryFileHolding("");
    setup.stdout_fd = out.get();
    WaitForChild(StartFourth(setup), &result);
    result.out = ReadFileFromStart(out.get());
  } else {
    FdPair channel = kind == Stdout::kPipe ? MakePipe() : MakeSocketPair();
    setup.stdout_fd = channel.write_end.get();
    pid_t pid = StartFourth(setup);
    channel.write_end.reset();
    result.out = ReadToEnd(channel.read_end.get());
    WaitForChild(pid, &result);
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFileFromStart(err.get()), "");
  return result.out;
}

TEST(OutputPaths, PipeFileAndSocketGiveTheSameBytes) {
  struct Line {
    const char* name;
    std::string text;
    int copies;
  };
  const Line kLines[] = {
      {"empty", "", 3'000'000},
      {"short", "gamma", 1'000'000},
      {"odd length against the block", std::string(1001, 'k'), 5'000},
      {"longer than the block", std::string(3 << 20, 'z'), 10},
  };
  for (const Line& line : kLines) {
    const std::string input = LineReportedTimes(line.text, line.copies);
    const std::string want = Repeat(line.text + "\n", line.copies);
    for (Stdout kind : {Stdout::kPipe, Stdout::kFile, Stdout::kSocket}) {
      std::string got = OutputThrough(kind, input);
      EXPECT_EQ(got.size(), want.size())
          << line.name << " via " << static_cast<int>(kind);
      EXPECT_TRUE(got == want)
          << line.name << " via " << static_cast<int>(kind);
    }
  }
}

// Pipes are sized in whole pages, and some arm64 and ppc64el kernels use
// pages of 16 or 64 KiB.
TEST(OutputPaths, PipeCapacityIsWholePagesForEveryPageSize) {
  for (size_t page : {size_t{4} << 10, size_t{16} << 10, size_t{64} << 10}) {
    SCOPED_TRACE(page);
    const auto capacity = static_cast<size_t>(FdSink::PipeCapacityFor(page));
    EXPECT_EQ(capacity % page, 0u);
    EXPECT_EQ(capacity, size_t{1} << 20);
  }
  // A page so large that the usual capacity would hold less than two.
  EXPECT_EQ(FdSink::PipeCapacityFor(size_t{1} << 20), 2 << 20);
}

}  // namespace
