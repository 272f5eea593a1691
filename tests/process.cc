// SPDX-License-Identifier: MIT
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// In a child about to exec: copies `fd` to `target`, or closes `target` for
// -1. Each source was first copied above 9, so it is never a target itself.
void PlaceInChild(int fd, int target) {
  if (fd < 0) {
    close(target);
  } else {
    dup2(fd, target);
  }
}

// The command that runs the program, FOURTH_EMULATOR's words (a cross
// build's CMAKE_CROSSCOMPILING_EMULATOR) before the program itself.
const std::vector<std::string>& EmulatorCommand() {
  static const std::vector<std::string> command = {
#ifdef FOURTH_EMULATOR
      FOURTH_EMULATOR
#endif
  };
  return command;
}

}  // namespace

bool RunsUnderEmulator() { return !EmulatorCommand().empty(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

FdPair MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

FdPair MakeSocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    Fail("socketpair");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd MemoryFileHolding(std::string_view data) {
  UniqueFd fd(memfd_create("fourth-test", MFD_CLOEXEC));
  if (fd.get() < 0) Fail("memfd_create");
  if (!WriteAll(fd.get(), data)) Fail("write to memory file");
  lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

std::string ReadFileFromStart(int fd) {
  lseek(fd, 0, SEEK_SET);
  return ReadToEnd(fd);
}

std::string ReadToEnd(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry{fd, POLLIN, 0};
      poll(&entry, 1, -1);
    } else {
      return data;
    }
  }
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    Fail("fcntl O_NONBLOCK");
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, -1);
    } else {
      return false;  // The reader left early; that is its business.
    }
  }
  return true;
}

pid_t StartFourth(const ChildSetup& setup) {
  static const bool sigpipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipe_ignored;

  // Everything the child needs is made before fork: after it, in a process
  // that may run other threads, only async-signal-safe calls are allowed.
  std::vector<std::string> words = EmulatorCommand();
  std::vector<std::string> env_copies;
  for (const std::string& entry : setup.env) {
    if (RunsUnderEmulator()) {
      // qemu-user's -E puts the setting in the emulated program's
      // environment only: LD_PRELOAD, say, must reach the target's dynamic
      // loader, not the build machine's one that loads the emulator.
      words.insert(words.end(), {"-E", entry});
    } else {
      env_copies.push_back(entry);
    }
  }
  words.push_back(FOURTH_BINARY);
  words.insert(words.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry)
    envp.push_back(*entry);
  for (std::string& entry : env_copies) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Closed by the child's exec, or by its exit if exec fails.
  FdPair exec_done = MakePipe();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Move the chosen descriptors out of the way first, so that placing one
    // cannot close or overwrite another that is still to be placed.
    int in =
        setup.stdin_fd >= 0 ? fcntl(setup.stdin_fd, F_DUPFD_CLOEXEC, 10) : -1;
    int out =
        setup.stdout_fd >= 0 ? fcntl(setup.stdout_fd, F_DUPFD_CLOEXEC, 10) : -1;
    int err =
        setup.stderr_fd >= 0 ? fcntl(setup.stderr_fd, F_DUPFD_CLOEXEC, 10) : -1;
    PlaceInChild(in, STDIN_FILENO);
    PlaceInChild(out, STDOUT_FILENO);
    PlaceInChild(err, STDERR_FILENO);
    signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (auto [resource, value] :
         {std::pair{RLIMIT_AS, setup.address_space_limit},
          std::pair{RLIMIT_DATA, setup.data_limit},
          std::pair{RLIMIT_STACK, setup.stack_limit}}) {
      if (!value) continue;
      rlimit limit{*value, *value};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (setup.same_addresses_every_run) {
      const int persona = personality(0xffffffff);
      if (persona < 0 || personality(persona | ADDR_NO_RANDOMIZE) < 0)
        _exit(126);
    }
    if (setup.before_exec && !setup.before_exec()) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Until exec, the child is a copy of this process, and a look at its
  // memory would see this process's.
  exec_done.write_end.reset();
  char ignored;
  while (read(exec_done.read_end.get(), &ignored, 1) < 0 && errno == EINTR) {
  }
  return pid;
}

void WaitForChild(pid_t pid, ProcessResult* result) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(wait_status)) {
    result->status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result->signal = WTERMSIG(wait_status);
  }
}

long PeakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

InputFeeder::InputFeeder(UniqueFd fd,
                         std::function<std::string_view()> next_piece)
    : thread_([this, fd = std::move(fd), next_piece = std::move(next_piece)] {
        for (;;) {
          std::string_view piece = next_piece();
          if (piece.empty()) {
            finished_ = true;
            return;
          }
          if (!WriteAll(fd.get(), piece)) return;
        }
      }) {}

bool InputFeeder::Join() {
  if (thread_.joinable()) thread_.join();
  return finished_;
}

std::function<std::string_view()> OnePiece(std::string data) {
  auto held = std::make_shared<std::string>(std::move(data));
  return [held, given = false]() mutable -> std::string_view {
    if (given) return {};
    given = true;
    return *held;
  };
}

ProcessResult RunFourth(const std::string& input, StdinKind stdin_kind,
                        const std::vector<std::string>& args) {
  UniqueFd out = MemoryFileHolding("");
  UniqueFd err = MemoryFileHolding("");
  ChildSetup setup;
  setup.stdout_fd = out.get();
  setup.stderr_fd = err.get();
  setup.args = args;

  ProcessResult result;
  if (stdin_kind == StdinKind::kFile) {
    UniqueFd in = MemoryFileHolding(input);
    setup.stdin_fd = in.get();
    WaitForChild(StartFourth(setup), &result);
  } else {
    FdPair in = MakePipe();
    setup.stdin_fd = in.read_end.get();
    pid_t pid = StartFourth(setup);
    in.read_end.reset();
    InputFeeder feeder(std::move(in.write_end), OnePiece(input));
    WaitForChild(pid, &result);
  }
  result.out = ReadFileFromStart(out.get());
  result.err = ReadFileFromStart(err.get());
  return result;
}
