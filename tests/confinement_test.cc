// SPDX-License-Identifier: MIT
// ConfineProcess in forked children: each way out of the process that
// Landlock, and then the system call filter, is meant to close is refused
// by that layer alone, the descriptors the process already holds keep
// working, a kernel that offers either layer no support leaves the run with
// what it could apply rather than failed, and the built program confines
// itself before it reads input and goes on with what a run does, or, where
// the kernel offers neither layer, runs as it would and says nothing.

#include "confinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_run.h"
#include "process.h"
#include "syscall_filter.h"

namespace {

// The kernel's Landlock ABI version, or 0 without Landlock.
int KernelLandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// Whether this build confines at all (not with the sanitizers, which read
// /proc and run a symbolizer to report).
constexpr bool kConfineBuilt = FOURTH_CONFINE != 0;
#ifdef __SANITIZE_ADDRESS__
static_assert(!kConfineBuilt, "a sanitizer build must not confine itself");
#endif
constexpr char kNotBuilt[] =
    "this build has FOURTH_CONFINE off (as sanitizer builds do)";

#ifdef FOURTH_EMULATOR
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// Why ConfineProcess cannot confine anything with Landlock here, or "" if
// it can.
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
// `body` returned, or 128 plus the number of the signal that ended it, as a
// shell has it (-1 if the child could not be run). `body` must not allocate
// (a thread of the parent may have held the allocator at the fork); the
// child leaves with _exit, so that nothing of the parent's is flushed twice.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 if `result` is not negative, else errno: what a probe reports.
int Outcome(long result) { return result >= 0 ? 0 : errno; }

// Makes the system call `number` fail with `error` in this process from now
// on, as a kernel without the feature it belongs to would; only when its
// argument `argument` is `value` (in its low 32 bits), if one is named.
bool FailSystemCall(long number, int error, int argument = -1,
                    uint32_t value = 0) {
  const auto low_half = static_cast<uint32_t>(
      offsetof(seccomp_data, args) +
      sizeof(uint64_t) * static_cast<size_t>(argument) +
      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(uint32_t) : 0));
  const sock_filter refuse = BPF_STMT(
      BPF_RET | BPF_K,
      SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA));
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const sock_filter load_number =
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  const auto nr = static_cast<uint32_t>(number);
  sock_filter any_arguments[] = {
      load_number,
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1),
      refuse,
      allow,
  };
  sock_filter one_argument[] = {
      load_number,
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_half),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
      refuse,
      allow,
  };
  sock_fprog program{};
  if (argument < 0) {
    program.len = std::size(any_arguments);
    program.filter = any_arguments;
  } else {
    program.len = std::size(one_argument);
    program.filter = one_argument;
  }
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In a child: confines the process with seccomp made to fail, as on a
// kernel without it, so that what is refused is refused by Landlock. True
// if Landlock, and it alone, now confines the process.
bool ConfineWithLandlockAlone() {
  // Where no filter can be installed, ConfineProcess installs none either.
  FailSystemCall(SYS_seccomp, ENOSYS);
  const Confinement confinement = ConfineProcess();
  return confinement.landlock_abi != 0 && !confinement.syscall_filter;
}

// In a child: confines the process with Landlock made to fail, as on a
// kernel without it, so that what is refused is refused by the system call
// filter. True if the filter, and it alone, now confines the process.
bool ConfineWithFilterAlone() {
  if (!FailSystemCall(SYS_landlock_create_ruleset, ENOSYS)) return false;
  const Confinement confinement = ConfineProcess();
  return confinement.landlock_abi == 0 && confinement.syscall_filter;
}

// Whether a seccomp filter can be installed here at all: one that refuses
// a call no test makes, in a child.
bool SeccompWorks() {
  return InChild([] {
           return FailSystemCall(SYS_landlock_add_rule, EINVAL) ? 0
                                                                : kChildFailed;
         }) == 0;
}

// Why ConfineProcess cannot install its system call filter here, or "" if
// it must: asked of seccomp itself, not of ConfineProcess, so that a filter
// that goes missing fails the tests rather than skipping them.
std::string WhyNoSyscallFilter() {
  if (!kConfineBuilt) return kNotBuilt;
  if (kEmulated) {
    return "the tests run under qemu-user, which refuses seccomp filters";
  }
  if (!kSyscallFilterBuilt) {
    return "this build has no system call list for its architecture";
  }
  if (!SeccompWorks()) {
    return "no seccomp filter can be installed here (a kernel without "
           "seccomp, or a sandbox that forbids it)";
  }
  return "";
}

