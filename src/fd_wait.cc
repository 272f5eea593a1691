/*
 * Blocks in poll(2) with no timeout until a descriptor is ready, retrying interrupted waits.
 */
#include "fd_wait.h"

#include <errno.h>
#include <poll.h>

bool WaitForFd(int fd, short events) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = events;
  for (;;) {
    int ready = poll(&entry, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}
