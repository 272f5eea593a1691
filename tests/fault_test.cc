// SPDX-License-Identifier: MIT
// The built program under faults and unusual clients: standard streams that
// are closed, full or not files at all; readers that leave early; descriptors
// left non-blocking or handed over as sockets; input that trickles in a byte
// at a time or streams by the gigabyte; a driver that waits for each case's
// report before sending the next case; a memory limit. Each test checks the
// exit status, standard output and standard error.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include "model.h"
#include "process.h"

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

// A run wired by hand: each test sets up the child's descriptors, starts it
// with Start(), drives it, and collects the outcome with Finish().
class ChildRun {
 public:
  ChildRun() { setup_.stderr_fd = err_.get(); }
  // A test that stops early must not leave its child running.
  ~ChildRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      ProcessResult ignored;
      WaitForChild(pid_, &ignored);
    }
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  ChildSetup& setup() { return setup_; }
  pid_t pid() const { return pid_; }

  // Starts the child, then closes the descriptors handed to it in `given`
  // so that only the child holds them.
  void Start(const std::vector<UniqueFd*>& given = {}) {
    pid_ = StartFourth(setup_);
    for (UniqueFd* fd : given) fd->reset();
  }

  // Waits up to `timeout_ms` for the child to exit, leaving it for Finish().
  bool ExitsWithin(int timeout_ms) const {
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
      siginfo_t info{};
      if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return true;
      if (waited >= timeout_ms) return false;
      usleep(kStepMs * 1000);
    }
  }

  ProcessResult Finish() {
    ProcessResult result;
    WaitForChild(std::exchange(pid_, -1), &result);
    result.err = ReadFileFromStart(err_.get());
    return result;
  }

 private:
  UniqueFd err_ = MemoryFileHolding("");
  ChildSetup setup_;
  pid_t pid_ = -1;
};

// --- Standard streams that cannot be used --------------------------------

enum class Stream {
  kInputFile,   // A file holding the case's input.
  kOutputFile,  // A file whose content becomes the run's output.
  kClosed,
  kDirectory,
  kFullDevice,  // /dev/full: every write fails with ENOSPC.
};

UniqueFd OpenStream(Stream stream, const std::string& input) {
  switch (stream) {
    case Stream::kInputFile:
      return MemoryFileHolding(input);
    case Stream::kOutputFile:
      return MemoryFileHolding("");
    case Stream::kClosed:
      return UniqueFd();
    case Stream::kDirectory:
      return UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    case Stream::kFullDevice:
      return UniqueFd(open("/dev/full", O_WRONLY | O_CLOEXEC));
  }
  return UniqueFd();
}

struct BrokenStreamCase {
  const char* name;
  Stream in;
  Stream out;
  std::string input;
  int status;
  std::string err;
};

void PrintTo(const BrokenStreamCase& c, std::ostream* os) { *os << c.name; }

const BrokenStreamCase kBrokenStreamCases[] = {
    {"StdoutFull", Stream::kInputFile, Stream::kFullDevice, "1\n" + kFourStored,
     2, "fourth: cannot write standard output: No space left on device\n"},
    // The first case's report is due before the bad count is named, and
    // failing to deliver it is what the run reports.
    {"StdoutFullBeforeBadInput", Stream::kInputFile, Stream::kFullDevice,
     "2\n" + kFourStored + "zz\n", 2,
     "fourth: cannot write standard output: No space left on device\n"},
    {"StdoutFullWithNothingToWrite", Stream::kInputFile, Stream::kFullDevice,
     "2\n-1\n-1\n", 0, ""},
    {"StdoutClosed", Stream::kInputFile, Stream::kClosed, "1\n" + kFourStored,
     2, "fourth: cannot write standard output: Bad file descriptor\n"},
    {"StdinClosed", Stream::kClosed, Stream::kOutputFile, "", 2,
     "fourth: cannot read standard input: Bad file descriptor\n"},
    {"StdinDirectory", Stream::kDirectory, Stream::kOutputFile, "", 2,
     "fourth: cannot read standard input: Is a directory\n"},
};

