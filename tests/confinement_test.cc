// SPDX-License-Identifier: MIT
// ConfineProcess in forked children: each way out of the process it is meant
// to close is refused, the descriptors the process already holds keep
// working, a kernel that offers no Landlock leaves the run unconfined rather
// than failed, and the built program confines itself before it reads input.

#include "confinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "process.h"

namespace {

// The kernel's Landlock ABI version, or 0 without Landlock.
int KernelLandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// Whether this build confines at all (not with the sanitizers).
constexpr bool kConfineBuilt = FOURTH_CONFINE != 0;
constexpr char kNotBuilt[] =
    "this build has FOURTH_CONFINE off (as sanitizer builds do)";

// Why ConfineProcess cannot confine anything here, or "" if it can.
std::string WhyUnconfinable() {
  if (!kConfineBuilt) return kNotBuilt;
  if (KernelLandlockAbi() == 0) {
    return "this kernel has no Landlock, or has it disabled";
  }
  return "";
}

// Exit statuses of a child that could not run its probe as asked.
constexpr int kNotConfined = 200;
constexpr int kChildFailed = 201;

// Runs `body` in a forked child and returns the child's exit status: what
// `body` returned, or -1 if a signal ended it. `body` must not allocate (a
// thread of the parent may have held the allocator at the fork); the child
// leaves with _exit, so that nothing of the parent's is flushed twice.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 if `result` is not negative, else errno: what a probe reports.
int Outcome(long result) { return result >= 0 ? 0 : errno; }

// A scratch directory holding one file, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "fourth-confinement-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    std::ofstream(file()) << "held\n";
  }
  ~ScratchDir() {
    unlink(file().c_str());
    unlink((path_ + "/created").c_str());
    rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file() const { return path_ + "/existing"; }

 private:
  std::string path_;
};

class ConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyUnconfinable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(dir_.path().empty()) << "mkdtemp: " << std::strerror(errno);
  }

  ScratchDir dir_;
};

// A server socket listening on the loopback address, for connect probes.
struct Listener {
  UniqueFd fd;
  sockaddr_in address{};
};

Listener ListenOnLoopback() {
  Listener listener;
  listener.fd.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  listener.address.sin_family = AF_INET;
  listener.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(listener.address);
  auto* address = reinterpret_cast<sockaddr*>(&listener.address);
  EXPECT_EQ(0, bind(listener.fd.get(), address, length));
  EXPECT_EQ(0, getsockname(listener.fd.get(), address, &length));
  EXPECT_EQ(0, listen(listener.fd.get(), 4));
  return listener;
}

// A listening abstract UNIX socket (its name starts with a NUL byte).
struct AbstractListener {
  UniqueFd fd;
  sockaddr_un address{};
  socklen_t length = 0;
};

AbstractListener ListenOnAbstractSocket() {
  AbstractListener listener;
  listener.fd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  listener.address.sun_family = AF_UNIX;
  const std::string name = "fourth-confinement-" + std::to_string(getpid());
  name.copy(listener.address.sun_path + 1, sizeof(listener.address.sun_path));
  listener.length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  auto* address = reinterpret_cast<sockaddr*>(&listener.address);
  EXPECT_EQ(0, bind(listener.fd.get(), address, listener.length));
  EXPECT_EQ(0, listen(listener.fd.get(), 4));
  return listener;
}

TEST_F(ConfinementTest, RefusesEveryWayOut) {
  const Listener tcp = ListenOnLoopback();
  const AbstractListener unix_socket = ListenOnAbstractSocket();
  const std::string existing = dir_.file();
  const std::string created = dir_.path() + "/created";
  const std::string directory = dir_.path();

  struct Escape {
    const char* what;
    int abi;  // The first Landlock ABI that refuses it.
    int refusal;
    std::function<long()> attempt;
  };
  const Escape escapes[] = {
      {"read an existing file", 1, EACCES,
       [&] { return open(existing.c_str(), O_RDONLY); }},
      {"write an existing file", 1, EACCES,
       [&] { return open(existing.c_str(), O_WRONLY); }},
      {"create a file", 1, EACCES,
       [&] {
         return open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
       }},
      {"list a directory", 1, EACCES,
       [&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY); }},
      {"remove a file", 1, EACCES, [&] { return unlink(existing.c_str()); }},
      {"execute a program", 1, EACCES,
       [] {
         char sh[] = "sh";
         char dash_c[] = "-c";
         char exit_0[] = "exit 0";
         char* argv[] = {sh, dash_c, exit_0, nullptr};
         return execv("/bin/sh", argv);
       }},
      {"bind a TCP port", 4, EACCES,
       [] {
         sockaddr_in any{};
         any.sin_family = AF_INET;
         any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         const int fd = socket(AF_INET, SOCK_STREAM, 0);
         return bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any));
       }},
      {"connect to a TCP port", 4, EACCES,
       [&] {
         const int fd = socket(AF_INET, SOCK_STREAM, 0);
         return connect(fd, reinterpret_cast<const sockaddr*>(&tcp.address),
                        sizeof(tcp.address));
       }},
      {"connect to an abstract UNIX socket", 6, EPERM,
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         return connect(fd,
                        reinterpret_cast<const sockaddr*>(&unix_socket.address),
                        unix_socket.length);
       }},
      {"signal its parent", 6, EPERM, [] { return kill(getppid(), 0); }},
  };

  const int abi = KernelLandlockAbi();
  for (const Escape& escape : escapes) {
    if (abi < escape.abi) {
      std::printf("not checked: to %s needs Landlock ABI %d, this has %d\n",
                  escape.what, escape.abi, abi);
      continue;
    }
    // The exact errno tells Landlock's refusal from a probe that went wrong.
    EXPECT_EQ(escape.refusal, InChild([&] {
                if (ConfineProcess() == 0) return kNotConfined;
                return Outcome(escape.attempt());
              }))
        << "to " << escape.what;
  }
  struct stat unused {};
  EXPECT_EQ(0, stat(existing.c_str(), &unused)) << "the file was removed";
  EXPECT_NE(0, stat(created.c_str(), &unused)) << "a file was created";
}