// A scratch directory holding one file, removed afterwards with whatever a
// test made in it, or a probe that got through did.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "fourth-confinement-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    std::ofstream(file()) << "held\n";
  }
  ~ScratchDir() {
    for (const char* name : {"/existing", "/created", "/socket", "/renamed",
                             "/moved", "/sub/held"}) {
      unlink((path_ + name).c_str());
    }
    for (const char* name : {"/sub", "/empty", "/made"}) {
      rmdir((path_ + name).c_str());
    }
    rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file() const { return path_ + "/existing"; }
  std::string socket() const { return path_ + "/socket"; }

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

// A UDP socket bound to the loopback address, for datagrams to go to.
Listener ReceiveOnLoopback() {
  Listener receiver;
  receiver.fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  receiver.address.sin_family = AF_INET;
  receiver.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(receiver.address);
  auto* address = reinterpret_cast<sockaddr*>(&receiver.address);
  EXPECT_EQ(0, bind(receiver.fd.get(), address, length));
  EXPECT_EQ(0, getsockname(receiver.fd.get(), address, &length));
  return receiver;
}

// A listening UNIX socket: abstract if `path` is empty (its name then
// starts with a NUL byte), else bound to `path`.
struct UnixListener {
  UniqueFd fd;
  sockaddr_un address{};
  socklen_t length = 0;
};

UnixListener ListenOnUnixSocket(const std::string& path) {
  UnixListener listener;
  listener.fd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  listener.address.sun_family = AF_UNIX;
  const bool abstract = path.empty();
  const std::string name =
      abstract ? "fourth-confinement-" + std::to_string(getpid()) : path;
  char* const start = listener.address.sun_path + (abstract ? 1 : 0);
  name.copy(start, sizeof(listener.address.sun_path) - 1 - (abstract ? 1 : 0));
  listener.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                           (abstract ? 1 : 0) + name.size() +
                                           (abstract ? 0 : 1));
  auto* address = reinterpret_cast<sockaddr*>(&listener.address);
  EXPECT_EQ(0, bind(listener.fd.get(), address, listener.length));
  EXPECT_EQ(0, listen(listener.fd.get(), 4));
  return listener;
}

TEST_F(ConfinementTest, LandlockRefusesEveryWayOut) {
  const Listener tcp = ListenOnLoopback();
  const UnixListener unix_socket = ListenOnUnixSocket("");
  const std::string existing = dir_.file();
  const std::string created = dir_.path() + "/created";
  const std::string directory = dir_.path();
  // A file in a subdirectory, to move up into the directory, and an empty
  // subdirectory to remove.
  const std::string subdirectory = directory + "/sub";
  const std::string held = subdirectory + "/held";
  const std::string empty = directory + "/empty";
  ASSERT_EQ(0, mkdir(subdirectory.c_str(), 0700));
  std::ofstream(held) << "held\n";
  ASSERT_EQ(0, mkdir(empty.c_str(), 0700));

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
      {"rename a file", 1, EACCES,
       [&] {
         return rename(existing.c_str(), (directory + "/renamed").c_str());
       }},
      // Kernels of ABI 1 refuse any move between directories, with EXDEV;
      // later ones refuse this one with EACCES, for the rights it lacks.
      {"move a file into the directory", 2, EACCES,
       [&] { return rename(held.c_str(), (directory + "/moved").c_str()); }},
      {"make a directory", 1, EACCES,
       [&] { return mkdir((directory + "/made").c_str(), 0700); }},
      {"remove a directory", 1, EACCES, [&] { return rmdir(empty.c_str()); }},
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
                if (!ConfineWithLandlockAlone()) return kNotConfined;
                return Outcome(escape.attempt());
              }))
        << "to " << escape.what;
  }
  struct stat unused {};
  EXPECT_EQ(0, stat(existing.c_str(), &unused)) << "the file was removed";
  EXPECT_NE(0, stat(created.c_str(), &unused)) << "a file was created";
  EXPECT_EQ(0, stat(held.c_str(), &unused)) << "the file was moved";
  EXPECT_EQ(0, stat(empty.c_str(), &unused)) << "the directory was removed";
  EXPECT_NE(0, stat((directory + "/made").c_str(), &unused))
      << "a directory was made";
}

