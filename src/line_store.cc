// SPDX-License-Identifier: MIT
#include "line_store.h"

#include <utility>

uint64_t LineStore::EntriesBeforeReported() const {
  // Not yet reported means size_ <= 3, so this cannot wrap: size 1 gives 2.
  return HasReported() ? UINT64_MAX : kReportedIndex - size_;
}

bool LineStore::AddReported(GrowableBuffer text, Error* err) {
  // Fails before anything changes, so the store stays as it was.
  if (!text.Append("\n", 1)) {
    err->Set(Error::Kind::kSystem) << "out of memory keeping the reported line";
    return false;
  }
  report_line_ = std::move(text);
  ++size_;
  return true;
}
