// SPDX-License-Identifier: MIT
// Memory: input and output by the gigabyte stream through in flat memory;
// under every limit on the address space or the data segment a run ends in
// its right output or in one message, never in a signal; and the stack that
// runs an empty input runs any input.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cases.h"
#include "child_run.h"
#include "process.h"

namespace {

// Reads `fd` to its end, checking that it carries nothing but copies of
// `line`, without keeping it: for outputs too big to hold.
struct RepeatCount {
  uint64_t bytes = 0;
  bool only_copies = true;  // Every byte matched `line` repeated.
};
RepeatCount CountRepeats(int fd, std::string_view line) {
  constexpr size_t kChunk = size_t{1} << 20;
  // Copies enough to compare a chunk from any offset into the line.
  const std::string pattern = Repeat(line, kChunk / line.size() + 2);
  std::vector<char> buffer(kChunk);
  RepeatCount count;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return count;
    size_t offset = count.bytes % line.size();
    if (std::memcmp(buffer.data(), pattern.data() + offset, n) != 0)
      count.only_copies = false;
    count.bytes += static_cast<uint64_t>(n);
  }
}

// Input pieces for an InputFeeder, made as they are asked for: `head`, then
// `unit` `units` times over in pieces of about 1 MiB, then `tail`. Lets a
// test stream far more input than it could hold.
std::function<std::string_view()> Stream(std::string head,
                                         const std::string& unit,
                                         uint64_t units, std::string tail) {
  const size_t unit_size = unit.size();
  auto block = std::make_shared<std::string>(
      Repeat(unit, std::max<size_t>(1, (size_t{1} << 20) / unit_size)));
  const uint64_t units_per_block = block->size() / unit_size;
  auto ends = std::make_shared<std::pair<std::string, std::string>>(
      std::move(head), std::move(tail));
  enum { kHead, kBody, kDone };
  return [block, ends, unit_size, units_per_block, left = units,
          stage = int{kHead}]() mutable -> std::string_view {
    switch (stage) {
      case kHead:
        stage = kBody;
        return ends->first;
      case kBody:
        if (left > 0) {
          uint64_t take = std::min(left, units_per_block);
          left -= take;
          return std::string_view(*block).substr(0, take * unit_size);
        }
        stage = kDone;
        return ends->second;
      default:
        return {};
    }
  };
}

// A run streamed in and counted out: its input, and the report line its
// output must be `copies` copies of.
struct StreamedRun {
  const char* name;
  std::function<std::string_view()> input;
  std::string report_line;
  uint64_t copies;
};

// One case of `lines` stored lines of 100 bytes, the fourth of them the
// reported one, and one more dropped: as much output as input.
StreamedRun ShortLines(int lines) {
  const std::string filler = std::string(99, 'f') + "\n";
  const std::string reported = std::string(99, 'r') + "\n";
  return {
      "ShortLines",
      Stream("1\n" + std::to_string(lines) + "\n" + filler + filler + reported,
             filler, static_cast<uint64_t>(lines) - 3, ""),
      reported, static_cast<uint64_t>(lines) + 1};
}

// Why the memory-limit tests cannot run under emulation.
constexpr const char* kNoLimitsUnderEmulator =
    "qemu-user ignores setrlimit(2) of RLIMIT_AS and RLIMIT_DATA by the "
    "emulated test, so the program would run with no limit; and a limit set "
    "on qemu's process would bound qemu's own memory, not the program's";

// Why the stack-limit test cannot run under emulation.
constexpr const char* kNoStackLimitUnderEmulator =
    "qemu-user maps the emulated program's stack itself, 8 MiB or more "
    "whatever RLIMIT_STACK says; the limit would bound qemu's own stack, not "
    "the program's";

