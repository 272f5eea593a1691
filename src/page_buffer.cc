// SPDX-License-Identifier: MIT
#include "page_buffer.h"

#include <sys/mman.h>

PageBuffer::~PageBuffer() { Release(); }

void PageBuffer::Release() {
  // munmap needs the mapped length, which is why size_ is kept with data_.
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool PageBuffer::Allocate(size_t size) {
  Release();
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  // After a failure data_ is nullptr: Release already dropped any earlier mapping.
  if (pages == MAP_FAILED) return false;
  data_ = static_cast<char*>(pages);
  size_ = size;
  return true;
}
