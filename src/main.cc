// SPDX-License-Identifier: MIT
// fourth: reads cases from standard input and, for each, writes the fourth
// line stored since the run began, line count + 1 times.

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "confinement.h"
#include "error.h"
#include "fd_io.h"
#include "filter.h"
#include "line_store.h"
#include "sink.h"
#include "source.h"

namespace {

constexpr size_t kInputChunk = size_t{1} << 18;

// The one place that speaks to the user: one line on standard error, waited
// for however standard error was left.
ExitStatus Report(const Error& error) {
  constexpr std::string_view kName = "fourth: ";
  char line[kName.size() + Message::kCapacity + 1];
  const std::string_view message = error.message.view();
  std::memcpy(line, kName.data(), kName.size());
  std::memcpy(line + kName.size(), message.data(), message.size());
  line[kName.size() + message.size()] = '\n';
  WriteAll(STDERR_FILENO, line, kName.size() + message.size() + 1);
  return ExitStatusFor(error);
}

}  // namespace

// The run-wide line store.
LineStore v;

int main() {
  ConfineProcess();
  FdSink sink(STDOUT_FILENO);
  FdSource source(STDIN_FILENO, kInputChunk);
  Error error;
  if (!RunFilter(&source, &sink, &v, &error) || !sink.Close(&error))
    return Report(error);
  return kExitOk;
}
