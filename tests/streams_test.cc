// SPDX-License-Identifier: MIT
// Standard streams at fault: closed, a directory, a device that is always
// full; a reader that leaves early, with SIGPIPE at its default action or
// ignored; a file that reaches the file size limit, with SIGXFSZ either way;
// a read that fails part way through the run. Each ends in the
// right status and at most one message, with every report due delivered.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "cases.h"
#include "child_run.h"
#include "process.h"

namespace {

// --- Standard streams that cannot be used --------------------------------

enum class StreamKind {
  kInputFile,   // A file holding the case's input.
  kOutputFile,  // A file whose content becomes the run's output.
  kClosed,
  kDirectory,
  kFullDevice,  // /dev/full: every write fails with ENOSPC.
};

UniqueFd OpenStream(StreamKind kind, const std::string& input) {
  switch (kind) {
    case StreamKind::kInputFile:
      return MemoryFileHolding(input);
    case StreamKind::kOutputFile:
      return MemoryFileHolding("");
    case StreamKind::kClosed:
      return UniqueFd();
    case StreamKind::kDirectory:
      return UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    case StreamKind::kFullDevice:
      return UniqueFd(open("/dev/full", O_WRONLY | O_CLOEXEC));
  }
  return UniqueFd();
}

struct BrokenStreamCase {
  const char* name;
  StreamKind in;
  StreamKind out;
  std::string input;
  int status;
  std::string err;
};

void PrintTo(const BrokenStreamCase& c, std::ostream* os) { *os << c.name; }

const BrokenStreamCase kBrokenStreamCases[] = {
    {"StdoutFull", StreamKind::kInputFile, StreamKind::kFullDevice,
     "1\n" + kFourStored, 2,
     "fourth: cannot write standard output: No space left on device\n"},
    // The first case's report is due before the bad count is named, and
    // failing to deliver it is what the run reports.
    {"StdoutFullBeforeBadInput", StreamKind::kInputFile,
     StreamKind::kFullDevice, "2\n" + kFourStored + "zz\n", 2,
     "fourth: cannot write standard output: No space left on device\n"},
    {"StdoutFullWithNothingToWrite", StreamKind::kInputFile,
     StreamKind::kFullDevice, "2\n-1\n-1\n", 0, ""},
    {"StdoutClosed", StreamKind::kInputFile, StreamKind::kClosed,
     "1\n" + kFourStored, 2,
     "fourth: cannot write standard output: Bad file descriptor\n"},
    // Closing what was never open is no failure when nothing was written.
    {"StdoutClosedWithNothingToWrite", StreamKind::kInputFile,
     StreamKind::kClosed, "2\n-1\n-1\n", 0, ""},
    {"StdinClosed", StreamKind::kClosed, StreamKind::kOutputFile, "", 2,
     "fourth: cannot read standard input: Bad file descriptor\n"},
    {"StdinDirectory", StreamKind::kDirectory, StreamKind::kOutputFile, "", 2,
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
  if (c.out == StreamKind::kOutputFile) {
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

// A run that meets a signal the program leaves as its parent set it: at
// its default action, or ignored. How it must end either way.
struct SignalCase {
  const char* name;
  bool ignore_signal;
  int status;
  int signal;
  std::string err;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::string NameOfSignalCase(const testing::TestParamInfo<SignalCase>& i) {
  return i.param.name;
}

const SignalCase kEarlyReaderCases[] = {
    // The usual shell pipeline: the writer dies quietly of SIGPIPE.
    {"SigpipeDefault", false, -1, SIGPIPE, ""},
    // A parent that left SIGPIPE ignored sees the failed write reported.
    {"SigpipeIgnored", true, 2, 0,
     "fourth: cannot write standard output: Broken pipe\n"},
};

class EarlyReader : public testing::TestWithParam<SignalCase> {};

TEST_P(EarlyReader, EndsTheRunCleanly) {
  const SignalCase& c = GetParam();
  UniqueFd in = MemoryFileHolding(ManyLinesInput());
  FdPair out = MakePipe();
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.write_end.get();
  run.setup().ignore_sigpipe = c.ignore_signal;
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
                         NameOfSignalCase);

// --- A file that reaches the file size limit -----------------------------

const SignalCase kFileSizeLimitCases[] = {
    // As for SIGPIPE, the signal is left as found: by default it ends the
    // run, as it does any program that writes past the limit.
    {"SigxfszDefault", false, -1, SIGXFSZ, ""},
    {"SigxfszIgnored", true, 2, 0,
     "fourth: cannot write standard output: File too large\n"},
};

class FileSizeLimit : public testing::TestWithParam<SignalCase> {};

// Output to a file under `ulimit -f`: the file holds what fitted, the
// first bytes of the output, and the run ends by the signal or with one
// message, never as a success.
TEST_P(FileSizeLimit, EndsTheRunAtTheLimit) {
  const SignalCase& c = GetParam();
  constexpr rlim_t kLimit = 4096;
  // Twice the limit of output, most of it from the second case.
  UniqueFd in = MemoryFileHolding("2\n" + kFourStored + std::to_string(kLimit) +
                                  "\n" + std::string(kLimit, '\n'));
  UniqueFd out = MemoryFileHolding("");
  ChildRun run;
  run.setup().stdin_fd = in.get();
  run.setup().stdout_fd = out.get();
  run.setup().before_exec = [&c] {
    // No core file for the signal's default action to leave behind.
    const rlimit no_core{0, 0};
    const rlimit file_size{kLimit, kLimit};
    return setrlimit(RLIMIT_CORE, &no_core) == 0 &&
           setrlimit(RLIMIT_FSIZE, &file_size) == 0 &&
           signal(SIGXFSZ, c.ignore_signal ? SIG_IGN : SIG_DFL) != SIG_ERR;
  };
  run.Start();
  ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err);
  const std::string report = Repeat(kReportLine, 5 + kLimit + 1);
  EXPECT_EQ(ReadFileFromStart(out.get()), report.substr(0, kLimit));
}

INSTANTIATE_TEST_SUITE_P(Faults, FileSizeLimit,
                         testing::ValuesIn(kFileSizeLimitCases),
                         NameOfSignalCase);

// --- A read that fails --------------------------------------------------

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

// Standard error that takes no message (full, or closed): the message is
// lost, but the run still ends at once with the status it owes.
TEST(BrokenStderr, TheStatusStandsWithoutTheMessage) {
  struct Row {
    const char* name;
    StreamKind err;
  };
  for (const Row& row : {Row{"full", StreamKind::kFullDevice},
                         Row{"closed", StreamKind::kClosed}}) {
    SCOPED_TRACE(row.name);
    UniqueFd in = MemoryFileHolding("2\n" + kFourStored + "zz\n");
    UniqueFd out = MemoryFileHolding("");
    UniqueFd err = OpenStream(row.err, "");
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.get();
    run.setup().stderr_fd = err.get();
    run.Start();
    ASSERT_TRUE(run.ExitsWithin(20'000)) << "still trying to report";
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFileFromStart(out.get()), Repeat(kReportLine, 5));
  }
}

}  // namespace
