#ifndef FOURTH_TESTS_PROCESS_H_
#define FOURTH_TESTS_PROCESS_H_

#include <string>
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

// Runs the program at FOURTH_BINARY with `args` after its name, `input` on
// standard input and standard output and error captured in memory files.
ProcessResult RunFourth(const std::string& input,
                        StdinKind stdin_kind = StdinKind::kFile,
                        const std::vector<std::string>& args = {});

#endif  // FOURTH_TESTS_PROCESS_H_