// Under Landlock alone and with the filter too: what a run does with the
// descriptors it was given still works.
TEST_F(ConfinementTest, KeepsTheDescriptorsItHolds) {
  for (const bool landlock_alone : {true, false}) {
    std::ofstream(dir_.file()) << "held\n";
    FdPair input = MakePipe();
    FdPair output = MakePipe();
    ASSERT_TRUE(WriteAll(input.write_end.get(), "case"));
    const UniqueFd file(open(dir_.file().c_str(), O_WRONLY | O_APPEND));
    ASSERT_GE(file.get(), 0);

    EXPECT_EQ(0, InChild([&] {
                if (landlock_alone ? !ConfineWithLandlockAlone()
                                   : ConfineProcess().landlock_abi == 0) {
                  return kNotConfined;
                }
                char buffer[4];
                const bool ok =
                    read(input.read_end.get(), buffer, 4) == 4 &&
                    write(output.write_end.get(), buffer, 4) == 4 &&
                    write(file.get(), "more\n", 5) == 5 &&
                    // Landlock checks the right to truncate at open time;
                    // the filter refuses ftruncate, which no run makes.
                    (!landlock_alone || ftruncate(file.get(), 10) == 0);
                return ok ? 0 : kChildFailed;
              }))
        << (landlock_alone ? "under Landlock alone" : "with the filter too");
    output.write_end.reset();
    EXPECT_EQ("case", ReadToEnd(output.read_end.get()));
    std::ifstream written(dir_.file());
    EXPECT_EQ("held\nmore\n",
              std::string(std::istreambuf_iterator<char>(written),
                          std::istreambuf_iterator<char>()));
  }
}

// A child of the test that waits to be killed, which any process of the
// test's user may trace, Yama or not.
class TraceTarget {
 public:
  TraceTarget() {
    FdPair ready = MakePipe();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // EINVAL sans Yama.
      ready.write_end.reset();
      for (;;) pause();
    }
    ready.write_end.reset();
    char unused = 0;
    EXPECT_EQ(0, read(ready.read_end.get(), &unused, 1)) << "target lost";
  }
  ~TraceTarget() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TraceTarget(const TraceTarget&) = delete;
  TraceTarget& operator=(const TraceTarget&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Each way out that Landlock leaves open is refused by the filter alone,
// with EPERM, where the same call succeeds (or fails otherwise) unconfined.
TEST(SyscallFilterTest, RefusesWhatARunNeverDoes) {
  const std::string why = WhyNoSyscallFilter();
  if (!why.empty()) GTEST_SKIP() << why;
  const ScratchDir dir;
  ASSERT_FALSE(dir.path().empty()) << "mkdtemp: " << std::strerror(errno);
  const Listener udp = ReceiveOnLoopback();
  const UnixListener unix_socket = ListenOnUnixSocket(dir.socket());
  const TraceTarget target;
  const pid_t parent = getpid();
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));

  struct Probe {
    const char* what;
    // Runs before the child is confined, if set: what the child already
    // holds when the probe starts.
    std::function<void()> prepare;
    std::function<long()> attempt;
  };
  int held = -1;  // A socket made in the child by `prepare`.
  const Probe probes[] = {
      {"send a UDP datagram", [&] { held = socket(AF_INET, SOCK_DGRAM, 0); },
       [&] {
         return sendto(held, "x", 1, 0,
                       reinterpret_cast<const sockaddr*>(&udp.address),
                       sizeof(udp.address));
       }},
      {"connect to a pathname UNIX socket",
       [&] { held = socket(AF_UNIX, SOCK_STREAM, 0); },
       [&] {
         return connect(held,
                        reinterpret_cast<const sockaddr*>(&unix_socket.address),
                        unix_socket.length);
       }},
      {"create a socket", nullptr,
       [] { return socket(AF_INET, SOCK_DGRAM, 0); }},
      {"enter a new user namespace", nullptr,
       [] { return unshare(CLONE_NEWUSER); }},
      {"set up an io_uring", nullptr,
       [] {
         io_uring_params params{};
         return syscall(SYS_io_uring_setup, 1, &params);
       }},
      {"trace a process", nullptr,
       [&] { return ptrace(PTRACE_SEIZE, target.pid(), nullptr, nullptr); }},
      {"start a process", nullptr,
       [] {
         const pid_t child = fork();
         if (child == 0) _exit(0);
         return child < 0 ? -1 : waitpid(child, nullptr, 0);
       }},
      {"signal its parent", nullptr,
       [parent] { return syscall(SYS_tgkill, parent, parent, 0); }},
      {"signal its parent with kill", nullptr,
       [] { return kill(getppid(), 0); }},
      // Were execve let through, the shell would run and exit 0.
      {"run a program", nullptr,
       [] {
         char sh[] = "sh";
         char dash_c[] = "-c";
         char exit_0[] = "exit 0";
         char* argv[] = {sh, dash_c, exit_0, nullptr};
         return execv("/bin/sh", argv);
       }},
#ifndef __s390x__  // Where mmap's arguments are out of the filter's sight.
      {"map executable memory", nullptr,
       [page] {
         void* code = mmap(nullptr, page, PROT_READ | PROT_EXEC,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return code == MAP_FAILED ? -1 : 0;
       }},
#endif
      {"make memory executable", nullptr,
       [page] {
         void* data = mmap(nullptr, page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (data == MAP_FAILED) return -2L;
         return static_cast<long>(mprotect(data, page, PROT_READ | PROT_EXEC));
       }},
#ifdef __x86_64__
      {"make an x32 system call", nullptr,
       [] { return syscall(__X32_SYSCALL_BIT | SYS_getpid); }},
#endif
  };

  for (const Probe& probe : probes) {
    const auto run = [&probe](bool confined) {
      return InChild([&] {
        if (probe.prepare) probe.prepare();
        if (confined && !ConfineWithFilterAlone()) return kNotConfined;
        return Outcome(probe.attempt());
      });
    };
    const int unconfined = run(false);
    if (unconfined == EPERM) {
      std::printf("not checked: to %s is refused here unconfined\n",
                  probe.what);
      continue;
    }
    EXPECT_EQ(EPERM, run(true))
        << "to " << probe.what << " (unconfined: " << unconfined << ")";
  }
}

// A corruption the C library detects (abort, which the stack protector and
// fortified functions call after their message) still ends in SIGABRT,
// rather than in whatever a refused self-signal would leave.
TEST(SyscallFilterTest, AbortStillEndsInSigabrt) {
  const std::string why = WhyNoSyscallFilter();
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(128 + SIGABRT, InChild([] {
              prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);  // No core file.
              if (!ConfineProcess().syscall_filter) return kNotConfined;
              std::abort();
            }));
}

