#ifndef FOURTH_SINK_H_
#define FOURTH_SINK_H_

#include <cstddef>
#include <string>

// Where output goes.
class Sink {
 public:
  virtual ~Sink() = default;

  // Writes a prefix of [data, data + size), size > 0, of at least one byte and
  // stores its length in *written. Returns false and fills *err (the system's
  // reason) if writing fails. `stable` promises that the bytes stay valid and
  // unchanged until the process exits, which lets a pipe take them by
  // reference instead of by copy.
  virtual bool Write(const char* data, size_t size, bool stable,
                     size_t* written, std::string* err) = 0;
};

// Writes to a file descriptor, retrying on EINTR and waiting with poll(2)
// when the descriptor is non-blocking and full. Into a pipe, stable bytes go
// by vmsplice(2), which hands the kernel the pages instead of copying them;
// everything else, and everything after vmsplice is refused, by write(2).
class FdSink : public Sink {
 public:
  explicit FdSink(int fd);

  bool Write(const char* data, size_t size, bool stable, size_t* written,
             std::string* err) override;

 private:
  // Moves at least one byte by vmsplice; false with errno set on failure.
  bool Splice(const char* data, size_t size, size_t* written);

  int fd_;
  // Bytes per vmsplice call, a quarter of the pipe's capacity, so the
  // reader can drain one part while the next is handed over; 0 when the
  // descriptor is not a pipe or vmsplice has been refused.
  size_t splice_size_ = 0;
};

#endif  // FOURTH_SINK_H_
