// SPDX-License-Identifier: MIT
#ifndef FOURTH_REPORT_WRITER_H_
#define FOURTH_REPORT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error.h"
#include "line_store.h"
#include "page_buffer.h"
#include "sink.h"

// Queues copies of a store's report line and writes them in large writes
// from a block of whole copies, chosen at the first Flush that has copies to
// write and never changed after: copies of its own, or the store's report
// line itself, which the store keeps valid and unchanged for its life.
class ReportWriter {
 public:
  // The block holds as many whole copies as fit in `block_target` bytes, or
  // one copy of a longer line.
  static constexpr size_t kDefaultBlockTarget = size_t{1} << 18;

  // `store` must outlive the writer.
  ReportWriter(Sink* sink, const LineStore* store,
               size_t block_target = kDefaultBlockTarget);

  // Queues `copies` more copies of the store's report line. Requires
  // store->HasReported() if copies > 0. Nothing is written here.
  void Add(uint64_t copies) { pending_ += copies; }

  // Writes every queued copy. Returns false with *err on a write failure;
  // once one has happened, it writes nothing more and fails at once with
  // the same error. Where memory for the block cannot be had when it is
  // chosen, the copies go out one line at a time for the rest of the run.
  bool Flush(Error* err);

 private:
  // Points block_ at whole copies of `line`, the first time only: copies of
  // its own, or the line itself.
  void PrepareBlock(std::string_view line);

  Sink* sink_;
  const LineStore* store_;
  size_t block_target_;
  PageBuffer owned_block_;
  // Whole copies of the line: owned_block_, or the line itself when two
  // copies would not fit in block_target_ or memory for them was short.
  const char* block_ = nullptr;
  size_t block_size_ = 0;
  uint64_t copies_per_block_ = 0;
  // Copies still to write, counting the one under way, and how many bytes of
  // the one under way are already written.
  uint64_t pending_ = 0;
  size_t offset_ = 0;
  bool failed_ = false;
  Error error_;  // The write failure, once failed_.
};

#endif  // FOURTH_REPORT_WRITER_H_
