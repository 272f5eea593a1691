// SPDX-License-Identifier: MIT
// The bulk newline skip, for an implementation file to include inside its
// namespace and target region, after defining `Isa` with
//
//   static uint64_t Newlines64(const char* p);
//     The newlines among the 64 bytes at `p` as a mask whose bit i is set
//     when byte i is '\n'. Requires 64 readable bytes.
//
// Defines SkipNewlines, as newline_scan.h says. No include guard: each
// implementation compiles its own copy.

// Counts the newlines of 64 bytes at a time: on short lines, that beats
// looking for them one by one.
const char* SkipNewlines(const char* begin, const char* end, uint64_t count,
                         uint64_t* found) {
  uint64_t left = count;
  const char* p = begin;
  // Bytes that cannot hold the last newline, as fewer of them are left, go
  // by with no test for it.
  constexpr ptrdiff_t kStretch = 256;
  while (left > kStretch && end - p >= kStretch) {
    for (ptrdiff_t block = 0; block < kStretch; block += 64) {
      left -= static_cast<uint64_t>(
          __builtin_popcountll(Isa::Newlines64(p + block)));
    }
    p += kStretch;
  }
  while (end - p >= 64) {
    const uint64_t mask = Isa::Newlines64(p);
    const auto in_block = static_cast<uint64_t>(__builtin_popcountll(mask));
    if (in_block < left) {
      left -= in_block;
      p += 64;
      continue;
    }
    *found = count;
    return p + NthSetBit(mask, left) + 1;
  }
  for (; p != end; ++p) {
    if (*p == '\n' && --left == 0) {
      *found = count;
      return p + 1;
    }
  }
  *found = count - left;
  return end;
}
