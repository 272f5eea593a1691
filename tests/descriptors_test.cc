// SPDX-License-Identifier: MIT
// Standard streams of every kind a parent may hand over: pipes left
// non-blocking, UNIX stream, packet and datagram sockets, a terminal, one
// pipe for both output and error, input that trickles in a byte at a time or
// stays open after a bad count, a standard output that fails only when
// closed. The output must come out whole and in order, and the caller's pipe
// keep its size unless the output is long enough to go by tee(2).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cases.h"
#include "child_run.h"
#include "model.h"
#include "process.h"
#include "sink.h"

namespace {

using std::string_literals::operator""s;

// Hands out `data` in pieces of at most `piece` bytes, for an InputFeeder.
std::function<std::string_view()> InPieces(std::string data, size_t piece) {
  auto held = std::make_shared<std::string>(std::move(data));
  return [held, piece, pos = size_t{0}]() mutable {
    std::string_view rest = std::string_view(*held).substr(pos);
    rest = rest.substr(0, piece);
    pos += rest.size();
    return rest;
  };
}

// Several cases whose reports add up to megabytes of output.
std::string MegabytesOfReports() {
  std::string input = "4\n200000 rest of the count line\n";
  for (int i = 1; i < 200000; ++i) {
    input += i == 3 ? "the fourth line stored, reported many times"
                    : "stored line " + std::to_string(i);
    input += '\n';
  }
  input += "dropped\n0\n-7 nothing\n2\nx\ny\nz\n";
  return input;
}

TEST(Descriptors, NonBlockingPipesWithASlowReader) {
  const std::string input = MegabytesOfReports();
  const ModelResult want = RunModel(input);
  ASSERT_EQ(want.status, 0);
  ASSERT_GT(want.out.size(), 8u << 20);

  FdPair in = MakePipe();
  FdPair out = MakePipe();
  // The child's ends, as a parent that shares its own non-blocking
  // descriptors would leave them.
  SetNonBlocking(in.read_end.get());
  SetNonBlocking(out.write_end.get());
  ChildRun run;
  run.setup().stdin_fd = in.read_end.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&in.read_end, &out.write_end});
  // Small pieces and small reads, so both ends often find the pipe empty
  // or full.
  InputFeeder feeder(std::move(in.write_end), InPieces(input, 1000));

  std::string got;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out.read_end.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    usleep(20);
  }
  EXPECT_TRUE(feeder.Join());
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(got == want.out)
      << "got " << got.size() << " bytes of " << want.out.size();
}

// Node.js and other libuv programs hand a child its standard streams as
// UNIX socket pairs.
TEST(Descriptors, SocketPairs) {
  const std::string input = MegabytesOfReports();
  const ModelResult want = RunModel(input);
  FdPair in = MakeSocketPair();
  FdPair out = MakeSocketPair();
  ChildRun run;
  run.setup().stdin_fd = in.read_end.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&in.read_end, &out.write_end});
  InputFeeder feeder(std::move(in.write_end), OnePiece(input));
  std::string got = ReadToEnd(out.read_end.get());
  EXPECT_TRUE(feeder.Join());
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(got == want.out)
      << "got " << got.size() << " bytes of " << want.out.size();
}

// A pipe may hold the program's output by reference to its pages rather
// than by copy; what it holds must not change after the write, even once
// the program has exited.
TEST(Descriptors, PipeReadOnlyAfterTheProgramExits) {
  constexpr int kPipeCapacity = 1 << 20;
  // 100001 copies of "report\n": 700 KB, all of it held by the pipe.
  const std::string input =
      "1\n100000\nw\nx\nreport\n" + std::string(99997, '\n');
  const ModelResult want = RunModel(input);
  ASSERT_LT(want.out.size(), size_t{kPipeCapacity});
  FdPair out = MakePipe();
  if (fcntl(out.write_end.get(), F_SETPIPE_SZ, kPipeCapacity) < kPipeCapacity)
    GTEST_SKIP() << "cannot make a pipe of " << kPipeCapacity << " bytes";
  UniqueFd in = MemoryFileHolding(input);
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&out.write_end});
  // The output fits in the pipe, so the program needs no reader to finish.
  const bool exited = run.ExitsWithin(10'000);
  const std::string got = ReadToEnd(out.read_end.get());
  EXPECT_TRUE(exited) << "the program waited for a reader";
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(got == want.out);
}

