#ifndef FOURTH_READER_H_
#define FOURTH_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "source.h"

// The outcome of reading one integer.
struct ParsedInt {
  enum Kind {
    kNumber,      // `value` holds the number.
    kEnd,         // Only white space was left before the end of input.
    kNotANumber,  // Something other than a number came first; see `found`.
    kOutOfRange,  // A number that does not fit in 32 signed bits; see `found`.
  };
  Kind kind = kEnd;
  int32_t value = 0;
  // For kNotANumber and kOutOfRange: the offending text, up to the next
  // white space and at most a few dozen bytes, with unprintable bytes escaped.
  std::string found;
};

// Scans input pieces from a Source: integers and lines share one read
// position, which may lie anywhere inside a piece; a number or a line may
// straddle pieces. Counts the newlines it consumes, so it always knows the
// number of the input line it stands on.
//
// Every reading method returns false and fills *err only when reading fails
// (or `before_wait` fails); running into the end of input is a normal outcome.
class Reader {
 public:
  // `before_wait` runs before every fetch from `source`, that is before any
  // read that might wait; it may fail, which fails the reading method.
  Reader(Source* source, std::function<bool(std::string*)> before_wait);

  // Skips blank, \t, \n, \v, \f and \r, then reads an optionally signed
  // decimal integer. The first byte that cannot continue it is left unread.
  bool ReadInt(ParsedInt* out, std::string* err);

  // Consumes up to `count` lines; a line is everything up to and including
  // the next newline, or a non-empty tail that the end of input cuts short.
  // Sets *consumed to the number of lines consumed, fewer than `count` only
  // when the input ended.
  bool SkipLines(uint64_t count, uint64_t* consumed, std::string* err);

  // Consumes one line as SkipLines does and sets *text to its bytes before
  // the newline and before the first NUL byte, if any. Sets *found to
  // false, and leaves *text empty, when the input had already ended.
  // Returns false with an "out of memory" *err if *text cannot grow.
  bool ReadLine(std::string* text, bool* found, std::string* err);

  // The number, counted from 1, of the input line the read position is on.
  uint64_t line_number() const { return newlines_ + 1; }

  // The unread bytes of the current piece, for a caller that scans them
  // itself. Valid until the next reading call.
  std::string_view buffered() const {
    return std::string_view(pos_, static_cast<size_t>(end_ - pos_));
  }

  // Consumes the first `size` bytes of buffered(), which hold `newlines`
  // newlines.
  void Consume(size_t size, uint64_t newlines) {
    pos_ += size;
    newlines_ += newlines;
  }

 private:
  // Makes sure unread bytes are at hand unless the input has ended; returns
  // false only on failure. After it, pos_ == end_ means the input has ended.
  bool Fill(std::string* err);

  Source* source_;
  std::function<bool(std::string*)> before_wait_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  uint64_t newlines_ = 0;
};

#endif  // FOURTH_READER_H_
