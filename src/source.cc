#include "source.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "fd_wait.h"

FdSource::FdSource(int fd, size_t chunk_size)
    : fd_(fd), chunk_size_(chunk_size) {}

bool FdSource::Next(const char** data, size_t* size, std::string* err) {
  if (buffer_.data() == nullptr && !buffer_.Allocate(chunk_size_)) {
    *err = "cannot read standard input: out of memory";
    return false;
  }
  for (;;) {
    ssize_t got = read(fd_, buffer_.data(), chunk_size_);
    if (got >= 0) {
      *data = buffer_.data();
      *size = static_cast<size_t>(got);
      return true;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForFd(fd_, POLLIN))
      continue;
    *err = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
  }
}
