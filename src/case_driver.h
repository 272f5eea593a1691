// SPDX-License-Identifier: MIT
#ifndef FOURTH_CASE_DRIVER_H_
#define FOURTH_CASE_DRIVER_H_

#include "error.h"
#include "line_store.h"
#include "reader.h"
#include "report_writer.h"

// Runs the whole case loop: reads the case count and every case from
// `reader`, adds each case's stored lines to `store`, and queues its report
// lines on `writer`, flushing them before returning. A case's report lines
// are queued only once the case has been read whole and found sound.
//
// `writer` must also be flushed by `reader`'s before-wait hook, so report
// lines never wait behind a read. Returns true once every case is written,
// with the input bytes fetched past the last case given back to the reader's
// source. Otherwise returns false with *err saying why in one line; the
// writer has then written every case before the failing one, unless writing
// itself failed, which is then what *err reports.
bool RunCases(Reader* reader, LineStore* store, ReportWriter* writer,
              Error* err);

#endif  // FOURTH_CASE_DRIVER_H_
