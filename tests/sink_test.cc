// SPDX-License-Identifier: MIT
// How output is handed over: the private copy that tee(2) repeats from, and
// the block of copies the report writer offers its sink.

#include "sink.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "line_store.h"
#include "report_writer.h"

namespace {

// A step of 0 would make every tee(2) a no-op, so a copy that cannot be
// stepped through a quarter at a time in whole buffers is not kept.
TEST(FdSink, TeeStepIsAQuarterInWholeBuffersOrNoCopy) {
  struct Row {
    size_t buffers;
    size_t piece;
    size_t step;
  };
  const Row rows[] = {
      {256, 4096, size_t{64} * 4096},  // 1 MiB of 4 KiB pages.
      {16, 4096, size_t{4} * 4096},    // The least worth keeping.
      {15, 4096, 0},                   // Too little to pay.
      {16, 65536, size_t{4} * 65536},  // 1 MiB of 64 KiB pages.
      {4, 65536, 65536},               // A quarter is one buffer.
      {3, 65536, 0},                   // Enough bytes, too few buffers.
      {1, 65536, 0},
      {0, 4096, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FdSink::TeeStepFor(row.buffers, row.piece), row.step)
        << row.buffers << " buffers of " << row.piece;
  }
}

// Records the block each announcement names.
class RecordingSink : public Sink {
 public:
  void WillRepeat(const char* block, size_t, size_t, uint64_t) override {
    blocks.push_back(block);
  }
  bool Write(const char*, size_t size, size_t* written, Error*) override {
    *written = size;
    return true;
  }
  std::vector<const char*> blocks;
};

#if !defined(FOURTH_SANITIZE) && !defined(FOURTH_EMULATOR)
// The address space the process has mapped, in bytes, or 0 if unknown.
size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmSize:") {
      size_t kib = 0;
      status >> kib;
      return kib << 10;
    }
  }
  return 0;
}
#endif

// The writer promises its sink one block for the whole run, even when memory
// for its own copies is short at first and there later.
TEST(ReportWriter, OffersOneBlockThoughMemoryComesBack) {
#if defined(FOURTH_SANITIZE) || defined(FOURTH_EMULATOR)
  GTEST_SKIP() << "needs an address-space limit the process itself keeps to";
#else
  const pid_t pid = fork();
  if (pid == 0) {
    LineStore store;
    store.AddUnkept(LineStore::kReportedIndex);
    GrowableBuffer line;
    Error err;
    bool ok = line.Append("c", 1) && store.AddReported(std::move(line), &err);
    RecordingSink sink;
    ReportWriter writer(&sink, &store);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit tight{MappedBytes() + (64 << 10), limit.rlim_max};
    ok = ok && MappedBytes() != 0 && setrlimit(RLIMIT_AS, &tight) == 0;
    writer.Add(5);
    ok = ok && writer.Flush(&err);
    ok = ok && setrlimit(RLIMIT_AS, &limit) == 0;
    writer.Add(5);
    ok = ok && writer.Flush(&err);
    if (!ok) _exit(2);
    _exit(sink.blocks.size() == 2 && sink.blocks[0] == sink.blocks[1] ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: two blocks offered; 2: setup failed";
#endif
}

}  // namespace
