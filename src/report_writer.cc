// SPDX-License-Identifier: MIT
#include "report_writer.h"

#include <algorithm>
#include <cstring>

ReportWriter::ReportWriter(Sink* sink, const LineStore* store,
                           size_t block_target)
    : sink_(sink), store_(store), block_target_(block_target) {}

void ReportWriter::PrepareBlock(std::string_view line) {
  // The sink is promised the same block on every call.
  if (block_ != nullptr) return;
  // No more copies than fit in the target, so a sink can hold the block in
  // a buffer of that size.
  copies_per_block_ = std::max<size_t>(block_target_ / line.size(), 1);
  block_size_ = copies_per_block_ * line.size();
  if (copies_per_block_ == 1 || !owned_block_.Allocate(block_size_)) {
    block_ = line.data();
    copies_per_block_ = 1;
    block_size_ = line.size();
    return;
  }
  // Fill by doubling: each memcpy copies all the whole copies made so far.
  char* block = owned_block_.data();
  std::memcpy(block, line.data(), line.size());
  size_t filled = line.size();
  while (filled < block_size_) {
    size_t step = std::min(filled, block_size_ - filled);
    std::memcpy(block + filled, block, step);
    filled += step;
  }
  block_ = block;
}

bool ReportWriter::Flush(Error* err) {
  if (failed_) {
    *err = error_;
    return false;
  }
  if (pending_ == 0) return true;
  const std::string_view line = store_->report_line();
  PrepareBlock(line);
  const size_t line_size = line.size();
  const uint64_t bytes = pending_ > UINT64_MAX / line_size
                             ? UINT64_MAX
                             : pending_ * line_size - offset_;
  sink_->WillRepeat(block_, block_size_, line_size, bytes);
  while (pending_ > 0) {
    // Write from the current position in the line up to the end of the
    // block or of the queued copies, whichever comes first.
    size_t limit = pending_ >= copies_per_block_
                       ? block_size_
                       : static_cast<size_t>(pending_) * line_size;
    size_t written = 0;
    if (!sink_->Write(block_ + offset_, limit - offset_, &written, &error_)) {
      failed_ = true;
      *err = error_;
      return false;
    }
    offset_ += written;
    pending_ -= offset_ / line_size;
    offset_ %= line_size;
  }
  return true;
}
