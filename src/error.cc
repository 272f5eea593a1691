// SPDX-License-Identifier: MIT
#include "error.h"

#include <algorithm>
#include <cstring>

// Copies only what fits in the room left, so text past kCapacity is dropped; a full message takes
// nothing more.
Message& Message::operator<<(std::string_view text) {
  const size_t take = std::min(text.size(), kCapacity - size_);
  std::memcpy(text_ + size_, text.data(), take);
  size_ += take;
  return *this;
}

Message& Message::AppendUnsigned(uint64_t number) {
  char digits[20];
  size_t start = sizeof digits;
  // Fills the 20-byte array from its end, enough for 2^64 - 1; the do-while writes "0" for zero.
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return *this << std::string_view(digits + start, sizeof digits - start);
}
