// SPDX-License-Identifier: MIT
// Preloaded into the program by a test: closing standard output fails, as it
// does on file systems that report a failed write only at close(2).

#include <dlfcn.h>

#include <cerrno>

extern "C" int close(int fd) {
  using CloseFunction = int (*)(int);
  static const auto real_close =
      reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  const int result = real_close(fd);
  if (fd != 1 || result != 0) return result;
  errno = EIO;
  return -1;
}
