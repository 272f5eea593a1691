#include "report_writer.h"

#include <sys/mman.h>

#include <cstring>

ReportWriter::ReportWriter(Sink* sink, size_t block_target)
    : sink_(sink), block_target_(block_target) {}

ReportWriter::~ReportWriter() {
  // Unmapping leaves pages a pipe still holds intact, unlike free(3),
  // which may write into them.
  if (block_owned_) munmap(const_cast<char*>(block_), block_size_);
}

bool ReportWriter::BuildBlock(std::string_view line, std::string* err) {
  line_ = line;
  copies_per_block_ = line.size() >= block_target_
                          ? 1
                          : (block_target_ + line.size() - 1) / line.size();
  block_size_ = copies_per_block_ * line.size();
  if (copies_per_block_ == 1) {
    block_ = line.data();
    return true;
  }
  void* pages = mmap(nullptr, block_size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    *err = "out of memory building the output block";
    return false;
  }
  // Fill by doubling: each memcpy copies all the whole copies made so far.
  auto* block = static_cast<char*>(pages);
  std::memcpy(block, line.data(), line.size());
  size_t filled = line.size();
  while (filled < block_size_) {
    size_t step = filled < block_size_ - filled ? filled : block_size_ - filled;
    std::memcpy(block + filled, block, step);
    filled += step;
  }
  // The block must never change once built; make the promise checkable.
  mprotect(pages, block_size_, PROT_READ);
  block_ = block;
  block_owned_ = true;
  return true;
}

bool ReportWriter::Flush(std::string* err) {
  if (failed_) return false;
  const size_t line_size = line_.size();
  while (pending_ > 0) {
    // Write from the current position in the line up to the end of the
    // block or of the queued copies, whichever comes first.
    size_t limit = pending_ >= copies_per_block_
                       ? block_size_
                       : static_cast<size_t>(pending_) * line_size;
    size_t written = 0;
    if (!sink_->Write(block_ + offset_, limit - offset_, block_owned_, &written,
                      err)) {
      failed_ = true;
      return false;
    }
    offset_ += written;
    pending_ -= offset_ / line_size;
    offset_ %= line_size;
  }
  return true;
}
