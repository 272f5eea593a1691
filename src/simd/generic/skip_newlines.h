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
  // Then four blocks at a time with one test for it: a test for each block,
  // which the loads wait on, cost twice as much a block on long lines. The
  // block that holds it is found among the four.
  while (end - p >= kStretch) {
    uint64_t masks[kStretch / 64];
    uint64_t in_stretch = 0;
    for (ptrdiff_t block = 0; block < kStretch / 64; ++block) {
      masks[block] = Isa::Newlines64(p + 64 * block);
      in_stretch += static_cast<uint64_t>(__builtin_popcountll(masks[block]));
    }
    if (in_stretch >= left) {
      for (ptrdiff_t block = 0;; ++block) {
        const auto in_block =
            static_cast<uint64_t>(__builtin_popcountll(masks[block]));
        if (in_block >= left) {
          *found = count;
          return p + 64 * block + NthSetBit(masks[block], left) + 1;
        }
        left -= in_block;
      }
    }
    left -= in_stretch;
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