// Where Landlock or seccomp is missing or refuses, the process goes on with
// what it could apply, says truly what that is, and leaves no descriptor
// behind.
TEST(ConfinementFallbackTest, GoesOnWithWhatTheKernelOffers) {
  if (!kConfineBuilt) GTEST_SKIP() << kNotBuilt;
  if (!SeccompWorks()) {
    GTEST_SKIP() << "no seccomp filter can be installed here (an emulator, "
                    "or a sandbox that forbids it)";
  }
  const ScratchDir dir;
  const std::string file = dir.file();
  const int landlock_abi = KernelLandlockAbi();
  struct Failure {
    const char* what;
    long system_call;
    int error;
    int argument;  // The argument it fails for, or -1 for any.
    uint32_t value;
    bool landlock_lost;
    bool filter_lost;
  };
  const Failure failures[] = {
      {"a kernel without Landlock", SYS_landlock_create_ruleset, ENOSYS, -1, 0,
       true, false},
      {"Landlock disabled at boot", SYS_landlock_create_ruleset, EOPNOTSUPP, -1,
       0, true, false},
      {"a refused restriction", SYS_landlock_restrict_self, EPERM, -1, 0, true,
       false},
      {"a kernel without seccomp", SYS_seccomp, ENOSYS, -1, 0, false, true},
      {"a kernel without seccomp filters", SYS_seccomp, EINVAL, -1, 0, false,
       true},
      {"a kernel older than SECCOMP_FILTER_FLAG_SPEC_ALLOW", SYS_seccomp,
       EINVAL, 1, SECCOMP_FILTER_FLAG_SPEC_ALLOW, false, false},
  };
  for (const Failure& failure : failures) {
    EXPECT_EQ(0, InChild([&] {
                if (!FailSystemCall(failure.system_call, failure.error,
                                    failure.argument, failure.value)) {
                  return kChildFailed;
                }
                const int lowest_free = open(file.c_str(), O_RDONLY);
                if (lowest_free < 0 || close(lowest_free) != 0) {
                  return kChildFailed;
                }
                const Confinement confinement = ConfineProcess();
                if (confinement.landlock_abi !=
                        (failure.landlock_lost ? 0 : landlock_abi) ||
                    confinement.syscall_filter !=
                        (!failure.filter_lost && kSyscallFilterBuilt)) {
                  return 1;
                }
                // fcntl is open to both layers.
                if (fcntl(lowest_free, F_GETFD) != -1 || errno != EBADF) {
                  return 3;
                }
                int refusal = 0;
                if (confinement.syscall_filter) {
                  refusal = EPERM;
                } else if (confinement.landlock_abi != 0) {
                  refusal = EACCES;
                }
                if (Outcome(open(file.c_str(), O_RDONLY)) != refusal) return 2;
                return 0;
              }))
        << "with " << failure.what
        << " (1: claimed the wrong confinement, 2: confined otherwise than "
           "claimed, 3: leaked a descriptor)";
  }
}

