#ifndef FOURTH_REPORT_WRITER_H_
#define FOURTH_REPORT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error.h"
#include "page_buffer.h"
#include "sink.h"

// Queues copies of one report line and writes them in large writes from a
// block of whole copies built once and never changed after.
class ReportWriter {
 public:
  // The block holds as many whole copies as fit in `block_target` bytes, or
  // one copy of a longer line.
  static constexpr size_t kDefaultBlockTarget = size_t{1} << 18;

  explicit ReportWriter(Sink* sink, size_t block_target = kDefaultBlockTarget);

  // Queues `copies` more copies of `line`, a report line with its newline.
  // `line` must be non-empty, the same on every call, and stay valid and
  // unchanged for the writer's life. Nothing is written here. Where memory
  // for the block cannot be had, the copies go out one line at a time.
  void Add(std::string_view line, uint64_t copies) {
    if (block_ == nullptr && copies != 0) BuildBlock(line);
    pending_ += copies;
  }

  // Writes every queued copy. Returns false with *err on a write failure;
  // once one has happened, it writes nothing more and fails at once with
  // the same error.
  bool Flush(Error* err);

 private:
  void BuildBlock(std::string_view line);

  Sink* sink_;
  size_t block_target_;
  std::string_view line_;
  PageBuffer owned_block_;
  // Whole copies of line_: owned_block_, or line_ itself when two copies
  // would not fit in block_target_.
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