// Into a pipe, output may go by the page-sized buffer rather than by the
// line, and a full pipe takes only part of what is offered. Report lines
// around half a page and a page long, read a little at a time so the pipe
// is always nearly full, must still come out whole and in order.
TEST(Descriptors, LinesAroundThePageSizeThroughAFullPipe) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t line_size : {page / 3, page / 2 - 1, page / 2, page - 1, page}) {
    SCOPED_TRACE(line_size);
    // About 3 MB of output, three times a large pipe's capacity.
    const int copies = static_cast<int>((3 << 20) / (line_size + 1));
    const std::string line(line_size, 'p');
    const std::string input = LineReportedTimes(line, copies);
    UniqueFd in = MemoryFileHolding(input);
    FdPair out = MakePipe();
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.write_end.get();
    run.Start({&out.write_end});
    std::string got;
    char buffer[1000];
    for (ssize_t n; (n = read(out.read_end.get(), buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
    ProcessResult result = run.Finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(got.size(), (line_size + 1) * copies);
    EXPECT_TRUE(got == Repeat(line + "\n", copies));
  }
}

// Someone typing cases at a terminal: standard input, output and error are
// all that terminal, which the confined program did not open itself. Each
// case's report must show before the next case is typed, and the message
// for a bad count must show there too.
TEST(Descriptors, ATerminalTypedIntoCaseByCase) {
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || grantpt(master.get()) != 0 ||
      unlockpt(master.get()) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  }
  char name[128];
  ASSERT_EQ(ptsname_r(master.get(), name, sizeof name), 0);
  UniqueFd terminal(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(terminal.get(), 0) << name << ": " << std::strerror(errno);
  // No echo of what is typed, and newlines left as they are, so that the
  // master reads the program's output and nothing else.
  termios modes{};
  ASSERT_EQ(tcgetattr(terminal.get(), &modes), 0);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(terminal.get(), TCSANOW, &modes), 0);
  ChildRun run;
  run.setup().stdin_fd = terminal.get();
  run.setup().stdout_fd = terminal.get();
  run.setup().stderr_fd = terminal.get();
  run.Start({&terminal});
  struct Step {
    std::string typed;
    std::string shown;
  };
  const Step kSteps[] = {
      {"3\n" + kFourStored, Repeat(kReportLine, 5)},
      {"1\nx\n", Repeat(kReportLine, 2)},
      {"zz\n",
       "fourth: line 9: case 3 of 3: expected a line count, found 'zz'\n"},
  };
  for (const Step& step : kSteps) {
    ASSERT_TRUE(WriteAll(master.get(), step.typed));
    const int lines = static_cast<int>(
        std::count(step.shown.begin(), step.shown.end(), '\n'));
    EXPECT_EQ(ReadLines(master.get(), lines, 10'000), step.shown)
        << "after typing " << testing::PrintToString(step.typed);
  }
  EXPECT_EQ(run.Finish().status, 1);
}

// With standard output and error on one pipe, as after `2>&1 |`, the
// message must follow the reports of the cases before the bad one.
TEST(Descriptors, MessageFollowsEarlierReportsOnOneSharedPipe) {
  UniqueFd in = MemoryFileHolding("2\n" + kFourStored + "zz\n");
  FdPair out = MakePipe();
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.setup().stderr_fd = out.write_end.get();
  run.Start({&out.write_end});
  EXPECT_EQ(ReadToEnd(out.read_end.get()),
            Repeat(kReportLine, 5) +
                "fourth: line 7: case 2 of 2: expected a line count, found "
                "'zz'\n");
  EXPECT_EQ(run.Finish().status, 1);
}

// Writes `data` into the pipe `fd` a byte at a time, each byte only once the
// last one has been read, so every read of the child returns one byte.
std::function<std::string_view()> ByteByByte(std::string data, int fd) {
  auto held = std::make_shared<std::string>(std::move(data));
  return [held, fd, pos = size_t{0}]() mutable -> std::string_view {
    int unread = 0;
    while (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) {
      pollfd entry{fd, 0, 0};
      if (poll(&entry, 1, 0) == 1) return {};  // POLLERR: the reader left.
      usleep(50);
    }
    if (pos == held->size()) return {};
    return std::string_view(*held).substr(pos++, 1);
  };
}

TEST(Descriptors, InputTrickledByteByByteMatchesInputFromAFile) {
  struct Row {
    std::string input;
    std::string out;
    int status;
    std::string err;
  };
  const Row kRows[] = {
      // Every corner the reader handles inside one piece: CR LF ends, a NUL
      // inside a stored line, signs, text after counts, blank lines before a
      // count, a count that ends the input.
      {"5\r\n 5 rest\nalpha\n gamma \r\ndelta\0hidden\nepsilon\nzeta\n"
       "-3 junk\n\n\t\n+0\n2\nx\ny\n1"s,
       Repeat("delta\n", 6 + 1 + 3 + 2), 0, ""},
      // A count that does not fit, found after a case was reported.
      {"2\n" + kFourStored + "-2147483649\n", Repeat(kReportLine, 5), 1,
       "fourth: line 7: case 2 of 2: expected a line count, found "
       "'-2147483649', which does not fit in 32 bits\n"},
      // A case count known to be bad only at its first digit other than 0:
      // "-0" would be a good one.
      {"-05\n", "", 1,
       "fourth: line 1: expected a case count from 0 to 2147483647, found "
       "'-5'\n"},
  };
  for (const Row& row : kRows) {
    ProcessResult from_file = RunFourth(row.input);
    FdPair in = MakePipe();
    UniqueFd out = MemoryFileHolding("");
    ChildRun run;
    run.setup().stdin_fd = in.read_end.get();
    run.setup().stdout_fd = out.get();
    run.Start({&in.read_end});
    const int pipe_fd = in.write_end.get();
    InputFeeder feeder(std::move(in.write_end), ByteByByte(row.input, pipe_fd));
    ProcessResult result = run.Finish();
    for (const auto& [got, name] :
         {std::pair{&from_file, "file"}, std::pair{&result, "trickled"}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(got->status, row.status);
      EXPECT_EQ(got->err, row.err);
    }
    EXPECT_EQ(from_file.out, row.out);
    EXPECT_EQ(ReadFileFromStart(out.get()), row.out);
  }
}

// A parent's `2>&1` onto a non-blocking pipe that a slow reader keeps
// full: the message must wait its turn like the output does.
TEST(Descriptors, MessageWaitsForAFullNonBlockingPipe) {
  const int copies = 1 << 20;
  // Five copies from the first case, the rest from the second, then a bad
  // line count for the third.
  UniqueFd in =
      MemoryFileHolding("3\n" + kFourStored + std::to_string(copies - 6) +
                        std::string(copies - 5, '\n') + "zz\n");
  FdPair out = MakePipe();
  SetNonBlocking(out.write_end.get());
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.setup().stderr_fd = out.write_end.get();
  run.Start({&out.write_end});
  // Drain slowly, so the pipe is full whenever the program writes.
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(out.read_end.get(), buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<size_t>(n));
    usleep(100);
  }
  EXPECT_TRUE(got == Repeat(kReportLine, copies) + "fourth: line " +
                         std::to_string(copies + 2) +
                         ": case 3 of 3: expected a line count, found 'zz'\n")
      << got.substr(std::min(got.size(), size_t{2} * copies));
  EXPECT_EQ(run.Finish().status, 1);
}

// Once a count is known to be bad, the message quotes what has arrived and
// the run ends, though the writer keeps the input open. A case count is bad
// once a '-' and a digit other than 0 have come.
TEST(Descriptors, BadCountIsReportedWithoutWaitingForMoreInput) {
  struct Row {
    std::string input;
    std::string err;
    std::string out;
  };
  const std::string kFiveCopies = Repeat(kReportLine, 5);
  const std::string kCaseCountFound =
      "fourth: line 1: expected a case count from 0 to 2147483647, found ";
  const Row kRows[] = {
      {"2\n" + kFourStored + "x",
       "fourth: line 7: case 2 of 2: expected a line count, found 'x'\n",
       kFiveCopies},
      {"2\n" + kFourStored + "-99999999999",
       "fourth: line 7: case 2 of 2: expected a line count, found "
       "'-99999999999', which does not fit in 32 bits\n",
       kFiveCopies},
      {"-3", kCaseCountFound + "'-3'\n", ""},
      {" -007", kCaseCountFound + "'-7'\n", ""},
      {"+99999999999",
       kCaseCountFound + "'+99999999999', which does not fit in 32 bits\n", ""},
  };
  for (const Row& row : kRows) {
    FdPair in = MakePipe();
    UniqueFd out = MemoryFileHolding("");
    ChildRun run;
    run.setup().stdin_fd = in.read_end.get();
    run.setup().stdout_fd = out.get();
    run.Start({&in.read_end});
    ASSERT_TRUE(WriteAll(in.write_end.get(), row.input));
    const bool exited = run.ExitsWithin(10'000);
    in.write_end.reset();  // Lets a program that waits end all the same.
    EXPECT_TRUE(exited) << "waited for more input";
    ProcessResult result = run.Finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(ReadFileFromStart(out.get()), row.out);
  }
}

// Packet sockets take each write as one packet, up to a size limit: output
// longer than that must go in smaller packets, each of whole report lines
// while a line fits in one, and as output goes in large blocks, many lines
// to a packet.
TEST(Descriptors, PacketSocketsGetPacketsOfWholeLines) {
  struct Line {
    const char* name;
    std::string text;
    int copies;
  };
  const Line kLines[] = {
      {"short", "gamma", 300'000},
      {"longer than a packet", std::string(300'000, 'z'), 10},
  };
  for (int type : {SOCK_SEQPACKET, SOCK_DGRAM}) {
    for (const Line& line : kLines) {
      SCOPED_TRACE(std::string(line.name) +
                   (type == SOCK_DGRAM ? " datagram" : " seqpacket"));
      const std::string input = LineReportedTimes(line.text, line.copies);
      int ends[2];
      ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0);
      UniqueFd reader(ends[0]);
      UniqueFd writer(ends[1]);
      UniqueFd in = MemoryFileHolding(input);
      ChildRun run;
      run.setup().stdin_fd = in.get();
      run.setup().stdout_fd = writer.get();
      run.Start({&writer});
      std::string got;
      bool whole_lines = true;
      size_t packets = 0;
      std::vector<char> packet(size_t{4} << 20);
      for (;;) {
        pollfd entry{reader.get(), POLLIN, 0};
        if (poll(&entry, 1, 100) == 0) {
          // A datagram socket shows no end of its own: stop once the child
          // is gone and nothing is left.
          if (run.ExitsWithin(0) && poll(&entry, 1, 0) == 0) break;
          continue;
        }
        ssize_t n = recv(reader.get(), packet.data(), packet.size(), 0);
        if (n <= 0) break;
        got.append(packet.data(), static_cast<size_t>(n));
        whole_lines = whole_lines && packet[n - 1] == '\n';
        ++packets;
      }
      ProcessResult result = run.Finish();
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(got.size(), (line.text.size() + 1) * line.copies);
      EXPECT_TRUE(got == Repeat(line.text + "\n", line.copies));
      if (line.text.size() < 1000) {
        EXPECT_TRUE(whole_lines);
        EXPECT_LE(packets, got.size() / 4096) << "of 4 KiB or less on average";
      }
    }
  }
}

// Some file systems report a failed write only when the file is closed.
TEST(Descriptors, FailureToCloseStandardOutputIsAWriteFailure) {
#ifdef FOURTH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's runtime must come first, before any "
                  "preloaded library";
#endif
  UniqueFd in = MemoryFileHolding("1\n" + kFourStored);
  UniqueFd out = MemoryFileHolding("");
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.get();
  run.setup().env = {std::string("LD_PRELOAD=") + FOURTH_CLOSE_FAILS};
  run.Start();
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "fourth: cannot write standard output: Input/output error\n");
  EXPECT_EQ(ReadFileFromStart(out.get()), Repeat(kReportLine, 5));
}

// Growing a pipe takes kernel memory charged to the user, which is worth it
// only for output long enough to go by tee(2): 4 MiB and more at once. Less
// than that, down to a tiny run, must not take more of the system than
// write(2) needs, and leaves the caller's pipe at its size.
TEST(Descriptors, OnlyOutputLongEnoughForTeeGrowsTheCallersPipe) {
  constexpr int kTeeFrom = 4 << 20;
  const std::string kibibyte_line(1023, 'k');  // 1 KiB with its newline.
  struct Run {
    const char* what;
    std::string input;
    std::string output;
    bool grows;
  };
  const Run runs[] = {
      {"a tiny run", "1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n",
       Repeat("gamma\n", 6), false},
      {"1 KiB short of 4 MiB",
       LineReportedTimes(kibibyte_line, kTeeFrom / 1024 - 1),
       Repeat(kibibyte_line + "\n", kTeeFrom / 1024 - 1), false},
      {"4 MiB", LineReportedTimes(kibibyte_line, kTeeFrom / 1024),
       Repeat(kibibyte_line + "\n", kTeeFrom / 1024), true},
  };
  const int grown =
      FdSink::PipeCapacityFor(static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  // The system's limits (pipe-max-size, the user's pipe quota) may refuse
  // the program as they refuse this test.
  const bool can_grow = [grown] {
    FdPair probe = MakePipe();
    return fcntl(probe.write_end.get(), F_SETPIPE_SZ, grown) >= grown;
  }();
  for (const Run& run_case : runs) {
    SCOPED_TRACE(run_case.what);
    ASSERT_EQ(run_case.output.size() >= size_t{kTeeFrom}, run_case.grows);
    UniqueFd in = MemoryFileHolding(run_case.input);
    FdPair out = MakePipe();
    const int capacity = fcntl(out.read_end.get(), F_GETPIPE_SZ);
    if (run_case.grows && (!can_grow || capacity >= grown)) {
      std::printf("not checked: the pipe grows to %d bytes from %d%s\n", grown,
                  capacity,
                  can_grow ? "" : ", as this system refuses that size");
    }
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.write_end.get();
    run.Start({&out.write_end});
    EXPECT_TRUE(ReadToEnd(out.read_end.get()) == run_case.output);
    EXPECT_EQ(run.Finish().status, 0);
    const int want =
        run_case.grows && can_grow ? std::max(capacity, grown) : capacity;
    EXPECT_EQ(fcntl(out.read_end.get(), F_GETPIPE_SZ), want);
  }
}

}  // namespace
