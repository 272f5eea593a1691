// SPDX-License-Identifier: MIT
#include "growable_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The first mapping is at least 64 KiB, so a run of small appends does not remap each time.
constexpr size_t kFirstCapacity = size_t{64} << 10;

// mmap and mremap work in whole pages: with 4096-byte pages, 5000 becomes 8192.
size_t RoundUpToPages(size_t size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

GrowableBuffer::~GrowableBuffer() { Release(); }

// The moved-from buffer is left empty and owning no mapping, so its destructor unmaps nothing.
GrowableBuffer::GrowableBuffer(GrowableBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowableBuffer& GrowableBuffer::operator=(GrowableBuffer&& other) noexcept {
  if (this != &other) {
    // The self-move check keeps Release from unmapping the pages about to be taken over.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void GrowableBuffer::Release() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool GrowableBuffer::Append(const char* data, size_t size) {
  if (size > capacity_ - size_) {
    // Keeps size_ + size below half of SIZE_MAX, so the sum and its rounding to pages cannot wrap.
    if (size > SIZE_MAX / 2 - size_) return false;
    const size_t needed = RoundUpToPages(size_ + size);
    // Doubling costs address space only, as untouched pages take no memory;
    // where even that cannot be had, the exact size may still fit.
    for (size_t capacity :
         {std::max({needed, 2 * capacity_, kFirstCapacity}), needed}) {
      // mremap may move the pages but keeps their contents, which is why data_ is taken from its
      // result.
      void* grown = data_ == nullptr
                        ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
      if (grown != MAP_FAILED) {
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        break;
      }
    }
    // Where both sizes fail, capacity_ is unchanged and this returns false with the buffer as it
    // was.
    if (size > capacity_ - size_) return false;
  }
  // Skips the copy for size 0, where data_ or data may be null.
  if (size != 0) std::memcpy(data_ + size_, data, size);
  size_ += size;
  return true;
}
