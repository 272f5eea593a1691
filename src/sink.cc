// SPDX-License-Identifier: MIT
#include "sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fd_io.h"

namespace {

// The least the private pipe must hold for tee(2) to beat write(2).
constexpr size_t kMinimumCopy = size_t{64} << 10;

// Fills *err with the reason errno gives for a failed write; returns false.
bool WriteFailed(Error* err) {
  err->Set(Error::Kind::kSystem)
      << "cannot write standard output: " << std::strerror(errno);
  return false;
}

}  // namespace

int FdSink::PipeCapacityFor(size_t page_size) {
  constexpr size_t kWanted = size_t{1} << 20;
  // A pipe holds at least two buffers, each one page.
  return static_cast<int>(std::max(kWanted / page_size, size_t{2}) * page_size);
}

FdSink::FdSink(int fd) : fd_(fd) {
  struct stat info {};
  is_pipe_ = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

FdSink::~FdSink() { CloseCopy(); }

void FdSink::CloseCopy() {
  if (copy_read_ >= 0) close(copy_read_);
  if (copy_write_ >= 0) close(copy_write_);
  copy_read_ = copy_write_ = -1;
}

void FdSink::WillRepeat(const char* block, size_t size, size_t unit,
                        uint64_t bytes) {
  block_ = block;
  unit_ = unit;
  if (copy_decided_ || !is_pipe_ || bytes < kTeeWorthwhile) return;
  copy_decided_ = true;
  PrepareCopy(block, size, unit);
}

void FdSink::PrepareCopy(const char* block, size_t size, size_t unit) {
  // A pipe buffer holds at most a page, filled by one write of whole units.
  // Such writes are over half a page, so the pipe never merges two.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t piece = page / unit * unit;
  if (piece == 0 || piece > size) return;
  const int wanted = PipeCapacityFor(page);
  // Growing the pipe is an optimisation only: keep whatever size it has if
  // the system refuses, and never shrink one a parent made larger, which
  // may count on it holding the whole output.
  if (fcntl(fd_, F_GETPIPE_SZ) < wanted) fcntl(fd_, F_SETPIPE_SZ, wanted);
  int ends[2];
  // Nothing ever reads the private pipe: fill it without blocking.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  copy_read_ = ends[0];
  copy_write_ = ends[1];
  int capacity = fcntl(copy_write_, F_SETPIPE_SZ, wanted);
  if (capacity < 0) capacity = fcntl(copy_write_, F_GETPIPE_SZ);
  if (capacity < 0) capacity = 0;
  size_t buffers = 0;
  while (buffers < static_cast<size_t>(capacity) / page &&
         write(copy_write_, block, piece) == static_cast<ssize_t>(piece)) {
    ++buffers;
  }
  tee_step_ = TeeStepFor(buffers, piece);
  if (tee_step_ == 0) CloseCopy();
}

size_t FdSink::TeeStepFor(size_t buffers, size_t piece) {
  // A pipe kept small by the system's limits saves nothing over write(2).
  if (buffers * piece < kMinimumCopy) return 0;
  // A quarter of the copy at a time lets the reader drain one part while
  // the next goes in; whole buffers keep each step on a unit boundary.
  // Fewer than four buffers (pages of 64 KiB under a tight pipe quota)
  // cannot be split so.
  return buffers / 4 * piece;
}

bool FdSink::Write(const char* data, size_t size, size_t* written, Error* err) {
  for (;;) {
    // tee(2) always starts at the beginning of the copy, so it can serve
    // only writes that start at the beginning of the block.
    const bool by_tee = copy_read_ >= 0 && data == block_;
    ssize_t done = by_tee ? tee(copy_read_, fd_, std::min(size, tee_step_), 0)
                          : write(fd_, data, std::min(size, max_write_));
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
    if (errno == EMSGSIZE && std::min(size, max_write_) > 1) {
      // A packet socket takes each write as one packet, whole or not at all:
      // halve the packets, keeping them whole units while a unit fits.
      max_write_ = std::min(size, max_write_) / 2;
      if (unit_ != 0 && max_write_ >= unit_) max_write_ -= max_write_ % unit_;
      continue;
    }
    return WriteFailed(err);
  }
}

bool FdSink::Close(Error* err) {
  CloseCopy();
  // EINTR leaves the descriptor closed all the same, and EBADF means there
  // was never anything to close: a standard output closed from the start
  // that nothing was written to.
  if (close(fd_) == 0 || errno == EINTR || errno == EBADF) return true;
  return WriteFailed(err);
}
