// SPDX-License-Identifier: MIT
#ifndef FOURTH_TESTS_MEMORY_IO_H_
#define FOURTH_TESTS_MEMORY_IO_H_

// In-memory Source and Sink for driving the filter's pieces without a
// process: input handed out in chunks of chosen sizes, output taken in
// partial writes of chosen sizes.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "error.h"
#include "filter.h"
#include "line_store.h"
#include "report_writer.h"
#include "sink.h"
#include "source.h"

// Hands out `input` in pieces whose sizes come from `next_size` (each at
// least 1), then an empty piece for the end of input.
class MemorySource : public Source {
 public:
  MemorySource(std::string_view input, std::function<size_t()> next_size)
      : input_(input), next_size_(std::move(next_size)) {}
  MemorySource(std::string_view input, size_t chunk)
      : MemorySource(input, [chunk] { return chunk; }) {}

  bool Next(const char** data, size_t* size, Error*) override {
    size_t take =
        std::min(std::max<size_t>(next_size_(), 1), input_.size() - pos_);
    // Copy each piece into memory of exactly its size, so reading past it
    // shows up under sanitizers.
    piece_ = std::make_unique<char[]>(take);
    std::copy_n(input_.data() + pos_, take, piece_.get());
    pos_ += take;
    *data = piece_.get();
    *size = take;
    return true;
  }

  bool Ready() override { return true; }

  void GiveBack(size_t unread) override { pos_ -= unread; }

  // The bytes fetched and not given back.
  size_t consumed() const { return pos_; }

 private:
  std::string_view input_;
  std::function<size_t()> next_size_;
  size_t pos_ = 0;
  std::unique_ptr<char[]> piece_;
};

// Collects output, accepting at most `next_size()` bytes per write; fails
// with "disk full" once `capacity` bytes are taken.
class MemorySink : public Sink {
 public:
  explicit MemorySink(std::function<size_t()> next_size = nullptr,
                      size_t capacity = std::string::npos)
      : next_size_(std::move(next_size)), capacity_(capacity) {}

  bool Write(const char* data, size_t size, size_t* written,
             Error* err) override {
    if (out_.size() >= capacity_) {
      err->Set(Error::Kind::kSystem)
          << "cannot write standard output: disk full";
      return false;
    }
    size_t take = next_size_ ? std::max<size_t>(next_size_(), 1) : size;
    take = std::min({take, size, capacity_ - out_.size()});
    out_.append(data, take);
    *written = take;
    return true;
  }

  const std::string& out() const { return out_; }

 private:
  std::function<size_t()> next_size_;
  size_t capacity_;
  std::string out_;
};

struct MemoryRun {
  std::string out;
  int status = 0;
  std::string err;
  size_t consumed = 0;  // Input bytes the run took and did not give back.
};

// Runs the whole filter over `input` as the program does, with the given
// input piece sizes, output write sizes and output block size.
inline MemoryRun RunFromMemory(
    std::string_view input, std::function<size_t()> piece_size,
    std::function<size_t()> write_size = nullptr,
    size_t block_target = ReportWriter::kDefaultBlockTarget) {
  MemorySink sink(std::move(write_size));
  LineStore store;
  MemorySource source(input, std::move(piece_size));
  MemoryRun run;
  Error error;
  if (RunFilter(&source, &sink, &store, &error, block_target)) {
    run.status = kExitOk;
  } else {
    run.status = ExitStatusFor(error);
    run.err = error.message.view();
  }
  run.out = sink.out();
  run.consumed = source.consumed();
  return run;
}

#endif  // FOURTH_TESTS_MEMORY_IO_H_
