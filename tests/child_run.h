// SPDX-License-Identifier: MIT
#ifndef FOURTH_TESTS_CHILD_RUN_H_
#define FOURTH_TESTS_CHILD_RUN_H_

// The harness of the tests that wire the built program by hand: to closed
// or full streams, pipes and sockets of every kind, live clients and
// resource limits.

#include <sys/types.h>

#include <string>
#include <vector>

#include "process.h"

// A run wired by hand: each test sets up the child's descriptors, starts it
// with Start(), drives it, and collects the outcome with Finish(). Standard
// error goes to a memory file of the run's own unless the test points
// setup().stderr_fd elsewhere.
class ChildRun {
 public:
  ChildRun();
  // A test that stops early must not leave its child running.
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  ChildSetup& setup() { return setup_; }
  pid_t pid() const { return pid_; }

  // Starts the child, then closes the descriptors handed to it in `given`
  // so that only the child holds them.
  void Start(const std::vector<UniqueFd*>& given = {});

  // Waits up to `timeout_ms` for the child to exit, leaving it for Finish().
  bool ExitsWithin(int timeout_ms) const;

  // Waits for the child to end; the result holds how it ended and what it
  // wrote to the run's own standard error, but no output.
  ProcessResult Finish();

 private:
  UniqueFd err_ = MemoryFileHolding("");
  ChildSetup setup_;
  pid_t pid_ = -1;
};

// Reads from `fd` until `lines` newlines have come, or nothing comes for
// `timeout_ms`; returns what came, which may then be short.
std::string ReadLines(int fd, int lines, int timeout_ms);

#endif  // FOURTH_TESTS_CHILD_RUN_H_
