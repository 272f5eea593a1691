// SPDX-License-Identifier: MIT
#include "case_driver.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "case_lines.h"
#include "case_scanner.h"

namespace {

// Appends ", found '...'" and what makes it bad.
void AppendFound(const ParsedInt& parsed, Message* out) {
  *out << ", found '" << parsed.found.view() << "'";
  if (parsed.kind == ParsedInt::kOutOfRange)
    *out << ", which does not fit in 32 bits";
}

class CaseLoop {
 public:
  CaseLoop(Reader* reader, LineStore* store, ReportWriter* writer)
      : reader_(reader), store_(store), writer_(writer) {}

  bool Run(Error* err);

 private:
  bool RunCase(Error* err);
  bool StoreLines(uint64_t count, uint64_t* stored, Error* err);

  // Starts a bad-input message located on input line `line`, or at the end
  // of input, naming the case once cases have begun.
  Message& BadInputAt(uint64_t line, Error* err) const;
  Message& BadInputAtEnd(Error* err) const;
  void AppendCase(Message* out) const;

  // Ends a failed run once every earlier case's report lines are out. A
  // write failure while delivering them takes the place of bad input.
  bool Fail(Error* err);

  Reader* reader_;
  LineStore* store_;
  ReportWriter* writer_;
  int64_t case_count_ = 0;
  int64_t case_index_ = 0;  // Counted from 1 once cases begin.
};

bool CaseLoop::Run(Error* err) {
  ParsedInt count;
  if (!reader_->ReadInt(Reader::Accepts::kNotNegative, &count, err))
    return Fail(err);
  if (count.kind == ParsedInt::kNumber && count.value >= 0) {
    case_count_ = count.value;
  } else if (count.kind != ParsedInt::kEnd) {
    Message& message = BadInputAt(reader_->line_number(), err)
                       << "expected a case count from 0 to 2147483647";
    if (count.kind == ParsedInt::kNumber)
      message << ", found '" << count.value << "'";
    else
      AppendFound(count, &message);
    return Fail(err);
  }
  int64_t done = 0;
  while (done < case_count_) {
    if (store_->HasReported()) {
      // Fast-forward over the cases that lie whole in the buffered input.
      ScannedCases scanned = ScanCompleteCases(
          reader_->buffered(), static_cast<uint64_t>(case_count_ - done));
      reader_->Consume(scanned.bytes, scanned.newlines);
      store_->AddUnkept(scanned.stored_lines);
      writer_->Add(scanned.report_lines);
      done += static_cast<int64_t>(scanned.cases);
      if (done == case_count_) break;
    }
    case_index_ = done + 1;
    if (!RunCase(err)) return Fail(err);
    ++done;
  }
  if (!writer_->Flush(err)) return false;
  reader_->GiveBackUnread();
  return true;
}

bool CaseLoop::RunCase(Error* err) {
  ParsedInt parsed;
  if (!reader_->ReadInt(Reader::Accepts::kAny, &parsed, err)) return false;
  const uint64_t count_line = reader_->line_number();
  if (parsed.kind == ParsedInt::kEnd) {
    BadInputAtEnd(err) << "expected a line count";
    return false;
  }
  if (parsed.kind != ParsedInt::kNumber) {
    AppendFound(parsed,
                &(BadInputAt(count_line, err) << "expected a line count"));
    return false;
  }
  const CaseLines lines = LinesForCount(parsed.value);

  uint64_t stored = 0;
  if (lines.stored > 0) {
    // The rest of the count's line is the first stored line, even when the
    // input ends there. A case starts with no entries or with the reported
    // one stored, or the run would have ended, so it is never the reported
    // entry.
    uint64_t ignored = 0;
    if (!reader_->SkipLines(1, &ignored, err)) return false;
    store_->AddUnkept(1);
    if (!StoreLines(lines.stored - 1, &stored, err)) return false;
    ++stored;
  }
  uint64_t dropped = 0;
  if (!reader_->SkipLines(lines.read - lines.stored, &dropped, err))
    return false;

  if (stored < lines.stored) {
    BadInputAtEnd(err) << "the line count on line " << count_line
                       << " asks for " << lines.stored
                       << " lines to store, and the input ends after "
                       << stored;
    return false;
  }
  if (lines.reports == 0) return true;
  if (!store_->HasReported()) {
    Message& message = BadInputAt(count_line, err) << "a report is due but ";
    if (store_->size() == 0)
      message << "no lines are stored";
    else
      message << "only " << store_->size()
              << (store_->size() == 1 ? " line is" : " lines are") << " stored";
    message << "; the fourth line stored is the one reported";
    return false;
  }
  writer_->Add(lines.reports);
  return true;
}

bool CaseLoop::StoreLines(uint64_t count, uint64_t* stored, Error* err) {
  uint64_t done = 0;
  while (done < count) {
    if (store_->NextIsReported()) {
      GrowableBuffer text;
      bool found = false;
      if (!reader_->ReadLine(&text, &found, err)) return false;
      if (!found) break;
      if (!store_->AddReported(std::move(text), err)) return false;
      ++done;
      continue;
    }
    const uint64_t wanted =
        std::min(count - done, store_->EntriesBeforeReported());
    uint64_t skipped = 0;
    if (!reader_->SkipLines(wanted, &skipped, err)) return false;
    store_->AddUnkept(skipped);
    done += skipped;
    if (skipped < wanted) break;
  }
  *stored = done;
  return true;
}

Message& CaseLoop::BadInputAt(uint64_t line, Error* err) const {
  Message& message = err->Set(Error::Kind::kBadInput) << "line " << line;
  AppendCase(&message);
  return message << ": ";
}

Message& CaseLoop::BadInputAtEnd(Error* err) const {
  Message& message = err->Set(Error::Kind::kBadInput)
                     << "at the end of input, after line "
                     << reader_->last_line();
  AppendCase(&message);
  return message << ": ";
}

void CaseLoop::AppendCase(Message* out) const {
  if (case_index_ > 0)
    *out << ": case " << case_index_ << " of " << case_count_;
}

bool CaseLoop::Fail(Error* err) {
  Error flush_error;
  if (!writer_->Flush(&flush_error) && err->kind == Error::Kind::kBadInput)
    *err = flush_error;
  return false;
}

}  // namespace

bool RunCases(Reader* reader, LineStore* store, ReportWriter* writer,
              Error* err) {
  return CaseLoop(reader, store, writer).Run(err);
}
