// SPDX-License-Identifier: MIT
#include "reader.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "ascii.h"
#include "decimal.h"
#include "newline_scan.h"

namespace {

void AppendEscaped(char c, Message* out) {
  auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7f && c != '\\') {
    *out << c;
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  *out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xf];
}

}  // namespace

Reader::Reader(Source* source, std::function<bool(Error*)> before_wait)
    : source_(source), before_wait_(std::move(before_wait)) {}

bool Reader::Fill(Error* err) {
  if (pos_ != end_ || ended_) return true;
  if (before_wait_ && !before_wait_(err)) return false;
  return Fetch(err);
}

bool Reader::Fetch(Error* err) {
  // The piece in hand, if any, is consumed whole and goes with this call:
  // note how it ended first.
  if (pos_ != nullptr) ended_on_newline_ = pos_[-1] == '\n';
  const char* data = nullptr;
  size_t size = 0;
  if (!source_->Next(&data, &size, err)) return false;
  pos_ = data;
  end_ = data + size;
  if (size == 0) ended_ = true;
  return true;
}

bool Reader::ReadInt(Accepts accepts, ParsedInt* out, Error* err) {
  // Skip white space, counting the newlines in it.
  for (;;) {
    if (!Fill(err)) return false;
    if (pos_ == end_) {
      out->kind = ParsedInt::kEnd;
      return true;
    }
    while (pos_ != end_ && IsSpace(*pos_)) {
      if (*pos_ == '\n') ++newlines_;
      ++pos_;
    }
    if (pos_ != end_) break;
  }

  DecimalInt32 number;
  DecimalInt32::Result result;
  while ((result = number.Consume(&pos_, end_)) == DecimalInt32::kMore) {
    // Below zero whatever digits follow: more input could change only how
    // the number is quoted.
    if (accepts == Accepts::kNotNegative && number.sign() == '-' &&
        number.magnitude() != 0 && !ended_ && !source_->Ready()) {
      result = DecimalInt32::kNumber;
      break;
    }
    if (!Fill(err)) return false;
    if (pos_ == end_) {
      result = number.Finish();
      break;
    }
  }
  if (result == DecimalInt32::kNumber) {
    out->kind = ParsedInt::kNumber;
    out->value = number.value();
    return true;
  }

  // The number is bad and the run stops here, so consuming the rest of the
  // token for the message does no harm.
  out->kind = result == DecimalInt32::kOutOfRange ? ParsedInt::kOutOfRange
                                                  : ParsedInt::kNotANumber;
  out->found.Clear();
  size_t shown = 0;
  if (number.sign() != '\0') {
    out->found << number.sign();
    ++shown;
  }
  if (result == DecimalInt32::kOutOfRange) {
    char digits[10];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, number.magnitude());
    out->found << std::string_view(digits, written.ptr - digits);
    shown += static_cast<size_t>(written.ptr - digits);
  }
  QuoteRest(shown, &out->found);
  return true;
}

void Reader::QuoteRest(size_t shown, Message* found) {
  for (;;) {
    if (pos_ == end_) {
      // Only what has already arrived: never wait to decorate a message. A
      // read that fails now only ends the quote; the bad token is what the
      // run reports.
      Error ignored;
      if (ended_ || !source_->Ready() || !Fetch(&ignored)) return;
      if (pos_ == end_) return;
    }
    if (IsSpace(*pos_)) return;
    if (shown == kQuoteLimit) {
      *found << "...";
      return;
    }
    AppendEscaped(*pos_++, found);
    ++shown;
  }
}

bool Reader::SkipLines(uint64_t count, uint64_t* consumed, Error* err) {
  uint64_t done = 0;
  bool inside_line = false;
  while (done < count) {
    if (!Fill(err)) return false;
    if (pos_ == end_) {
      if (inside_line) ++done;
      break;
    }
    uint64_t found = 0;
    const char* after = SkipNewlines(pos_, end_, count - done, &found);
    // Short of the count, `after` is the end of the piece: a line is left
    // open if the piece does not end with a newline.
    inside_line = after[-1] != '\n';
    pos_ = after;
    newlines_ += found;
    done += found;
  }
  *consumed = done;
  return true;
}

bool Reader::ReadLine(GrowableBuffer* text, bool* found, Error* err) {
  bool inside_line = false;
  bool cut_at_nul = false;
  for (;;) {
    if (!Fill(err)) return false;
    if (pos_ == end_) {
      *found = inside_line;
      return true;
    }
    inside_line = true;
    const char* newline =
        static_cast<const char*>(std::memchr(pos_, '\n', end_ - pos_));
    const char* stop = newline != nullptr ? newline : end_;
    if (!cut_at_nul) {
      const char* nul =
          static_cast<const char*>(std::memchr(pos_, '\0', stop - pos_));
      cut_at_nul = nul != nullptr;
      const char* kept_end = cut_at_nul ? nul : stop;
      if (!text->Append(pos_, static_cast<size_t>(kept_end - pos_))) {
        err->Set(Error::Kind::kSystem)
            << "out of memory keeping the reported line";
        return false;
      }
    }
    if (newline != nullptr) {
      pos_ = newline + 1;
      ++newlines_;
      *found = true;
      return true;
    }
    pos_ = end_;
  }
}
