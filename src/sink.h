// SPDX-License-Identifier: MIT
#ifndef FOURTH_SINK_H_
#define FOURTH_SINK_H_

#include <cstddef>
#include <cstdint>

#include "error.h"

// Where output goes.
class Sink {
 public:
  virtual ~Sink() = default;

  // Announces that `bytes` bytes are about to be written from
  // [block, block + size), whole copies of a `unit`-byte piece, over and
  // over: each write starts at `block` or where a partial write of it
  // stopped, and after a whole number of units the output may as well go on
  // from `block` again. Comes before each batch of such writes, with the
  // same block every time; the bytes stay valid and unchanged for the sink's
  // life. A sink may prepare a faster way to repeat them where that pays
  // for so many bytes; doing nothing is always correct.
  virtual void WillRepeat(const char* /*block*/, size_t /*size*/,
                          size_t /*unit*/, uint64_t /*bytes*/) {}

  // Writes a prefix of [data, data + size), size > 0, of at least one byte and
  // stores its length in *written. Returns false and fills *err (the system's
  // reason) if writing fails.
  virtual bool Write(const char* data, size_t size, size_t* written,
                     Error* err) = 0;
};

// Writes to a file descriptor, retrying on EINTR and waiting with poll(2)
// when the descriptor is non-blocking and full. A packet socket that refuses
// a write as too long gets smaller writes, each of whole units where a unit
// fits.
//
// Into a pipe, a long enough run of repeats goes by tee(2) from a private
// pipe filled once with copies of the block: the kernel then shares the same
// pages over and over instead of copying the bytes each time. Each buffer of
// the private pipe holds whole units, so tee, which may stop after any
// buffer, always stops on a unit boundary. Anything else, and everything
// once tee has been refused, goes by write(2).
class FdSink : public Sink {
 public:
  // Output at least this long pays for growing the pipe and filling the
  // private copy; less goes faster by write(2) alone.
  static constexpr uint64_t kTeeWorthwhile = uint64_t{4} << 20;

  explicit FdSink(int fd);
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void WillRepeat(const char* block, size_t size, size_t unit,
                  uint64_t bytes) override;
  bool Write(const char* data, size_t size, size_t* written,
             Error* err) override;

  // Closes the descriptor, which is the last chance for a file system to
  // report a failed write. Returns false with *err if it does.
  bool Close(Error* err);

  // The pipe capacity to ask for, for standard output and the private copy,
  // on a system with pages of `page_size` bytes: room to hand over a whole
  // block at once, in whole pages, within the default limit an unprivileged
  // process may set.
  static int PipeCapacityFor(size_t page_size);

  // The most to tee at once from a private copy of `buffers` pipe buffers
  // of `piece` bytes each, or 0 if such a copy is not worth keeping.
  static size_t TeeStepFor(size_t buffers, size_t piece);

 private:
  void PrepareCopy(const char* block, size_t size, size_t unit);
  void CloseCopy();

  int fd_;
  bool is_pipe_ = false;
  bool copy_decided_ = false;
  const char* block_ = nullptr;
  size_t unit_ = 0;
  // The most a write may offer; lowered when a packet socket refuses more.
  size_t max_write_ = SIZE_MAX;
  // The private pipe, -1 when there is none, and the most to tee at once,
  // never 0 while there is one.
  int copy_read_ = -1;
  int copy_write_ = -1;
  size_t tee_step_ = 0;
};

#endif  // FOURTH_SINK_H_
