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
    if (!started_) {
      if (*cursor == end) return kMore;
      started_ = true;
      sign_ = ConsumeSign(cursor);
    }
    const char* const digits = *cursor;
    Result result = ConsumeDigits(cursor, end, sign_, &magnitude_);
    has_digits_ = has_digits_ || *cursor != digits;
    if (result == kNumber && !has_digits_) result = kNotANumber;
    return result;
  }

  // Reads a number from [*cursor, end) in one call, exactly as Consume on a
  // fresh object would, and sets *value for kNumber. Keeps nothing between
  // calls, which makes it the cheaper of the two for a caller that has a
  // whole number in hand.
  static Result Parse(const char** cursor, const char* end, int32_t* value) {
    if (*cursor == end) return kMore;
    const char sign = ConsumeSign(cursor);
    const char* const digits = *cursor;
    uint32_t magnitude = 0;
    const Result result = ConsumeDigits(cursor, end, sign, &magnitude);
    if (result != kNumber) return result;
    if (*cursor == digits) return kNotANumber;
    *value = ValueOf(sign, magnitude);
    return kNumber;
  }

  // The outcome when the input ends after a call that returned kMore.
  Result Finish() const { return has_digits_ ? kNumber : kNotANumber; }

  // The number read. Requires a result of kNumber.
  int32_t value() const { return ValueOf(sign_, magnitude_); }

  // The sign consumed, or '\0' if there was none.
  char sign() const { return sign_; }

  // The value of the digits consumed, leading zeros aside.
  uint32_t magnitude() const { return magnitude_; }

 private:
  // Consumes a leading '+' or '-' at *cursor, which must be readable, and
  // returns it, or '\0' if there is none.
  static char ConsumeSign(const char** cursor) {
    const char c = **cursor;
    if (c != '+' && c != '-') return '\0';
    ++*cursor;
    return c;
  }

  // Consumes digits into *magnitude, the digits before them included in it,
  // and stops at the first byte that is not a digit (kNumber, whether or not
  // there were digits), at the digit that would take the number out of range
  // (kOutOfRange), or at `end` (kMore). The magnitude may reach 2^31 only
  // for a negative number: below a tenth of that, any digit fits; at the
  // tenth, only one up to the limit's last digit.
  static Result ConsumeDigits(const char** cursor, const char* end, char sign,
                              uint32_t* magnitude) {
    constexpr uint32_t kTenth = 214748364;
    const uint32_t last_digit = sign == '-' ? 8u : 7u;
    uint32_t value = *magnitude;
    Result result = kMore;
    const char* p = *cursor;
    for (; p != end; ++p) {
      const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(*p)) -
                         static_cast<uint32_t>('0');
      if (digit > 9) {
        result = kNumber;
        break;
      }
      if (value >= kTenth && (value > kTenth || digit > last_digit)) {
        result = kOutOfRange;
        break;
      }
      value = value * 10 + digit;
    }
    *cursor = p;
    *magnitude = value;
    return result;
  }

  static int32_t ValueOf(char sign, uint32_t magnitude) {
    return sign == '-' ? static_cast<int32_t>(0u - magnitude)
                       : static_cast<int32_t>(magnitude);
  }

  bool started_ = false;
  bool has_digits_ = false;
  char sign_ = '\0';
  uint32_t magnitude_ = 0;
};

#endif  // FOURTH_DECIMAL_H_