// A system call made to fail with `error`, as it does on a kernel without
// the feature it belongs to; only when its first argument is `first`, if
// set. `probe` holds the arguments of a call that it must then refuse, and
// that would otherwise succeed or fail some other way without changing
// anything.
struct Refusal {
  long number;
  int error;
  std::optional<uint32_t> first;
  long probe[3];
};

// The built program, started on a kernel that lacks Landlock, or seccomp
// too, or refuses them, runs the README's example as it always does and
// says nothing about what it could not apply: its output, status and
// silence are all a script sees, and must not change with the kernel.
// The kernel's lack is played by a seccomp filter installed before exec,
// which the program inherits; the child checks that each call the program
// makes to find a layer fails as that kernel's would before it starts it.
TEST(ConfinementFallbackTest, ProgramRunsAsEverAndSaysNothing) {
  if (!kConfineBuilt) GTEST_SKIP() << kNotBuilt;
  if (kEmulated) {
    GTEST_SKIP() << "the tests run under qemu-user, which refuses seccomp "
                    "filters and passes Landlock on to no kernel";
  }
  if (!SeccompWorks()) {
    GTEST_SKIP() << "no seccomp filter can be installed here (a kernel "
                    "without seccomp, or a sandbox that forbids it)";
  }
  // Probed by the first call the program makes to each layer, where that is
  // harmless: the Landlock ABI version, and a filter with no program, which
  // a kernel with seccomp refuses with EFAULT.
  const auto landlock = [](int error) {
    return Refusal{SYS_landlock_create_ruleset,
                   error,
                   std::nullopt,
                   {0, 0, 1 /* LANDLOCK_CREATE_RULESET_VERSION */}};
  };
  const auto seccomp = [](int error) {
    return Refusal{
        SYS_seccomp, error, std::nullopt, {SECCOMP_SET_MODE_FILTER, 0, 0}};
  };
  // The older way to install a filter, which a kernel built without seccomp
  // refuses with EINVAL, as it does every prctl option it lacks.
  const Refusal prctl_seccomp{SYS_prctl,
                              EINVAL,
                              PR_SET_SECCOMP,
                              {PR_SET_SECCOMP, SECCOMP_MODE_FILTER, 0}};
  struct Kernel {
    const char* what;
    std::vector<Refusal> refusals;
  };
  const Kernel kernels[] = {
      {"without Landlock", {landlock(ENOSYS)}},
      {"without Landlock or seccomp",
       {landlock(ENOSYS), seccomp(ENOSYS), prctl_seccomp}},
      {"with Landlock disabled and without seccomp filters",
       {landlock(EOPNOTSUPP), seccomp(EINVAL), prctl_seccomp}},
  };
  for (const Kernel& kernel : kernels) {
    const UniqueFd in =
        MemoryFileHolding("1\n5\nalpha\nbeta\ngamma\ndelta\nepsilon\n");
    const UniqueFd out = MemoryFileHolding("");
    ChildRun run;
    run.setup().stdin_fd = in.get();
    run.setup().stdout_fd = out.get();
    run.setup().before_exec = [&] {
      // One filter a refusal, the one of prctl's PR_SET_SECCOMP last, as it
      // refuses those after it.
      for (const Refusal& refusal : kernel.refusals) {
        if (!FailSystemCall(refusal.number, refusal.error,
                            refusal.first ? 0 : -1, refusal.first.value_or(0)))
          return false;
      }
      // Each call the program makes to find a layer now fails as asked.
      return std::all_of(kernel.refusals.begin(), kernel.refusals.end(),
                         [](const Refusal& refusal) {
                           return syscall(refusal.number, refusal.probe[0],
                                          refusal.probe[1],
                                          refusal.probe[2]) == -1 &&
                                  errno == refusal.error;
                         });
    };
    run.Start();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(0, result.status)
        << "on a kernel " << kernel.what
        << " (126: the child could not play that kernel)";
    EXPECT_EQ("", result.err) << "on a kernel " << kernel.what;
    EXPECT_EQ("gamma\ngamma\ngamma\ngamma\ngamma\ngamma\n",
              ReadFileFromStart(out.get()))
        << "on a kernel " << kernel.what;
  }
}