class BrokenStream : public testing::TestWithParam<BrokenStreamCase> {};

TEST_P(BrokenStream, OneMessageAndStatus) {
  const BrokenStreamCase& c = GetParam();
  UniqueFd in = OpenStream(c.in, c.input);
  UniqueFd out = OpenStream(c.out, c.input);
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.get();
  run.Start();
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  if (c.out == Stream::kOutputFile) {
    EXPECT_EQ(ReadFileFromStart(out.get()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenStream,
                         testing::ValuesIn(kBrokenStreamCases),
                         [](const testing::TestParamInfo<BrokenStreamCase>& i) {
                           return std::string(i.param.name);
                         });

// --- A reader that stops reading ----------------------------------------

// One case of ten million stored lines that reports "report" once more:
// 70 MB of output from 10 MB of input.
constexpr int kManyLines = 10'000'000;
std::string ManyLinesInput() {
  // Stores "", "", "", "report" and then empty lines; drops one more.
  return "1\n" + std::to_string(kManyLines) + "\n\n\nreport\n" +
         std::string(kManyLines - 3, '\n');
}

struct EarlyReaderCase {
  const char* name;
  bool ignore_sigpipe;
  int status;
  int signal;
  std::string err;
};

void PrintTo(const EarlyReaderCase& c, std::ostream* os) { *os << c.name; }

const EarlyReaderCase kEarlyReaderCases[] = {
    // The usual shell pipeline: the writer dies quietly of SIGPIPE.
    {"SigpipeDefault", false, -1, SIGPIPE, ""},
    // A parent that left SIGPIPE ignored sees the failed write reported.
    {"SigpipeIgnored", true, 2, 0,
     "fourth: cannot write standard output: Broken pipe\n"},
};

class EarlyReader : public testing::TestWithParam<EarlyReaderCase> {};

TEST_P(EarlyReader, EndsTheRunCleanly) {
  const EarlyReaderCase& c = GetParam();
  UniqueFd in = MemoryFileHolding(ManyLinesInput());
  FdPair out = MakePipe();
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.setup().ignore_sigpipe = c.ignore_sigpipe;
  run.Start({&out.write_end});

  // Read a little, as `head` would, then go away.
  std::string head;
  char buffer[4096];
  while (head.size() < 65536) {
    ssize_t n = read(out.read_end.get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0) << "output ended early";
    head.append(buffer, static_cast<size_t>(n));
  }
  out.read_end.reset();

  ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(head, Repeat("report\n", head.size() / 7) +
                      std::string("report\n").substr(0, head.size() % 7));
}

INSTANTIATE_TEST_SUITE_P(Faults, EarlyReader,
                         testing::ValuesIn(kEarlyReaderCases),
                         [](const testing::TestParamInfo<EarlyReaderCase>& i) {
                           return std::string(i.param.name);
                         });

// --- Descriptors of other kinds -----------------------------------------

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

// --- An interactive driver ----------------------------------------------

// Reads from `fd` until `lines` newlines have come, or nothing comes for
// `timeout_ms`; returns what came, which may then be short.
std::string ReadLines(int fd, int lines, int timeout_ms) {
  std::string got;
  while (std::count(got.begin(), got.end(), '\n') < lines) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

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

// The two ends of a TCP connection over the loopback interface.
FdPair MakeLoopbackConnection() {
  UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0 || client.get() < 0 ||
      bind(listener.get(), generic, size) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), generic, &size) != 0 ||
      connect(client.get(), generic, size) != 0)
    return {};
  UniqueFd server(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return {std::move(server), std::move(client)};
}

// A read that fails part way through the run, here a connection reset by
// its peer: the cases read before it are reported all the same.
TEST(ReadFailure, ReportsOfEarlierCasesAreDelivered) {
  FdPair connection = MakeLoopbackConnection();
  ASSERT_GE(connection.read_end.get(), 0) << "no loopback connection";
  FdPair out = MakePipe();
  ChildRun run;
  run.setup().stdin_fd = connection.read_end.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&connection.read_end, &out.write_end});

  ASSERT_TRUE(WriteAll(connection.write_end.get(), "3\n" + kFourStored));
  EXPECT_EQ(ReadLines(out.read_end.get(), 5, 10'000), Repeat(kReportLine, 5));
  // Close with a reset rather than an orderly end of input.
  linger reset{1, 0};
  setsockopt(connection.write_end.get(), SOL_SOCKET, SO_LINGER, &reset,
             sizeof reset);
  connection.write_end.reset();

  EXPECT_EQ(ReadToEnd(out.read_end.get()), "");
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "fourth: cannot read standard input: Connection reset by peer\n");
}

// --- Memory -------------------------------------------------------------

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

// Why the memory-limit tests cannot run under emulation.
constexpr const char* kNoLimitsUnderEmulator =
    "qemu-user ignores setrlimit(2) of RLIMIT_AS and RLIMIT_DATA by the "
    "emulated test, so the program would run with no limit; and a limit set "
    "on qemu's process would bound qemu's own memory, not the program's";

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
  constexpr int kLines = 30'000'000;
  const std::string filler = std::string(99, 'f') + "\n";
  const std::string reported = std::string(99, 'r') + "\n";
  struct Row {
    const char* name;
    std::function<std::string_view()> input;
    std::string report_line;
    uint64_t copies;
  };
  const Row kRows[] = {
      // 3 GB in 100-byte lines: stores the rest of the count line, two
      // fillers, the reported line and fillers up to kLines entries, then
      // drops one more filler. As much output again.
      {"ShortLines",
       Stream(
           "1\n" + std::to_string(kLines) + "\n" + filler + filler + reported,
           filler, kLines - 3, ""),
       reported, kLines + 1},
      // 1 GiB in one stored line, none of which needs keeping.
      {"OneLongLine",
       Stream("1\n5\n\n\nreported\n", std::string(1 << 20, 's'), 1024,
              "\ndropped\n"),
       "reported\n", 6},
  };
  for (const Row& row : kRows) {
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

}  // namespace

namespace {

// --- Promises at the edges -----------------------------------------------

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
// the run ends, though the writer keeps the input open.
TEST(Descriptors, BadCountIsReportedWithoutWaitingForMoreInput) {
  struct Row {
    std::string input;
    std::string err;
  };
  const Row kRows[] = {
      {"2\n" + kFourStored + "x",
       "fourth: line 7: case 2 of 2: expected a line count, found 'x'\n"},
      {"2\n" + kFourStored + "-99999999999",
       "fourth: line 7: case 2 of 2: expected a line count, found "
       "'-99999999999', which does not fit in 32 bits\n"},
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
    EXPECT_EQ(ReadFileFromStart(out.get()), Repeat(kReportLine, 5));
  }
}

// Packet sockets take each write as one packet, up to a size limit: output
// longer than that must go in smaller packets, each of whole report lines
// while a line fits in one.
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
      }
      ProcessResult result = run.Finish();
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(got.size(), (line.text.size() + 1) * line.copies);
      EXPECT_TRUE(got == Repeat(line.text + "\n", line.copies));
      if (line.text.size() < 1000) {
        EXPECT_TRUE(whole_lines);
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

// A run with little to write must not take more of the system than
// write(2) needs: the caller's pipe keeps its size.
TEST(Descriptors, ATinyRunLeavesTheCallersPipeAlone) {
  UniqueFd in = MemoryFileHolding("1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n");
  FdPair out = MakePipe();
  const int capacity = fcntl(out.read_end.get(), F_GETPIPE_SZ);
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.Start({&out.write_end});
  EXPECT_EQ(ReadToEnd(out.read_end.get()), Repeat("gamma\n", 6));
  EXPECT_EQ(run.Finish().status, 0);
  EXPECT_EQ(fcntl(out.read_end.get(), F_GETPIPE_SZ), capacity);
}

}  // namespace
