// SPDX-License-Identifier: MIT
#include "model.h"

#include <cstdint>
#include <vector>

namespace {

class Model {
 public:
  explicit Model(std::string_view in) : in_(in) {}

  // Every failure returns status 1 with consumed 0; success reports pos_, just past the last byte
  // a case read.
  ModelResult Run() {
    int64_t cases = 0;
    switch (ReadInt(&cases)) {
      // Empty or all-whitespace input counts as zero cases and succeeds with no output.
      case kEnd:
        return {out_, 0, pos_};
      case kBad:
        return {out_, 1, 0};
      case kOk:
        break;
    }
    if (cases < 0) return {out_, 1, 0};
    for (int64_t c = 0; c < cases; ++c) {
      int64_t n = 0;
      if (ReadInt(&n) != kOk) return {out_, 1, 0};
      if (n > 0) {
        std::string line;
        ReadLine(&line);  // The rest of the count's line always counts.
        store_.push_back(line);
        for (int64_t i = 1; i < n; ++i) {
          if (!ReadLine(&line)) return {out_, 1, 0};
          store_.push_back(line);
        }
      }
      // Every case drops one further line, whatever its count; if the input has already ended,
      // that is not an error.
      std::string dropped;
      ReadLine(&dropped);
      if (n < 0) continue;
      // Stored lines build up across cases, so line four may come from an earlier case.
      if (store_.size() < 4) return {out_, 1, 0};
      // A count of n prints that line n + 1 times, so a count of 0 still prints it once.
      for (int64_t i = 0; i <= n; ++i) out_ += store_[3] + "\n";
    }
    return {out_, 0, pos_};
  }

 private:
  enum IntRead { kOk, kEnd, kBad };

  IntRead ReadInt(int64_t* value) {
    while (pos_ < in_.size() &&
           std::string_view(" \t\n\v\f\r").find(in_[pos_]) !=
               std::string_view::npos)
      ++pos_;
    if (pos_ == in_.size()) return kEnd;
    bool negative = false;
    if (in_[pos_] == '+' || in_[pos_] == '-') negative = in_[pos_++] == '-';
    int64_t magnitude = 0;
    size_t digits = 0;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
      magnitude = magnitude * 10 + (in_[pos_++] - '0');
      ++digits;
      // Checked after each digit, so the value cannot overflow. A magnitude of exactly 2^31 passes
      // here, so -2147483648 is accepted while +2147483648 fails below.
      if (magnitude > (int64_t{1} << 31)) return kBad;
    }
    if (digits == 0) return kBad;
    *value = negative ? -magnitude : magnitude;
    if (*value > INT32_MAX) return kBad;
    return kOk;
  }

  // Reads up to the next newline; false if the input has already ended.
  bool ReadLine(std::string* line) {
    if (pos_ == in_.size()) return false;
    size_t newline = in_.find('\n', pos_);
    size_t stop = newline == std::string_view::npos ? in_.size() : newline;
    std::string_view text = in_.substr(pos_, stop - pos_);
    *line = std::string(text.substr(0, text.find('\0')));
    pos_ = newline == std::string_view::npos ? in_.size() : newline + 1;
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<std::string> store_;
  std::string out_;
};

}  // namespace

ModelResult RunModel(std::string_view input) { return Model(input).Run(); }