TEST_F(ConfinementTest, KeepsTheDescriptorsItHolds) {
  FdPair input = MakePipe();
  FdPair output = MakePipe();
  ASSERT_TRUE(WriteAll(input.write_end.get(), "case"));
  const UniqueFd file(open(dir_.file().c_str(), O_WRONLY | O_APPEND));
  ASSERT_GE(file.get(), 0);

  EXPECT_EQ(0, InChild([&] {
              if (ConfineProcess() == 0) return kNotConfined;
              char buffer[4];
              const bool ok = read(input.read_end.get(), buffer, 4) == 4 &&
                              write(output.write_end.get(), buffer, 4) == 4 &&
                              write(file.get(), "more\n", 5) == 5 &&
                              ftruncate(file.get(), 10) == 0;
              return ok ? 0 : kChildFailed;
            }));
  output.write_end.reset();
  EXPECT_EQ("case", ReadToEnd(output.read_end.get()));
  std::ifstream written(dir_.file());
  EXPECT_EQ("held\nmore\n", std::string(std::istreambuf_iterator<char>(written),
                                        std::istreambuf_iterator<char>()));
}

// Makes the system call `number` fail with `error` in this process from now
// on, as a kernel without Landlock, or with it disabled, would.
bool FailSystemCall(long number, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO |
                   (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{};
  program.len = sizeof(filter) / sizeof(filter[0]);
  program.filter = filter;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where Landlock is missing or refuses, the process runs on unconfined, with
// no descriptor left behind.
TEST(ConfinementFallbackTest, GoesOnUnconfinedWhereLandlockFails) {
  if (!kConfineBuilt) GTEST_SKIP() << kNotBuilt;
  const auto filter_works = [] {
    return FailSystemCall(SYS_landlock_add_rule, EINVAL) ? 0 : kChildFailed;
  };
  if (InChild(filter_works) != 0) {
    GTEST_SKIP() << "no seccomp filter can be installed here (an emulator, "
                    "or a sandbox that forbids it)";
  }
  const ScratchDir dir;
  const std::string file = dir.file();
  struct Failure {
    const char* what;
    long system_call;
    int error;
  };
  const Failure failures[] = {
      {"a kernel without Landlock", SYS_landlock_create_ruleset, ENOSYS},
      {"Landlock disabled at boot", SYS_landlock_create_ruleset, EOPNOTSUPP},
      {"a refused restriction", SYS_landlock_restrict_self, EPERM},
  };
  for (const Failure& failure : failures) {
    EXPECT_EQ(0, InChild([&] {
                if (!FailSystemCall(failure.system_call, failure.error)) {
                  return kChildFailed;
                }
                const int lowest_free = open(file.c_str(), O_RDONLY);
                if (lowest_free < 0 || close(lowest_free) != 0) {
                  return kChildFailed;
                }
                if (ConfineProcess() != 0) return 1;
                const int fd = open(file.c_str(), O_RDONLY);
                if (fd < 0) return 2;             // Confined after all.
                if (fd != lowest_free) return 3;  // A descriptor leaked.
                return 0;
              }))
        << "with " << failure.what
        << " (1: claimed confinement, 2: confined, 3: leaked a descriptor)";
  }
}

// The built program confines itself before it reads a byte: by the time it
// answers the first case, it has the no_new_privs flag that ConfineProcess
// sets first, the part of its confinement that shows from outside.
TEST(ConfinementProgramTest, ConfinesItselfBeforeReadingInput) {
  if (!kConfineBuilt) GTEST_SKIP() << kNotBuilt;
  FdPair input = MakePipe();
  FdPair output = MakePipe();
  ChildSetup setup;
  setup.stdin_fd = input.read_end.get();
  setup.stdout_fd = output.write_end.get();
  const pid_t pid = StartFourth(setup);
  ASSERT_GT(pid, 0);
  output.write_end.reset();
  ASSERT_TRUE(WriteAll(input.write_end.get(), "2\n4\na\nb\nc\nd\n"));
  std::string report;
  char buffer[16];
  while (report.size() < 10) {
    const ssize_t got = read(output.read_end.get(), buffer, sizeof(buffer));
    ASSERT_GT(got, 0);
    report.append(buffer, static_cast<size_t>(got));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string no_new_privs;
  while (std::getline(status, line)) {
    if (line.rfind("NoNewPrivs:", 0) == 0) no_new_privs = line;
  }
  ASSERT_TRUE(WriteAll(input.write_end.get(), "0\nx\n"));
  input.write_end.reset();
  ProcessResult result;
  WaitForChild(pid, &result);
  EXPECT_EQ("NoNewPrivs:\t1", no_new_privs);
  EXPECT_EQ("c\nc\nc\nc\nc\nc\n", report + ReadToEnd(output.read_end.get()));
  EXPECT_EQ(0, result.status);
}

}  // namespace
