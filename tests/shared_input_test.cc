// SPDX-License-Identifier: MIT
// A standard input shared with other processes: a seekable file is left
// just past the last case, for whatever reads it next, and a file cut short
// or extended during the run reads as it is when the reading gets there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "cases.h"
#include "child_run.h"
#include "model.h"
#include "process.h"

namespace {

// As `{ fourth; cat; } < file` needs: a sound run leaves the offset of a
// seekable standard input just past the last case, however far ahead its
// reads went.
TEST(SharedInput, OffsetEndsJustPastTheLastCase) {
  std::string many_tiny_cases = "100001\n" + kFourStored;
  for (int i = 0; i < 100'000; ++i) many_tiny_cases += "1\nx\n";
  const std::string megabyte_lines = "1\n4\n" + std::string(3 << 20, 'a') +
                                     "\nb\nc\n" + std::string(5 << 20, 'd') +
                                     "\n";
  struct Row {
    const char* name;
    std::string cases;
  };
  const Row kRows[] = {
      {"Road", "1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n"},
      // The rest of the count's line is the dropped line.
      {"LastCountNegative", "2\n" + kFourStored + "-4 rest\n"},
      // Only the count itself is used.
      {"NoCases", "0"},
      // Taken by the fast-forward, across several input buffers.
      {"ManyTinyCases", many_tiny_cases},
      {"MegabyteLines", megabyte_lines},
  };
  const std::string kTrailer = "TRAILER\n";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string input = row.cases + kTrailer;
    UniqueFd in = MemoryFileHolding(input);
    UniqueFd out = MemoryFileHolding("");
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.get();
    run.Start();
    ProcessResult result = run.Finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFileFromStart(out.get()) == RunModel(input).out);
    // The child's standard input shared this descriptor's offset.
    EXPECT_EQ(lseek(in.get(), 0, SEEK_CUR),
              static_cast<off_t>(row.cases.size()));
  }
}

// A file that another process cuts short or extends while the run reads it
// reads as the file is when the reading gets there: the run ends where the
// file now ends, or goes on into what was added, never dies of a signal.
TEST(SharedInput, AFileCutShortOrExtendedWhileReadEndsWhereTheFileEnds) {
  constexpr size_t kCases = 4 << 20;  // Of two bytes each, "0\n".
  const std::string head = std::to_string(kCases + 1) + "\n" + kFourStored;
  const std::string input = head + Repeat("0\n", kCases);
  // Far past anything the run reads ahead of its output, which the test
  // holds back until the file has changed.
  const size_t half = head.size() + kCases;
  const size_t half_lines = 6 + kCases / 2;
  const std::string cut_short_message =
      "fourth: at the end of input, after line " + std::to_string(half_lines) +
      ": case " + std::to_string(kCases / 2 + 2) + " of " +
      std::to_string(kCases + 1) + ": expected a line count\n";
  struct Row {
    const char* name;
    size_t size_at_start;
    size_t size_after;
    std::string err;
  };
  const Row kRows[] = {
      {"CutShort", input.size(), half, cut_short_message},
      {"Extended", half, input.size(), ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    UniqueFd in = MemoryFileHolding(input.substr(0, row.size_at_start));
    FdPair out = MakePipe();
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.write_end.get();
    run.Start({&out.write_end});
    // The first output says the run has begun reading; it then waits for
    // this test to drain the pipe.
    char first[4096];
    ASSERT_EQ(read(out.read_end.get(), first, sizeof first),
              static_cast<ssize_t>(sizeof first));
    if (row.size_after < row.size_at_start) {
      ASSERT_EQ(ftruncate(in.get(), static_cast<off_t>(row.size_after)), 0);
    } else {
      const std::string rest = input.substr(row.size_at_start);
      ASSERT_EQ(pwrite(in.get(), rest.data(), rest.size(),
                       static_cast<off_t>(row.size_at_start)),
                static_cast<ssize_t>(rest.size()));
    }
    const std::string out_text =
        std::string(first, sizeof first) + ReadToEnd(out.read_end.get());
    ProcessResult result = run.Finish();
    const ModelResult expected = RunModel(input.substr(0, row.size_after));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.err, row.err);
    EXPECT_TRUE(out_text == expected.out);
  }
}

}  // namespace
