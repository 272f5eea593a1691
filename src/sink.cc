#include "sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "fd_wait.h"

namespace {

// Pipe capacity asked for: large enough for big vmsplice steps, and within
// the default limit an unprivileged process may set.
constexpr int kPipeCapacity = 1 << 20;

bool IsPipe(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

FdSink::FdSink(int fd) : fd_(fd) {
  if (!IsPipe(fd)) return;
  // Growing the pipe is an optimisation only: keep whatever size it has if
  // the system refuses.
  int capacity = fcntl(fd, F_SETPIPE_SZ, kPipeCapacity);
  if (capacity < 0) capacity = fcntl(fd, F_GETPIPE_SZ);
  if (capacity > 0) splice_size_ = static_cast<size_t>(capacity) / 4;
}

bool FdSink::Splice(const char* data, size_t size, size_t* written) {
  iovec piece{};
  piece.iov_base = const_cast<char*>(data);
  piece.iov_len = size < splice_size_ ? size : splice_size_;
  ssize_t done = vmsplice(fd_, &piece, 1, 0);
  if (done <= 0) {
    if (done == 0) errno = EIO;
    return false;
  }
  *written = static_cast<size_t>(done);
  return true;
}

bool FdSink::Write(const char* data, size_t size, bool stable, size_t* written,
                   std::string* err) {
  for (;;) {
    if (stable && splice_size_ != 0) {
      if (Splice(data, size, written)) return true;
      // Any failure but a wait means vmsplice is not to be had here: go on
      // with write(2), which reports the error if it is the descriptor's.
      if (errno != EINTR && errno != EAGAIN) {
        splice_size_ = 0;
        continue;
      }
    } else {
      ssize_t done = write(fd_, data, size);
      if (done > 0) {
        *written = static_cast<size_t>(done);
        return true;
      }
      if (done == 0) errno = EIO;  // write(2) promises progress for size > 0.
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForFd(fd_, POLLOUT))
      continue;
    *err = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
}