TEST(Memory, ReportedLineBeyondTheAddressSpaceLimitFailsCleanly) {
#ifdef FOURTH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so "
                  "the program cannot start under RLIMIT_AS";
#endif
  if (RunsUnderEmulator()) {
    GTEST_SKIP() << kNoLimitsUnderEmulator;
  }
  constexpr rlim_t kLimit = rlim_t{150} << 20;
  const std::string mebibyte(1 << 20, 'x');
  struct Row {
    uint64_t reported_mib;
    int status;
    std::string err;
  };
  const Row kRows[] = {
      // Fits: shows the limit leaves room for the program itself.
      {8, 0, ""},
      // Fits too, though doubling past 128 MiB does not: the line grows to
      // its own size where twice the room cannot be had.
      {136, 0, ""},
      {300, 2, "fourth: out of memory keeping the reported line\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.reported_mib);
    FdPair in = MakePipe();
    FdPair out = MakePipe();
    ChildRun run;
    run.setup().stdin_fd = in.read_end.get();
    run.setup().stdout_fd = out.write_end.get();
    run.setup().address_space_limit = kLimit;
    run.Start({&in.read_end, &out.write_end});
    // One case storing "", a, b and the long line, and dropping d.
    InputFeeder feeder(
        std::move(in.write_end),
        Stream("1\n4\na\nb\n", mebibyte, row.reported_mib, "\nd\n"));
    if (row.status == 0) {
      const std::string report_line = Repeat(mebibyte, row.reported_mib) + "\n";
      RepeatCount count = CountRepeats(out.read_end.get(), report_line);
      EXPECT_EQ(count.bytes, 5 * report_line.size());
      EXPECT_TRUE(count.only_copies);
    } else {
      // Nothing can be reported before the reported line is kept.
      EXPECT_EQ(ReadToEnd(out.read_end.get()), "");
    }
    ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
  }
}

// Gigabytes of input made on the fly and output counted as it comes: memory
// must stay flat however much passes through, in many lines or in one.
TEST(Memory, GigabytesStreamThroughInFlatMemory) {
  // The peak resident set of a plain build is a few MiB, its input buffer
  // and output block being 256 KiB each; the sanitizers' own bookkeeping
  // needs more.
#ifdef FOURTH_SANITIZE
  constexpr long kPeakRssLimitKib = 64 << 10;
#else
  constexpr long kPeakRssLimitKib = 16 << 10;
#endif
  const StreamedRun kRows[] = {
      // 3 GB in 100-byte lines, and as much output again.
      ShortLines(30'000'000),
      // 1 GiB in one stored line, none of which needs keeping.
      {"OneLongLine",
       Stream("1\n5\n\n\nreported\n", std::string(1 << 20, 's'), 1024,
              "\ndropped\n"),
       "reported\n", 6},
  };
  for (const StreamedRun& row : kRows) {
    SCOPED_TRACE(row.name);
    FdPair in = MakePipe();
    FdPair out = MakePipe();
    ChildRun run;
    run.setup().stdin_fd = in.read_end.get();
    run.setup().stdout_fd = out.write_end.get();
    run.Start({&in.read_end, &out.write_end});
    // The peak is a high-water mark: sampling it whenever the program
    // takes more input misses at most the last moments of the run.
    long peak_rss_kib = 0;  // The feeder's thread writes it until Join().
    InputFeeder feeder(std::move(in.write_end), [&, next = row.input] {
      peak_rss_kib = std::max(peak_rss_kib, PeakRssKib(run.pid()));
      return next();
    });
    RepeatCount count = CountRepeats(out.read_end.get(), row.report_line);
    EXPECT_TRUE(feeder.Join());
    ProcessResult result = run.Finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(count.bytes, row.copies * row.report_line.size());
    EXPECT_TRUE(count.only_copies);
    if (!RunsUnderEmulator()) {
      EXPECT_GT(peak_rss_kib, 0);
      EXPECT_LT(peak_rss_kib, kPeakRssLimitKib);
    }
  }
  if (RunsUnderEmulator()) {
    GTEST_SKIP() << "the output was checked, but not the peak memory: under "
                    "qemu-user the process is qemu's, whose own memory (its "
                    "translated code above all) counts in VmHWM";
  }
}

// From the smallest limit at which the program gets to run at all, every
// memory limit ends in the right output or in one message, never in a
// signal or an abort of the program's own making.
TEST(Memory, EveryLimitEndsInSuccessOrOneMessage) {
#ifdef FOURTH_SANITIZE
  GTEST_SKIP() << "the sanitizers' own memory use decides these runs";
#endif
  if (RunsUnderEmulator()) {
    GTEST_SKIP() << kNoLimitsUnderEmulator;
  }
  const std::string input = "1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n";
  const std::string want = Repeat("gamma\n", 6);
  constexpr rlim_t kStep = 16 << 10;
  struct Sweep {
    const char* name;
    rlim_t top;
    std::optional<rlim_t> ChildSetup::*limit;
  };
  const Sweep kSweeps[] = {
      {"RLIMIT_DATA", rlim_t{2} << 20, &ChildSetup::data_limit},
      {"RLIMIT_AS", rlim_t{6} << 20, &ChildSetup::address_space_limit},
  };
  for (const Sweep& sweep : kSweeps) {
    bool started = false;
    bool succeeded = false;
    for (rlim_t limit = 0; limit <= sweep.top; limit += kStep) {
      SCOPED_TRACE(std::string(sweep.name) + " " + std::to_string(limit));
      UniqueFd in = MemoryFileHolding(input);
      UniqueFd out = MemoryFileHolding("");
      ChildRun run;
      run.setup().stdin_fd = in.get();
      run.setup().stdout_fd = out.get();
      run.setup().*sweep.limit = limit;
      run.Start();
      ProcessResult result = run.Finish();
      result.out = ReadFileFromStart(out.get());
      // Below some limit the system cannot start the program: exec or the
      // loader fails (127), or the kernel kills the half-made process.
      const bool never_ran =
          result.status == 127 ||
          (result.out.empty() && result.err.empty() &&
           (result.signal == SIGSEGV || result.signal == SIGKILL));
      if (!started && never_ran) continue;
      started = true;
      EXPECT_EQ(result.signal, 0);
      if (result.status == 0) {
        succeeded = true;
        EXPECT_EQ(result.out, want);
        EXPECT_EQ(result.err, "");
      } else {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind("fourth: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      }
    }
    EXPECT_TRUE(succeeded) << sweep.name << " never left room enough";
  }
}

// The stack a run needs must not grow with what it is given: at the
// smallest stack limit under which an empty input runs, millions of tiny
// cases, hundreds of megabytes of lines and a long reported line run too.
// Every run here keeps its stack at one place, so that the limit leaves the
// same room each time.
TEST(Memory, TheStackThatRunsAnEmptyInputRunsAnyInput) {
#ifdef FOURTH_SANITIZE
  GTEST_SKIP() << "the sanitizers' own memory use decides these runs";
#endif
  if (RunsUnderEmulator()) {
    GTEST_SKIP() << kNoStackLimitUnderEmulator;
  }
  // Runs the program on `input` under the stack limit `limit`, counting its
  // output as copies of `report_line` into `count`.
  const auto run_under = [](std::optional<rlim_t> limit,
                            std::function<std::string_view()> input,
                            std::string_view report_line, RepeatCount* count) {
    FdPair in = MakePipe();
    FdPair out = MakePipe();
    ChildRun run;
    run.setup().stdin_fd = in.read_end.get();
    run.setup().stdout_fd = out.write_end.get();
    run.setup().stack_limit = limit;
    run.setup().same_addresses_every_run = true;
    run.Start({&in.read_end, &out.write_end});
    InputFeeder feeder(std::move(in.write_end), std::move(input));
    *count = CountRepeats(out.read_end.get(), report_line);
    return run.Finish();
  };
  RepeatCount count;
  if (run_under(std::nullopt, OnePiece(""), kReportLine, &count).status ==
      126) {
    GTEST_SKIP() << "personality(2) cannot turn off address randomization "
                    "here (a container's seccomp profile may refuse it), and "
                    "without that the room a stack limit leaves changes from "
                    "run to run";
  }
  constexpr rlim_t kTop = 64 << 10;
  constexpr rlim_t kStep = 4 << 10;
  rlim_t floor = 0;
  for (rlim_t limit = kTop; limit >= kStep; limit -= kStep) {
    if (run_under(limit, OnePiece(""), kReportLine, &count).status != 0) break;
    floor = limit;
  }
  ASSERT_NE(floor, 0u) << "an empty input does not run with a stack limit of "
                       << kTop << " bytes";
#ifndef __OPTIMIZE__
  // Unoptimised code keeps every vector temporary of a kernel in its frame
  // (over 3 KiB for AVX-512's line coding): a chain of frames no optimised
  // build has, which may take the run one page past the floor.
  const rlim_t work_limit = floor + kStep;
#else
  const rlim_t work_limit = floor;
#endif

  constexpr uint64_t kTinyCaseGroups = 1'250'000;  // Of four cases each.
  const std::string mebibyte(1 << 20, 'x');
  constexpr uint64_t kLongLineMib = 32;
  const StreamedRun kRows[] = {
      // Five million cases after kFourStored, each group of four reporting
      // once, twice, not at all and three times.
      {"TinyCases",
       Stream(std::to_string(4 * kTinyCaseGroups + 1) + "\n" + kFourStored,
              "0\n1\nq\n-1\n2\na\nb\n", kTinyCaseGroups, ""),
       kReportLine, 5 + 6 * kTinyCaseGroups},
      // 300 MB in 100-byte lines.
      ShortLines(3'000'000),
      // A reported line of 32 MiB, kept and written five times.
      {"LongReportedLine",
       Stream("1\n4\na\nb\n", mebibyte, kLongLineMib, "\nd\n"),
       Repeat(mebibyte, kLongLineMib) + "\n", 5},
  };
  for (const StreamedRun& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + " under a stack limit of " +
                 std::to_string(work_limit) + " bytes");
    ProcessResult result =
        run_under(work_limit, row.input, row.report_line, &count);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(count.bytes, row.copies * row.report_line.size());
    EXPECT_TRUE(count.only_copies);
  }
}

}  // namespace
