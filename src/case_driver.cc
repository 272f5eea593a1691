#include "case_driver.h"

#include <algorithm>
#include <string>
#include <utility>

#include "case_scanner.h"

namespace {

std::string Describe(const ParsedInt& parsed) {
  switch (parsed.kind) {
    case ParsedInt::kEnd:
      return "end of input";
    case ParsedInt::kOutOfRange:
      return "'" + parsed.found + "', which does not fit in 32 bits";
    case ParsedInt::kNotANumber:
    case ParsedInt::kNumber:
      break;
  }
  return "'" + parsed.found + "'";
}

class CaseLoop {
 public:
  CaseLoop(Reader* reader, LineStore* store, ReportWriter* writer,
           std::string* err)
      : reader_(reader), store_(store), writer_(writer), err_(err) {}

  ExitStatus Run();

 private:
  ExitStatus RunCase();
  bool StoreRestOfCountLine();
  bool StoreLines(uint64_t count, uint64_t* stored);

  // Ends the run after the input broke the case format, once every earlier
  // case's report lines are out.
  ExitStatus BadInput(const std::string& message);
  // Ends the run after a read, write or memory failure described by *err_.
  ExitStatus Failure();
  ExitStatus Finish();

  // "line L: case I of N: ", locating a message.
  std::string Where(uint64_t line) const;

  Reader* reader_;
  LineStore* store_;
  ReportWriter* writer_;
  std::string* err_;
  int64_t case_count_ = 0;
  int64_t case_index_ = 0;  // Counted from 1 once cases begin.
};

ExitStatus CaseLoop::Run() {
  ParsedInt count;
  if (!reader_->ReadInt(&count, err_)) return Failure();
  if (count.kind == ParsedInt::kEnd) return Finish();
  if (count.kind != ParsedInt::kNumber || count.value < 0) {
    std::string found = count.kind == ParsedInt::kNumber
                            ? std::to_string(count.value)
                            : Describe(count);
    return BadInput("line " + std::to_string(reader_->line_number()) +
                    ": expected a case count from 0 to 2147483647, found " +
                    found);
  }
  case_count_ = count.value;
  int64_t done = 0;
  while (done < case_count_) {
    if (store_->HasReported()) {
      // Fast-forward over the cases that lie whole in the buffered input.
      ScannedCases scanned = ScanCompleteCases(
          reader_->buffered(), static_cast<uint64_t>(case_count_ - done));
      reader_->Consume(scanned.bytes, scanned.newlines);
      store_->AddUnkept(scanned.stored_lines);
      if (!writer_->Add(store_->report_line(), scanned.report_lines, err_))
        return Failure();
      done += static_cast<int64_t>(scanned.cases);
      if (done == case_count_) break;
    }
    case_index_ = done + 1;
    ExitStatus status = RunCase();
    if (status != kExitOk) return status;
    ++done;
  }
  return Finish();
}

ExitStatus CaseLoop::RunCase() {
  ParsedInt parsed;
  if (!reader_->ReadInt(&parsed, err_)) return Failure();
  const uint64_t count_line = reader_->line_number();
  if (parsed.kind != ParsedInt::kNumber)
    return BadInput(Where(count_line) + "expected a line count, found " +
                    Describe(parsed));
  const int64_t lines = parsed.value;

  // The case reads the rest of the count's line, which is its first stored
  // line when it stores any, then lines - 1 more, then the dropped line.
  uint64_t stored = 0;
  if (store_->HasReported()) {
    // No text is needed any more: skip all of it at once.
    const uint64_t to_read = lines > 0 ? static_cast<uint64_t>(lines) + 1 : 1;
    uint64_t read = 0;
    if (!reader_->SkipLines(to_read, &read, err_)) return Failure();
    if (lines > 0) {
      // The rest of the count's line counts even when the input ends there.
      stored =
          std::min(std::max<uint64_t>(read, 1), static_cast<uint64_t>(lines));
      store_->AddUnkept(stored);
    }
  } else {
    if (lines > 0) {
      if (!StoreRestOfCountLine() || !StoreLines(lines - 1, &stored))
        return Failure();
      ++stored;
    }
    uint64_t dropped = 0;
    if (!reader_->SkipLines(1, &dropped, err_)) return Failure();
  }
  if (lines > 0 && stored < static_cast<uint64_t>(lines))
    return BadInput(Where(reader_->line_number()) + "input ends after " +
                    std::to_string(stored) + " of the " +
                    std::to_string(lines) +
                    " lines that the line count on line " +
                    std::to_string(count_line) + " asks for");

  if (lines < 0) return kExitOk;
  if (!store_->HasReported())
    return BadInput(Where(count_line) + "a report is due but only " +
                    std::to_string(store_->size()) +
                    " lines are stored; the fourth line stored is the one "
                    "reported");
  if (!writer_->Add(store_->report_line(), static_cast<uint64_t>(lines) + 1,
                    err_))
    return Failure();
  return kExitOk;
}

bool CaseLoop::StoreRestOfCountLine() {
  // Every case that stores lines must end with four stored, or the run ends,
  // so a case starts with none stored or the reported one among them: the
  // rest of the count's line is never the reported entry. It counts as a
  // stored line even when the input ends there.
  uint64_t ignored = 0;
  if (!reader_->SkipLines(1, &ignored, err_)) return false;
  store_->AddUnkept(1);
  return true;
}

bool CaseLoop::StoreLines(uint64_t count, uint64_t* stored) {
  uint64_t done = 0;
  while (done < count) {
    if (store_->NextIsReported()) {
      std::string text;
      bool found = false;
      if (!reader_->ReadLine(&text, &found, err_)) return false;
      if (!found) break;
      if (!store_->AddReported(std::move(text), err_)) return false;
      ++done;
      continue;
    }
    const uint64_t wanted =
        std::min(count - done, store_->EntriesBeforeReported());
    uint64_t skipped = 0;
    if (!reader_->SkipLines(wanted, &skipped, err_)) return false;
    store_->AddUnkept(skipped);
    done += skipped;
    if (skipped < wanted) break;
  }
  *stored = done;
  return true;
}

ExitStatus CaseLoop::BadInput(const std::string& message) {
  if (!writer_->Flush(err_)) return kExitFailure;
  *err_ = message;
  return kExitBadInput;
}

ExitStatus CaseLoop::Failure() {
  // Deliver what earlier cases wrote; the first failure is the one reported.
  std::string ignored;
  writer_->Flush(&ignored);
  return kExitFailure;
}

ExitStatus CaseLoop::Finish() {
  return writer_->Flush(err_) ? kExitOk : kExitFailure;
}

std::string CaseLoop::Where(uint64_t line) const {
  return "line " + std::to_string(line) + ": case " +
         std::to_string(case_index_) + " of " + std::to_string(case_count_) +
         ": ";
}

}  // namespace

ExitStatus RunCases(Reader* reader, LineStore* store, ReportWriter* writer,
                    std::string* err) {
  return CaseLoop(reader, store, writer, err).Run();
}
