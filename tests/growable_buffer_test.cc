// SPDX-License-Identifier: MIT
#include "growable_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Appends in odd sizes across many growths, moves the buffer about, and
// checks every byte survives.
TEST(GrowableBuffer, KeepsEveryByteAcrossGrowthAndMoves) {
  GrowableBuffer buffer;
  std::string want;
  for (size_t size = 0; want.size() < (size_t{3} << 20); size += 4099) {
    const std::string piece(size, static_cast<char>('a' + size % 26));
    ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
    want += piece;
  }
  GrowableBuffer moved(std::move(buffer));
  // A moved-from buffer is empty and usable.
  EXPECT_TRUE(buffer.view().empty());  // NOLINT(bugprone-use-after-move)
  GrowableBuffer assigned;
  ASSERT_TRUE(assigned.Append("old", 3));
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.view() == want);
  assigned.Clear();
  ASSERT_TRUE(assigned.Append("new", 3));
  EXPECT_EQ(assigned.view(), "new");
}

TEST(GrowableBuffer, RefusesWhatNoAddressSpaceCouldHold) {
  GrowableBuffer buffer;
  ASSERT_TRUE(buffer.Append("kept", 4));
  EXPECT_FALSE(buffer.Append("x", SIZE_MAX - 2));
  EXPECT_EQ(buffer.view(), "kept");
}

}  // namespace
