#include "sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fd_wait.h"

namespace {

// Pipe capacity asked for, for standard output and for the private copy:
// large enough to hand over a whole block at once, and within the default
// limit an unprivileged process may set.
constexpr int kPipeCapacity = 1 << 20;

// The least the private pipe must hold for tee(2) to beat write(2).
constexpr size_t kMinimumCopy = size_t{64} << 10;

}  // namespace

FdSink::FdSink(int fd) : fd_(fd) {
  struct stat info {};
  is_pipe_ = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
  // Growing the pipe is an optimisation only: keep whatever size it has if
  // the system refuses, and never shrink one a parent made larger, which
  // may count on it holding the whole output.
  if (is_pipe_ && fcntl(fd, F_GETPIPE_SZ) < kPipeCapacity)
    fcntl(fd, F_SETPIPE_SZ, kPipeCapacity);
}

FdSink::~FdSink() { CloseCopy(); }

void FdSink::CloseCopy() {
  if (copy_read_ >= 0) close(copy_read_);
  if (copy_write_ >= 0) close(copy_write_);
  copy_read_ = copy_write_ = -1;
}

void FdSink::RepeatBlock(const char* block, size_t size, size_t unit) {
  block_ = block;
  if (!is_pipe_) return;
  // A pipe buffer holds at most a page, filled by one write of whole units.
  // Such writes are over half a page, so the pipe never merges two.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t piece = page / unit * unit;
  if (piece == 0 || piece > size) return;
  int ends[2];
  // Nothing ever reads the private pipe: fill it without blocking.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  copy_read_ = ends[0];
  copy_write_ = ends[1];
  int capacity = fcntl(copy_write_, F_SETPIPE_SZ, kPipeCapacity);
  if (capacity < 0) capacity = fcntl(copy_write_, F_GETPIPE_SZ);
  if (capacity < 0) capacity = 0;
  size_t buffers = 0;
  while (buffers < static_cast<size_t>(capacity) / page &&
         write(copy_write_, block, piece) == static_cast<ssize_t>(piece)) {
    ++buffers;
  }
  // A pipe kept small by the system's limits saves nothing over write(2).
  if (buffers * piece < kMinimumCopy) {
    CloseCopy();
    return;
  }
  // A quarter of the copy at a time lets the reader drain one part while
  // the next goes in; whole buffers keep each step on a unit boundary.
  tee_step_ = buffers / 4 * piece;
}

bool FdSink::Write(const char* data, size_t size, size_t* written,
                   std::string* err) {
  for (;;) {
    // tee(2) always starts at the beginning of the copy, so it can serve
    // only writes that start at the beginning of the block.
    const bool by_tee = copy_read_ >= 0 && data == block_;
    ssize_t done = by_tee ? tee(copy_read_, fd_, std::min(size, tee_step_), 0)
                          : write(fd_, data, size);
    if (done > 0) {
      *written = static_cast<size_t>(done);
      return true;
    }
    if (done == 0) errno = EIO;  // Both promise progress for size > 0.
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForFd(fd_, POLLOUT))
      continue;
    if (by_tee) {
      // Whatever the reason, write(2) either works or reports the error
      // that belongs to the descriptor.
      CloseCopy();
      continue;
    }
    *err = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
}
