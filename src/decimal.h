// SPDX-License-Identifier: MIT
#ifndef FOURTH_DECIMAL_H_
#define FOURTH_DECIMAL_H_

#include <cstdint>

// The one rule for reading a count: an optional '+' or '-', then decimal
// digits, the whole of it within 32 signed bits. Leading zeros are allowed
// and change nothing. Every reader of a count uses this, whether it sees the
// whole number at once or a piece at a time.
class DecimalInt32 {
 public:
  enum Result {
    kNumber,      // value() holds the number; the cursor is on the byte after
                  // its last digit, which is not a digit.
    kMore,        // The bytes ran out and the number may go on: call again with
                  // the next bytes, or Finish() at the end of input.
    kNotANumber,  // No digit where the first must be; the cursor is on the
                  // offending byte.
    kOutOfRange,  // The cursor is on the digit that would take the number out
                  // of range; nothing has overflowed.
  };

  // Consumes what belongs to the number from [*cursor, end), going on from
  // where an earlier call that returned kMore stopped, and advances *cursor
  // past it. Must not be called again once it has returned anything else.
  Result Consume(const char** cursor, const char* end) {
    const char* p = *cursor;
    if (!started_) {
      if (p == end) return kMore;
      started_ = true;
      if (*p == '+' || *p == '-') sign_ = *p++;
    }
    // The magnitude may reach 2^31 only for a negative number. A magnitude
    // below a tenth of that takes any digit; at the tenth, only a digit up
    // to the limit's last.
    constexpr uint32_t kTenth = 214748364;
    const char* const digits = p;
    uint32_t magnitude = magnitude_;
    Result result = kMore;
    for (; p != end; ++p) {
      const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(*p)) -
                         static_cast<uint32_t>('0');
      if (digit > 9) {
        result = has_digits_ || p != digits ? kNumber : kNotANumber;
        break;
      }
      if (magnitude >= kTenth &&
          (magnitude > kTenth || digit > (sign_ == '-' ? 8u : 7u))) {
        result = kOutOfRange;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    has_digits_ = has_digits_ || p != digits;
    *cursor = p;
    magnitude_ = magnitude;
    return result;
  }

  // The outcome when the input ends after a call that returned kMore.
  Result Finish() const { return has_digits_ ? kNumber : kNotANumber; }

  // The number read. Requires a result of kNumber.
  int32_t value() const {
    return sign_ == '-' ? static_cast<int32_t>(0u - magnitude_)
                        : static_cast<int32_t>(magnitude_);
  }

  // The sign consumed, or '\0' if there was none.
  char sign() const { return sign_; }

  // The value of the digits consumed, leading zeros aside.
  uint32_t magnitude() const { return magnitude_; }

  bool has_digits() const { return has_digits_; }

 private:
  bool started_ = false;
  bool has_digits_ = false;
  char sign_ = '\0';
  uint32_t magnitude_ = 0;
};

#endif  // FOURTH_DECIMAL_H_
