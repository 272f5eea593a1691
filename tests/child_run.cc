// SPDX-License-Identifier: MIT
#include "child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

ChildRun::ChildRun() { setup_.stderr_fd = err_.get(); }

ChildRun::~ChildRun() {
  // A child still running when the run is destroyed is killed and reaped; Finish sets pid_ to -1,
  // so a finished child is left alone.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    ProcessResult ignored;
    WaitForChild(pid_, &ignored);
  }
}

void ChildRun::Start(const std::vector<UniqueFd*>& given) {
  pid_ = StartFourth(setup_);
  for (UniqueFd* fd : given) fd->reset();
}

bool ChildRun::ExitsWithin(int timeout_ms) const {
  constexpr int kStepMs = 10;
  for (int waited = 0;; waited += kStepMs) {
    siginfo_t info{};
    // WNOWAIT leaves the exited child waitable, so Finish can still reap it and read its status.
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
      return true;
    if (waited >= timeout_ms) return false;
    usleep(kStepMs * 1000);
  }
}

ProcessResult ChildRun::Finish() {
  ProcessResult result;
  // Clearing pid_ here keeps the destructor from killing or waiting again.
  WaitForChild(std::exchange(pid_, -1), &result);
  result.err = ReadFileFromStart(err_.get());
  return result;
}

std::string ReadLines(int fd, int lines, int timeout_ms) {
  std::string got;
  while (std::count(got.begin(), got.end(), '\n') < lines) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) <= 0) break;
    char buffer[4096];
    // One read may bring more than the lines asked for; the extra stays in the result.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}
