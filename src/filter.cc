// SPDX-License-Identifier: MIT
#include "filter.h"

#include "case_driver.h"
#include "reader.h"

bool RunFilter(Source* source, Sink* sink, LineStore* store, Error* err,
               size_t block_target) {
  ReportWriter writer(sink, store, block_target);
  // Report lines never wait behind a read: a program that drives the filter
  // case by case sees each case's lines before it sends the next.
  Reader reader(
      source, [&writer](Error* flush_err) { return writer.Flush(flush_err); });
  return RunCases(&reader, store, &writer, err);
}
