#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

int MemoryFile(const char* name) {
  int fd = memfd_create(name, 0);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;  // The reader left early; that is its business.
    done += static_cast<size_t>(n);
  }
}

std::string ReadWhole(int fd) {
  std::string data;
  char buffer[65536];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, n);
  return data;
}

}  // namespace

ProcessResult RunFourth(const std::string& input, StdinKind stdin_kind,
                        const std::vector<std::string>& args) {
  int out = MemoryFile("out");
  int err = MemoryFile("err");
  int in_read = -1;
  int in_write = -1;
  if (stdin_kind == StdinKind::kFile) {
    in_read = MemoryFile("in");
    WriteAll(in_read, input);
    lseek(in_read, 0, SEEK_SET);
  } else {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    in_read = fds[0];
    in_write = fds[1];
  }

  std::vector<char*> argv;
  std::string binary = FOURTH_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> arg_copies = args;
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_read, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_read);
  if (in_write >= 0) {
    // Ignore SIGPIPE here so an early exit of the child cannot kill the test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGPIPE, &ignore, &old);
    WriteAll(in_write, input);
    close(in_write);
    sigaction(SIGPIPE, &old, nullptr);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);

  ProcessResult result;
  result.out = ReadWhole(out);
  result.err = ReadWhole(err);
  close(out);
  close(err);
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}
