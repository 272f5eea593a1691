#include "reader.h"

#include <cstring>
#include <new>
#include <utility>

#include "ascii.h"
#include "newline_scan.h"

namespace {

// How much of an unparsable token a message shows.
constexpr size_t kFoundLimit = 32;

void AppendEscaped(char c, std::string* out) {
  auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7f && c != '\\') {
    out->push_back(c);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  out->append("\\x");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xf]);
}

}  // namespace

Reader::Reader(Source* source, std::function<bool(std::string*)> before_wait)
    : source_(source), before_wait_(std::move(before_wait)) {}

bool Reader::Fill(std::string* err) {
  if (pos_ != end_ || ended_) return true;
  if (before_wait_ && !before_wait_(err)) return false;
  const char* data = nullptr;
  size_t size = 0;
  if (!source_->Next(&data, &size, err)) return false;
  pos_ = data;
  end_ = data + size;
  if (size == 0) ended_ = true;
  return true;
}

bool Reader::ReadInt(ParsedInt* out, std::string* err) {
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

  // The bytes of the number so far, kept only for a message.
  std::string token;
  bool negative = false;
  if (*pos_ == '+' || *pos_ == '-') {
    negative = *pos_ == '-';
    token.push_back(*pos_++);
  }
  // The magnitude may reach 2^31 only for a negative number.
  const uint32_t limit = negative ? 0x80000000u : 0x7fffffffu;
  uint32_t magnitude = 0;
  size_t digits = 0;
  bool overflow = false;
  for (;;) {
    if (!Fill(err)) return false;
    if (pos_ == end_) break;
    char c = *pos_;
    if (!IsDigit(c)) break;
    auto digit = static_cast<uint32_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + digit;
    ++digits;
    if (token.size() < kFoundLimit) token.push_back(c);
    ++pos_;
  }

  if (digits > 0 && !overflow) {
    out->kind = ParsedInt::kNumber;
    out->value = negative ? static_cast<int32_t>(0u - magnitude)
                          : static_cast<int32_t>(magnitude);
    return true;
  }

  // The read has failed: gather the rest of the token for the message. The
  // run stops here, so consuming it does no harm.
  out->kind = overflow ? ParsedInt::kOutOfRange : ParsedInt::kNotANumber;
  out->found.clear();
  for (char c : token) AppendEscaped(c, &out->found);
  size_t shown = token.size();
  for (;;) {
    if (!Fill(err)) return false;
    if (pos_ == end_ || IsSpace(*pos_)) break;
    if (shown == kFoundLimit) {
      out->found.append("...");
      break;
    }
    AppendEscaped(*pos_++, &out->found);
    ++shown;
  }
  return true;
}

bool Reader::SkipLines(uint64_t count, uint64_t* consumed, std::string* err) {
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

bool Reader::ReadLine(std::string* text, bool* found, std::string* err) {
  text->clear();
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
      try {
        text->append(pos_, cut_at_nul ? nul : stop);
      } catch (const std::bad_alloc&) {
        *err = "out of memory keeping the reported line";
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
