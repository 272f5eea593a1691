// SPDX-License-Identifier: MIT
// The filter wired as the program wires it, over in-memory streams that fail
// where a test says: a read that fails anywhere in the input, a number
// included, and a write that fails while the run waits for input.

#include "filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "memory_io.h"
#include "model.h"

namespace {

constexpr char kReadFailure[] =
    "cannot read standard input: Input/output error";

// Hands out its input a byte at a time, then fails instead of ending.
class FailingSource : public MemorySource {
 public:
  explicit FailingSource(std::string_view input)
      : MemorySource(input, 1), size_(input.size()) {}

  bool Next(const char** data, size_t* size, Error* err) override {
    if (consumed() == size_) {
      err->Set(Error::Kind::kSystem) << kReadFailure;
      return false;
    }
    return MemorySource::Next(data, size, err);
  }

 private:
  size_t size_;
};

// A read that fails at any byte, inside a count, a stored line or the white
// space between cases, fails the run with the reader's message, once the
// cases read whole before it are written; only after the last case is
// there nothing left to read.
TEST(Filter, AReadFailureAnywhereFailsTheRun) {
  const std::string input =
      "3\n4\na\nb\nc\nd\n  12\n" + std::string(12, '\n') + "-3\n";
  const std::string full_output = RunModel(input).out;
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    SCOPED_TRACE("input cut after byte " + std::to_string(cut));
    FailingSource source(std::string_view(input).substr(0, cut));
    MemorySink sink;
    LineStore store;
    Error error;
    const bool ok = RunFilter(&source, &sink, &store, &error);
    if (cut == input.size()) {
      EXPECT_TRUE(ok) << error.message.view();
      EXPECT_EQ(sink.out(), full_output);
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(error.kind, Error::Kind::kSystem);
    EXPECT_EQ(error.message.view(), kReadFailure);
    // Whole cases only: none, the first case's five report lines, or the
    // second's thirteen after them.
    const size_t lines = sink.out().size() / 2;
    EXPECT_EQ(sink.out(), full_output.substr(0, sink.out().size()));
    EXPECT_TRUE(lines == 0 || lines == 5 || lines == 18) << lines;
  }
}

// Input that is never there before it is asked for.
class WaitingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  bool Ready() override { return false; }
};

// Before it waits for input, the run writes what it owes; when that write
// fails, the run ends there, without reading on.
TEST(Filter, AWriteFailureBeforeAWaitEndsTheRunThere) {
  const std::string first_case = "2\n4\na\nb\nc\nd\n";
  const std::string input = first_case + "1\nx\n";
  WaitingSource source(input, first_case.size());
  MemorySink full_disk(nullptr, 0);
  LineStore store;
  Error error;
  ASSERT_FALSE(RunFilter(&source, &full_disk, &store, &error));
  EXPECT_EQ(error.message.view(), "cannot write standard output: disk full");
  EXPECT_EQ(source.consumed(), first_case.size());
}

}  // namespace
