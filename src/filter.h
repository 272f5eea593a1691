// SPDX-License-Identifier: MIT
#ifndef FOURTH_FILTER_H_
#define FOURTH_FILTER_H_

#include <cstddef>

#include "error.h"
#include "line_store.h"
#include "report_writer.h"
#include "sink.h"
#include "source.h"

// The whole filter, wired once for the program and its tests: reads the
// cases from `source`, adds their lines to `store`, and writes their report
// lines to `sink` in blocks of up to `block_target` bytes, flushing whatever
// is queued before every fetch from `source` that might wait.
//
// Returns true once every case is written, with the input fetched past the
// last case given back to `source`. Otherwise returns false with *err saying
// why in one line, once the cases before the failing one are written, unless
// writing itself failed. Closing the sink is the caller's: it may fail too.
bool RunFilter(Source* source, Sink* sink, LineStore* store, Error* err,
               size_t block_target = ReportWriter::kDefaultBlockTarget);

#endif  // FOURTH_FILTER_H_
