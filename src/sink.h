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
  // reason) if writing fails.
  virtual bool Write(const char* data, size_t size, size_t* written,
                     std::string* err) = 0;
};

// Writes to a file descriptor with write(2), retrying on EINTR and waiting
// with poll(2) when the descriptor is non-blocking and full.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}

  bool Write(const char* data, size_t size, size_t* written,
             std::string* err) override;

 private:
  int fd_;
};

#endif  // FOURTH_SINK_H_
