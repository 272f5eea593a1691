// SPDX-License-Identifier: MIT
// WriteAll on a non-blocking pipe: a write that takes a single byte is
// progress like any other, and a write that fails is reported.

#include "fd_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "process.h"

namespace {

// A pipe shrunk to one page and filled to one byte short of it, its write
// end non-blocking: the kernel adds to the last page a write only whose last
// partial page fits, so a write of a page and one byte takes exactly one.
// Returns false if the pipe cannot be made so small.
bool MakeNearlyFullPipe(FdPair* pipe, int* capacity) {
  *pipe = MakePipe();
  const auto page = static_cast<int>(sysconf(_SC_PAGESIZE));
  *capacity = fcntl(pipe->write_end.get(), F_SETPIPE_SZ, page);
  if (*capacity != page) return false;
  SetNonBlocking(pipe->write_end.get());
  return WriteAll(pipe->write_end.get(), std::string(page - 1, '.'));
}

TEST(WriteAll, GoesOnAfterAWriteOfOneByte) {
  FdPair probe;
  int capacity = 0;
  // Without the one-byte write the reader below would wait for ever.
  const bool probed = MakeNearlyFullPipe(&probe, &capacity);
  std::string data(capacity + 1, '\0');
  if (!probed || write(probe.write_end.get(), data.data(), data.size()) != 1)
    GTEST_SKIP() << "this kernel does not take one byte into a pipe that "
                    "has room for one";

  FdPair pipe;
  ASSERT_TRUE(MakeNearlyFullPipe(&pipe, &capacity));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  std::string got;
  // Drains the pipe only once it is full, so that WriteAll's first write
  // takes one byte; its next most often finds the pipe still full and waits.
  std::thread reader([&] {
    int held = 0;
    while (ioctl(pipe.read_end.get(), FIONREAD, &held) == 0 && held < capacity)
      std::this_thread::yield();
    got = ReadToEnd(pipe.read_end.get());
  });
  const bool written = WriteAll(pipe.write_end.get(), data.data(), data.size());
  pipe.write_end.reset();
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == std::string(capacity - 1, '.') + data)
      << "got " << got.size() << " bytes of " << capacity - 1 + data.size();
}

TEST(WriteAll, ReportsAWriteThatFails) {
  FdPair pipe = MakePipe();
  pipe.read_end.reset();
  const sighandler_t old_action = signal(SIGPIPE, SIG_IGN);
  errno = 0;
  const bool written = WriteAll(pipe.write_end.get(), "x", 1);
  const int error = errno;
  signal(SIGPIPE, old_action);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
