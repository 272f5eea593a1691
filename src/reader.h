// SPDX-License-Identifier: MIT
#ifndef FOURTH_READER_H_
#define FOURTH_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "error.h"
#include "growable_buffer.h"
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
  // For kNotANumber and kOutOfRange: the offending token up to the next white
  // space, as much of it as had arrived when the number was found bad, with
  // unprintable bytes escaped and "..." after the first kQuoteLimit bytes.
  // An out-of-range number is shown without its leading zeros.
  Message found;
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
  // The most bytes of a bad token a message shows.
  static constexpr size_t kQuoteLimit = 32;

  // `before_wait` runs before every fetch from `source` that might wait; it
  // may fail, which fails the reading method.
  Reader(Source* source, std::function<bool(Error*)> before_wait);

  // Which numbers the caller takes: with kNotNegative, one below zero is
  // bad too.
  enum class Accepts { kAny, kNotNegative };

  // Skips blank, \t, \n, \v, \f and \r, then reads an optionally signed
  // decimal integer. The first byte that cannot continue it is left unread.
  // Once the number is known to be bad, never waits for more input: with
  // kNotNegative, a '-' and a digit other than 0 make it so, and it is then
  // read only as far as input has arrived, a kNumber of the digits read.
  bool ReadInt(Accepts accepts, ParsedInt* out, Error* err);

  // Consumes up to `count` lines; a line is everything up to and including
  // the next newline, or a non-empty tail that the end of input cuts short.
  // Sets *consumed to the number of lines consumed, fewer than `count` only
  // when the input ended.
  bool SkipLines(uint64_t count, uint64_t* consumed, Error* err);

  // Consumes one line as SkipLines does and appends to *text its bytes
  // before the newline and before the first NUL byte, if any. Sets *found
  // to false, appending nothing, when the input had already ended. Fails
  // with an "out of memory" *err if *text cannot grow.
  bool ReadLine(GrowableBuffer* text, bool* found, Error* err);

  // The number, counted from 1, of the input line the read position is on.
  uint64_t line_number() const { return newlines_ + 1; }

  // The number of the input's last line, 0 for an empty input. Meaningful
  // once a read has run into the end of input.
  uint64_t last_line() const { return newlines_ + (ended_on_newline_ ? 0 : 1); }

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

  // Hands the bytes fetched but not consumed back to the source, for
  // whoever reads the input next. The reader must not be used after.
  void GiveBackUnread() { source_->GiveBack(static_cast<size_t>(end_ - pos_)); }

 private:
  // Makes sure unread bytes are at hand unless the input has ended; returns
  // false only on failure. After it, pos_ == end_ means the input has ended.
  bool Fill(Error* err);
  // Replaces the consumed piece with the next one from the source.
  bool Fetch(Error* err);
  // Appends to *found what else of a bad token has already arrived.
  void QuoteRest(size_t shown, Message* found);

  Source* source_;
  std::function<bool(Error*)> before_wait_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  bool ended_on_newline_ = true;  // Of the bytes consumed before this piece.
  uint64_t newlines_ = 0;
};

#endif  // FOURTH_READER_H_
