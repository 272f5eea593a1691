// SPDX-License-Identifier: MIT
#ifndef FOURTH_ERROR_H_
#define FOURTH_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// A one-line message, built in place without touching the heap: a run that
// fails for want of memory must still be able to say so. Text past the
// capacity is cut off.
class Message {
 public:
  static constexpr size_t kCapacity = 320;

  Message& operator<<(std::string_view text);
  Message& operator<<(const char* text) {
    return *this << std::string_view(text);
  }
  Message& operator<<(char c) { return *this << std::string_view(&c, 1); }

  // Any integer, in decimal.
  template <typename Integer,
            typename = std::enable_if_t<std::is_integral_v<Integer> &&
                                        !std::is_same_v<Integer, char> &&
                                        !std::is_same_v<Integer, bool>>>
  Message& operator<<(Integer number) {
    if (number < 0) {
      *this << '-';
      return AppendUnsigned(0 - static_cast<uint64_t>(number));
    }
    return AppendUnsigned(static_cast<uint64_t>(number));
  }

  void Clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  // Valid until the message next changes.
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  Message& AppendUnsigned(uint64_t number);

  char text_[kCapacity];
  size_t size_ = 0;
};

// Why a run stops before its last case. The two kinds end a run with
// different exit statuses, chosen in one place: ExitStatusFor.
struct Error {
  enum class Kind {
    kBadInput,  // The input breaks the case format.
    kSystem,    // Reading, writing or memory failed.
  };
  Kind kind = Kind::kSystem;
  Message message;

  // Starts a message of `kind`, dropping any earlier text.
  Message& Set(Kind new_kind) {
    kind = new_kind;
    message.Clear();
    return message;
  }
};

enum ExitStatus {
  kExitOk = 0,
  kExitBadInput = 1,
  kExitSystemFailure = 2,
};

inline ExitStatus ExitStatusFor(const Error& error) {
  return error.kind == Error::Kind::kBadInput ? kExitBadInput
                                              : kExitSystemFailure;
}

#endif  // FOURTH_ERROR_H_
