// SPDX-License-Identifier: MIT
#include "source.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "fd_io.h"

FdSource::FdSource(int fd, size_t chunk_size)
    : fd_(fd), chunk_size_(chunk_size) {}

bool FdSource::Next(const char** data, size_t* size, Error* err) {
  // The buffer is allocated on the first call only and reused after that, so each call overwrites
  // the piece the previous call returned.
  if (buffer_.data() == nullptr && !buffer_.Allocate(chunk_size_)) {
    err->Set(Error::Kind::kSystem)
        << "cannot read standard input: out of memory";
    return false;
  }
  for (;;) {
    ssize_t got = read(fd_, buffer_.data(), chunk_size_);
    // A read of 0 bytes comes back as a piece of size 0, which callers take as the end of input.
    if (got >= 0) {
      *data = buffer_.data();
      *size = static_cast<size_t>(got);
      return true;
    }
    if (errno == EINTR) continue;
    // A non-blocking descriptor with nothing to give waits for POLLIN, then reads again.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForFd(fd_, POLLIN))
      continue;
    err->Set(Error::Kind::kSystem)
        << "cannot read standard input: " << std::strerror(errno);
    return false;
  }
}

bool FdSource::Ready() { return FdIsReadable(fd_); }

void FdSource::GiveBack(size_t unread) {
  // Pipes, terminals and sockets refuse with ESPIPE: what they gave is gone.
  if (unread > 0) lseek(fd_, -static_cast<off_t>(unread), SEEK_CUR);
}