// The field `name` of /proc/`pid`/status, as "Name:\tvalue", or "" if the
// process has none.
std::string StatusLine(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return line;
  }
  return "";
}

// Starts the built program reading `input` and writing `output`, pipes whose
// ends the child uses this process then gives up.
pid_t StartOnPipes(FdPair* input, FdPair* output) {
  ChildSetup setup;
  setup.stdin_fd = input->read_end.get();
  setup.stdout_fd = output->write_end.get();
  const pid_t pid = StartFourth(setup);
  output->write_end.reset();
  return pid;
}

// The built program confines itself before it reads a byte: by the time it
// answers the first case, it has the no_new_privs flag that ConfineProcess
// sets first and, where one can be installed, the system call filter, the
// parts of its confinement that show from outside. The end-to-end and fault
// tests run this same program, so they run it confined. A build with
// confinement off, as every sanitizer build is, runs with just what it
// inherits from this process.
TEST(ConfinementProgramTest, ConfinesItselfBeforeReadingInput) {
  const std::string no_filter = kConfineBuilt ? WhyNoSyscallFilter() : "";
  FdPair input = MakePipe();
  FdPair output = MakePipe();
  const pid_t pid = StartOnPipes(&input, &output);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WriteAll(input.write_end.get(), "2\n4\na\nb\nc\nd\n"));
  std::string report;
  char buffer[16];
  while (report.size() < 10) {
    const ssize_t got = read(output.read_end.get(), buffer, sizeof(buffer));
    ASSERT_GT(got, 0);
    report.append(buffer, static_cast<size_t>(got));
  }
  const std::string no_new_privs = StatusLine(pid, "NoNewPrivs");
  const std::string seccomp = StatusLine(pid, "Seccomp");
  ASSERT_TRUE(WriteAll(input.write_end.get(), "0\nx\n"));
  input.write_end.reset();
  ProcessResult result;
  WaitForChild(pid, &result);
  EXPECT_EQ("c\nc\nc\nc\nc\nc\n", report + ReadToEnd(output.read_end.get()));
  EXPECT_EQ(0, result.status);
  if (!kConfineBuilt) {
    EXPECT_EQ(StatusLine(getpid(), "NoNewPrivs"), no_new_privs);
    EXPECT_EQ(StatusLine(getpid(), "Seccomp"), seccomp);
    return;
  }
  EXPECT_EQ("NoNewPrivs:\t1", no_new_privs);
  if (no_filter.empty()) {
    EXPECT_EQ("Seccomp:\t2", seccomp);  // Filter mode.
  } else {
    std::printf("not checked: the system call filter, as %s\n",
                no_filter.c_str());
  }
}

// The system call the process `pid` is blocked in, or -1 if it is not.
long BlockedIn(pid_t pid) {
  std::ifstream syscall_file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return syscall_file >> number ? number : -1;
}

