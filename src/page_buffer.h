// SPDX-License-Identifier: MIT
#ifndef FOURTH_PAGE_BUFFER_H_
#define FOURTH_PAGE_BUFFER_H_

#include <cstddef>

// A buffer of whole pages of its own, mapped with every page present.
// Touching fresh pages one at a time costs a fault each, which in a short
// run can take longer than the work itself.
class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Maps `size` bytes, releasing any earlier mapping. Returns false if the
  // memory cannot be had.
  bool Allocate(size_t size);

  // The buffer, or nullptr before a successful Allocate.
  char* data() const { return data_; }

 private:
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
};

#endif  // FOURTH_PAGE_BUFFER_H_
