// SPDX-License-Identifier: MIT
#ifndef FOURTH_GROWABLE_BUFFER_H_
#define FOURTH_GROWABLE_BUFFER_H_

#include <cstddef>
#include <string_view>

// Bytes in pages of their own that grow by remapping, never by copying, so a
// line as long as memory allows takes little more than its own size at its
// peak. Pages count as used only once written.
class GrowableBuffer {
 public:
  GrowableBuffer() = default;
  ~GrowableBuffer();
  GrowableBuffer(GrowableBuffer&& other) noexcept;
  GrowableBuffer& operator=(GrowableBuffer&& other) noexcept;
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;

  // Appends [data, data + size). Returns false, leaving the buffer as it
  // was, if the memory cannot be had.
  bool Append(const char* data, size_t size);

  void Clear() { size_ = 0; }

  // The bytes appended, valid until the next Append or until the buffer
  // goes.
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

#endif  // FOURTH_GROWABLE_BUFFER_H_
