// fourth: reads cases from standard input and, for each, writes the fourth
// line stored since the run began, line count + 1 times.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "case_driver.h"
#include "confinement.h"
#include "line_store.h"
#include "reader.h"
#include "report_writer.h"
#include "sink.h"
#include "source.h"

namespace {
constexpr size_t kInputChunk = size_t{1} << 18;
}  // namespace

// The run-wide line store.
LineStore v;

int main() {
  ConfineProcess();
  FdSink sink(STDOUT_FILENO);
  ReportWriter writer(&sink);
  FdSource source(STDIN_FILENO, kInputChunk);
  Reader reader(&source,
                [&writer](std::string* err) { return writer.Flush(err); });
  std::string err;
  ExitStatus status = RunCases(&reader, &v, &writer, &err);
  if (status != kExitOk) std::fprintf(stderr, "fourth: %s\n", err.c_str());
  return status;
}
