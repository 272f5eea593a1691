// SPDX-License-Identifier: MIT
#ifndef FOURTH_TESTS_PROCESS_H_
#define FOURTH_TESTS_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// How a run of the built program ended and what it wrote.
struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // Exit status, or -1 if a signal ended the process.
  int signal = 0;   // The signal that ended it, if any.
};

enum class StdinKind {
  kFile,  // A regular file holding the input.
  kPipe,  // A pipe that a thread of the caller writes the input into.
};

// True when the program is built for another machine and runs under an
// emulator (qemu-user, in a cross build): its process is then the
// emulator's, whose own memory and address space a test may see.
bool RunsUnderEmulator();

// Runs the program at FOURTH_BINARY with `args` after its name, `input` on
// standard input and standard output and error captured in memory files.
ProcessResult RunFourth(const std::string& input,
                        StdinKind stdin_kind = StdinKind::kFile,
                        const std::vector<std::string>& args = {});

// The pieces RunFourth is made of, for tests that wire the program to
// unusual descriptors or limits.

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Both ends of a new pipe or socket pair, close-on-exec so that no child
// inherits an end it was not handed.
struct FdPair {
  UniqueFd read_end;
  UniqueFd write_end;
};
FdPair MakePipe();
FdPair MakeSocketPair();  // Both ends read and write; named for their use.

// A memory file holding `data`, positioned at its start.
UniqueFd MemoryFileHolding(std::string_view data);
// Everything in the file or memory file `fd`, from its start.
std::string ReadFileFromStart(int fd);
// Everything that arrives on `fd` until end of file or an error.
std::string ReadToEnd(int fd);
void SetNonBlocking(int fd);

// Writes `data` whole into `fd`, waiting with poll(2) when `fd` is
// non-blocking and full. Returns false if the reader went away.
bool WriteAll(int fd, std::string_view data);

// How the program starts: descriptors for its standard input, output and
// error (-1 leaves that one closed) and what it inherits besides.
struct ChildSetup {
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Otherwise SIGPIPE is at its default action, whatever this process does.
  bool ignore_sigpipe = false;
  std::optional<rlim_t> address_space_limit;  // RLIMIT_AS, in bytes.
  std::optional<rlim_t> data_limit;           // RLIMIT_DATA, in bytes.
  std::optional<rlim_t> stack_limit;          // RLIMIT_STACK, in bytes.
  // Lays the program out at the same addresses in every run (personality(2)
  // ADDR_NO_RANDOMIZE): the kernel otherwise starts the stack a random few
  // KiB down, which a stack limit counts.
  bool same_addresses_every_run = false;
  std::vector<std::string> args;
  // NAME=value settings added to the environment the caller runs in.
  std::vector<std::string> env;
  // Runs in the child last before exec, once the above is in place: for what
  // a test must change in the child's own process that exec keeps, such as a
  // seccomp filter. The child is a copy of a process that may run other
  // threads, so this may make async-signal-safe calls only (no allocation).
  // Under an emulator, what it changes applies to the emulator too.
  std::function<bool()> before_exec;
};

// Starts FOURTH_BINARY as `setup` says, under the emulator if there is one,
// and returns once the child has run it (or failed to); the caller keeps its
// descriptors. A child that cannot take the limits or layout asked for, or
// whose before_exec returns false, exits with status 126; one that cannot
// run the program, with 127.
// The caller's process ignores SIGPIPE from then on, so that a child that
// stops reading shows up as a failed write rather than killing the test.
pid_t StartFourth(const ChildSetup& setup);

// Waits for the child `pid` and fills status and signal.
void WaitForChild(pid_t pid, ProcessResult* result);

// The peak resident set size, in KiB, of the program the running process
// `pid` runs now, or -1 once it has exited. Unlike the ru_maxrss of wait4(2),
// this leaves out the copy of the caller that the child was before exec.
long PeakRssKib(pid_t pid);

// Writes the pieces `next_piece` returns into `fd` on a thread of its own
// until a piece is empty or the reader goes away, then closes `fd`. Each
// piece must stay valid until the next call.
class InputFeeder {
 public:
  InputFeeder(UniqueFd fd, std::function<std::string_view()> next_piece);
  ~InputFeeder() { Join(); }
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;

  // Waits for the thread; true if every piece was written whole.
  bool Join();

 private:
  // Declared first, so that it is set before the thread that writes it
  // starts.
  bool finished_ = false;
  std::thread thread_;
};

// Hands out `data` once, for an InputFeeder.
std::function<std::string_view()> OnePiece(std::string data);

#endif  // FOURTH_TESTS_PROCESS_H_
