#ifndef FOURTH_FD_WAIT_H_
#define FOURTH_FD_WAIT_H_

// Blocks until `fd` is ready for `events` (POLLIN or POLLOUT), retrying on
// EINTR. Used when a parent left a shared descriptor non-blocking. Returns
// false with errno set if poll(2) itself fails; a hang-up or error on the
// descriptor counts as ready, so the caller's next read or write reports it.
bool WaitForFd(int fd, short events);

#endif  // FOURTH_FD_WAIT_H_
