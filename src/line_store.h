// SPDX-License-Identifier: MIT
#ifndef FOURTH_LINE_STORE_H_
#define FOURTH_LINE_STORE_H_

#include <cstdint>
#include <string_view>

#include "error.h"
#include "growable_buffer.h"

// The run-wide store of lines, appended to and never cleared. Only the entry
// at position 3 (the fourth line stored) is ever reported, so the store counts
// every entry but keeps the text of that one alone: memory stays bounded by
// the reported line however much input passes through.
class LineStore {
 public:
  static constexpr uint64_t kReportedIndex = 3;

  // The number of entries stored so far.
  uint64_t size() const { return size_; }

  // True when the next entry added is the reported one, whose text is kept.
  bool NextIsReported() const { return size_ == kReportedIndex; }

  // How many entries can be added with AddUnkept before NextIsReported();
  // UINT64_MAX once the reported entry is stored.
  uint64_t EntriesBeforeReported() const;

  // Adds `count` entries whose text is not needed.
  // Requires count <= EntriesBeforeReported().
  void AddUnkept(uint64_t count) { size_ += count; }

  // Adds the reported entry, taking its text. Requires NextIsReported().
  // Returns false with an "out of memory" *err if its text cannot be kept.
  bool AddReported(GrowableBuffer text, Error* err);

  bool HasReported() const { return size_ > kReportedIndex; }

  // The report line: the reported entry followed by a newline. Requires
  // HasReported(). The view stays valid and unchanged for the store's life.
  std::string_view report_line() const { return report_line_.view(); }

 private:
  uint64_t size_ = 0;
  GrowableBuffer report_line_;
};

#endif  // FOURTH_LINE_STORE_H_