// As ConfinesItselfBeforeReadingInput, seen before the first byte arrives:
// caught while it waits to read an empty pipe, the program already has
// no_new_privs and its own filter on top of the ones it inherits from this
// process, where one can be installed. A program that confined itself only once
// input came would show neither here, however it looked after the first case.
TEST(ConfinementProgramTest, IsConfinedWhileItWaitsForItsFirstByte) {
  if (!kConfineBuilt) GTEST_SKIP() << kNotBuilt;
  if (kEmulated) {
    GTEST_SKIP() << "under qemu-user, the call the program waits in is the "
                    "emulator's, by the build machine's numbers";
  }
  if (access("/proc/self/syscall", R_OK) != 0) {
    GTEST_SKIP() << "this kernel does not show the call a process waits in "
                    "(/proc/PID/syscall)";
  }
  const std::string no_filter = WhyNoSyscallFilter();
  const std::string own_filters = StatusLine(getpid(), "Seccomp_filters");
  const std::string own_seccomp = StatusLine(getpid(), "Seccomp");
  FdPair input = MakePipe();
  FdPair output = MakePipe();
  const pid_t pid = StartOnPipes(&input, &output);
  ASSERT_GT(pid, 0);
  // Ten seconds at most, for a machine under load.
  bool waiting = BlockedIn(pid) == SYS_read;
  for (int tries = 0; tries < 10000 && !waiting; ++tries) {
    usleep(1000);
    waiting = BlockedIn(pid) == SYS_read;
  }
  const std::string no_new_privs = StatusLine(pid, "NoNewPrivs");
  const std::string seccomp = StatusLine(pid, "Seccomp");
  const std::string filters = StatusLine(pid, "Seccomp_filters");
  ASSERT_TRUE(WriteAll(input.write_end.get(), "1\n4\na\nb\nc\nd\n"));
  input.write_end.reset();
  ProcessResult result;
  result.out = ReadToEnd(output.read_end.get());
  WaitForChild(pid, &result);
  EXPECT_EQ("c\nc\nc\nc\nc\n", result.out);
  EXPECT_EQ(0, result.status);
  ASSERT_TRUE(waiting) << "the program never waited to read standard input";

  EXPECT_EQ("NoNewPrivs:\t1", no_new_privs);
  EXPECT_EQ(no_filter.empty() ? "Seccomp:\t2" : own_seccomp, seccomp);
  if (own_filters.empty()) {
    GTEST_SKIP() << "this kernel does not count seccomp filters "
                    "(Seccomp_filters, Linux 5.9)";
  }
  const std::string count = own_filters.substr(own_filters.find('\t') + 1);
  const int added = no_filter.empty() ? 1 : 0;
  EXPECT_EQ("Seccomp_filters:\t" + std::to_string(std::stoi(count) + added),
            filters)
      << (no_filter.empty() ? "" : "no filter of its own, as " + no_filter);
}

// Whether the process `pid` is stopped, by a signal or for its tracer.
bool IsStopped(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat_file)),
                         std::istreambuf_iterator<char>());
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) {
    return false;
  }
  const char state = line[name_end + 2];
  return state == 'T' || state == 't';
}

// A run stopped and continued while it waits for input (job control, a
// debugger attaching) takes up its wait again, which the kernel does with
// restart_syscall, and ends as it would have.
TEST(ConfinementProgramTest, WaitsOnAfterAStopAndContinue) {
  const std::string why = WhyNoSyscallFilter();
  if (!why.empty()) GTEST_SKIP() << why;
#ifdef SYS_poll
  const long wait_call = SYS_poll;
#else
  const long wait_call = SYS_ppoll;
#endif
  FdPair input = MakePipe();
  SetNonBlocking(input.read_end.get());
  FdPair output = MakePipe();
  FdPair errors = MakePipe();
  ChildSetup setup;
  setup.stdin_fd = input.read_end.get();
  setup.stdout_fd = output.write_end.get();
  setup.stderr_fd = errors.write_end.get();
  const pid_t pid = StartFourth(setup);
  ASSERT_GT(pid, 0);
  output.write_end.reset();
  errors.write_end.reset();
  // Ten seconds at most, for a machine under load.
  for (int tries = 0; tries < 10000 && BlockedIn(pid) != wait_call; ++tries) {
    usleep(1000);
  }
  const bool waited = BlockedIn(pid) == wait_call;
  EXPECT_TRUE(waited) << "the program never waited for input";
  if (waited) {
    kill(pid, SIGSTOP);
    for (int tries = 0; tries < 10000 && !IsStopped(pid); ++tries) {
      usleep(1000);
    }
    EXPECT_TRUE(IsStopped(pid));
    kill(pid, SIGCONT);
  }
  ASSERT_TRUE(WriteAll(input.write_end.get(), "1\n4\na\nb\nc\nd\n"));
  input.write_end.reset();
  ProcessResult result;
  result.out = ReadToEnd(output.read_end.get());
  result.err = ReadToEnd(errors.read_end.get());
  WaitForChild(pid, &result);
  EXPECT_EQ("c\nc\nc\nc\nc\n", result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
}

}  // namespace
