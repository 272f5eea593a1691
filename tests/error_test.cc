// SPDX-License-Identifier: MIT
#include "error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Message, WritesTextAndIntegersOfEveryKind) {
  Message message;
  // The int64 minimum is written as -9223372036854775807 - 1 because the positive literal
  // 9223372036854775808 fits no signed type.
  message << "line " << uint64_t{18446744073709551615u} << ", " << int32_t{0}
          << ", " << int64_t{-9223372036854775807 - 1} << ", " << 'c' << ", "
          << -2147483648;
  EXPECT_EQ(message.view(),
            "line 18446744073709551615, 0, -9223372036854775808, c, "
            "-2147483648");
  message.Clear();
  EXPECT_TRUE(message.empty());
}

TEST(Message, CutsTextPastItsCapacity) {
  Message message;
  const std::string long_text(Message::kCapacity - 3, 'x');
  // With kCapacity - 3 bytes already written, only three bytes remain, so 123456 is cut to "123".
  message << long_text << 123456;
  EXPECT_EQ(message.view(), long_text + "123");
  // Once full, the message takes nothing more, so its size stays at kCapacity.
  message << "more";
  EXPECT_EQ(message.view().size(), Message::kCapacity);
}

TEST(Error, KindDecidesTheExitStatus) {
  Error error;
  error.Set(Error::Kind::kBadInput) << "bad";
  EXPECT_EQ(ExitStatusFor(error), kExitBadInput);
  // Calling Set again replaces the earlier text "bad" as well as the kind.
  error.Set(Error::Kind::kSystem) << "failed";
  EXPECT_EQ(error.message.view(), "failed");
  EXPECT_EQ(ExitStatusFor(error), kExitSystemFailure);
}

}  // namespace
