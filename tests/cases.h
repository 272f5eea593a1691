// SPDX-License-Identifier: MIT
#ifndef FOURTH_TESTS_CASES_H_
#define FOURTH_TESTS_CASES_H_

// Building blocks of test inputs and outputs that every test of the program
// reaches for.

#include <cstddef>
#include <string>
#include <string_view>

// Four stored lines ("", a, b, c); each report line is then "c\n". A prefix
// that lets the cases after it report.
inline const std::string kFourStored = "4\na\nb\nc\nd\n";
// What each case reports once kFourStored has run, until a case stores more.
inline const std::string kReportLine = "c\n";

// `text`, `times` times over.
inline std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Two cases whose reports are `copies` copies of `line` and its newline, in
// all (`copies` at least 6): the first stores "", a, b and `line` and reports
// it five times; the second stores empty lines and reports it the rest.
inline std::string LineReportedTimes(std::string_view line, int copies) {
  const int more = copies - 6;
  return "2\n4\na\nb\n" + std::string(line) + "\ndropped\n" +
         std::to_string(more) + std::string(more + 1, '\n');
}

#endif  // FOURTH_TESTS_CASES_H_
