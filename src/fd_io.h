// SPDX-License-Identifier: MIT
#ifndef FOURTH_FD_IO_H_
#define FOURTH_FD_IO_H_

#include <cstddef>

// Blocks until `fd` is ready for `events` (POLLIN or POLLOUT), retrying on
// EINTR. Used when a parent left a shared descriptor non-blocking. Returns
// false with errno set if poll(2) itself fails; a hang-up or error on the
// descriptor counts as ready, so the caller's next read or write reports it.
bool WaitForFd(int fd, short events);

// True if `fd` has input at hand, or an end or error to report: a read(2)
// now would not wait.
bool FdIsReadable(int fd);

// Writes all `size` bytes to `fd`, looping on partial writes, retrying on
// EINTR and waiting with poll(2) when `fd` is non-blocking and full. Returns
// false with errno set if a write fails.
bool WriteAll(int fd, const char* data, size_t size);

#endif  // FOURTH_FD_IO_H_
