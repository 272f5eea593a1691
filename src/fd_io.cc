// SPDX-License-Identifier: MIT
#include "fd_io.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

bool WaitForFd(int fd, short events) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = events;
  for (;;) {
    // A timeout of -1 waits with no limit; an interrupted poll goes round again, and any other
    // failure returns false.
    int ready = poll(&entry, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool FdIsReadable(int fd) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = POLLIN;
  int ready = 0;
  do {
    // A timeout of 0 only looks and never waits; any failure but EINTR reads as not readable.
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done > 0) {
      data += done;
      size -= static_cast<size_t>(done);
      continue;
    }
    // Setting errno lets the false return below carry a reason instead of looping forever.
    if (done == 0) errno = EIO;  // write(2) promises progress for size > 0.
    if (errno == EINTR) continue;
    // If poll itself fails, its errno stands and the write is given up.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForFd(fd, POLLOUT))
      continue;
    return false;
  }
  return true;
}
