// SPDX-License-Identifier: MIT
#ifndef FOURTH_SOURCE_H_
#define FOURTH_SOURCE_H_

#include <cstddef>

#include "error.h"
#include "page_buffer.h"

// Where input comes from: a sequence of pieces of bytes, read in order.
class Source {
 public:
  virtual ~Source() = default;

  // Fetches the next piece of input into *data and *size. A piece of size 0
  // means the input has ended. The piece stays valid until the next call.
  // Returns false and fills *err (the system's reason) if reading fails.
  virtual bool Next(const char** data, size_t* size, Error* err) = 0;

  // True if Next would return at once, with input, its end or a failure,
  // rather than wait for input still to come.
  virtual bool Ready() = 0;

  // Hands the last `unread` bytes of the latest piece back to whoever reads
  // the input next, where the input allows it; the source is done with.
  virtual void GiveBack(size_t /*unread*/) {}
};

// Reads a file descriptor with read(2) into one reusable buffer of
// `chunk_size` bytes. Retries on EINTR and waits with poll(2) when the
// descriptor is non-blocking and has nothing to give yet. Gives back unread
// bytes by moving the file offset, where the descriptor has one.
class FdSource : public Source {
 public:
  FdSource(int fd, size_t chunk_size);

  bool Next(const char** data, size_t* size, Error* err) override;
  bool Ready() override;
  void GiveBack(size_t unread) override;

 private:
  int fd_;
  size_t chunk_size_;
  PageBuffer buffer_;  // Allocated on first use.
};

#endif  // FOURTH_SOURCE_H_
