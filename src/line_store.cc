#include "line_store.h"

#include <new>
#include <utility>

uint64_t LineStore::EntriesBeforeReported() const {
  return HasReported() ? UINT64_MAX : kReportedIndex - size_;
}

bool LineStore::AddReported(std::string text, Error* err) {
  try {
    text.push_back('\n');
  } catch (const std::bad_alloc&) {
    err->Set(Error::Kind::kSystem) << "out of memory keeping the reported line";
    return false;
  }
  report_line_ = std::move(text);
  ++size_;
  return true;
}
