#include "sink.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "fd_wait.h"

bool FdSink::Write(const char* data, size_t size, size_t* written,
                   std::string* err) {
  for (;;) {
    ssize_t done = write(fd_, data, size);
    if (done > 0) {
      *written = static_cast<size_t>(done);
      return true;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitForFd(fd_, POLLOUT))
      continue;
    if (done == 0) errno = EIO;  // write(2) promises progress for size > 0.
    *err = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
}
