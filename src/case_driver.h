#ifndef FOURTH_CASE_DRIVER_H_
#define FOURTH_CASE_DRIVER_H_

#include <cstdint>
#include <string>

#include "line_store.h"
#include "reader.h"
#include "report_writer.h"

// Exit statuses of a run.
enum ExitStatus {
  kExitOk = 0,
  kExitBadInput = 1,  // The input breaks the case format.
  kExitFailure = 2,   // Reading, writing or memory failed.
};

// Runs the whole case loop: reads the case count and every case from
// `reader`, adds each case's stored lines to `store`, and queues its report
// lines on `writer`, flushing them before returning. A case's report lines
// are queued only once the case has been read whole and found sound.
//
// `writer` must also be flushed by `reader`'s before-wait hook, so report
// lines never wait behind a read. Returns the exit status; for any status but
// kExitOk, *err holds a one-line message, and the writer has written every
// case before the failing one unless writing itself failed.
ExitStatus RunCases(Reader* reader, LineStore* store, ReportWriter* writer,
                    std::string* err);

#endif  // FOURTH_CASE_DRIVER_H_
