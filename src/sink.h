#ifndef FOURTH_SINK_H_
#define FOURTH_SINK_H_

#include <cstddef>
#include <string>

// Where output goes.
class Sink {
 public:
  virtual ~Sink() = default;

  // Announces that [block, block + size), whole copies of a `unit`-byte
  // piece, will be written over and over: each write starts at `block` or
  // where a partial write of it stopped, and after a whole number of units
  // the output may as well go on from `block` again. The bytes must stay
  // valid and unchanged for the sink's life. A sink may prepare a faster way
  // to repeat them; doing nothing is always correct.
  virtual void RepeatBlock(const char* /*block*/, size_t /*size*/,
                           size_t /*unit*/) {}

  // Writes a prefix of [data, data + size), size > 0, of at least one byte and
  // stores its length in *written. Returns false and fills *err (the system's
  // reason) if writing fails.
  virtual bool Write(const char* data, size_t size, size_t* written,
                     std::string* err) = 0;
};

// Writes to a file descriptor, retrying on EINTR and waiting with poll(2)
// when the descriptor is non-blocking and full.
//
// Into a pipe, a repeated block goes by tee(2) from a private pipe filled
// once with copies of it: the kernel then shares the same pages over and
// over instead of copying the bytes each time. Each buffer of the private
// pipe holds whole units, so tee, which may stop after any buffer, always
// stops on a unit boundary. Anything else, and everything once tee has been
// refused, goes by write(2).
class FdSink : public Sink {
 public:
  explicit FdSink(int fd);
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void RepeatBlock(const char* block, size_t size, size_t unit) override;
  bool Write(const char* data, size_t size, size_t* written,
             std::string* err) override;

 private:
  void CloseCopy();

  int fd_;
  bool is_pipe_ = false;
  const char* block_ = nullptr;
  // The private pipe, -1 when there is none, and the most to tee at once.
  int copy_read_ = -1;
  int copy_write_ = -1;
  size_t tee_step_ = 0;
};

#endif  // FOURTH_SINK_H_
