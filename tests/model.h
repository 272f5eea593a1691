// SPDX-License-Identifier: MIT
#ifndef FOURTH_TESTS_MODEL_H_
#define FOURTH_TESTS_MODEL_H_

#include <string>
#include <string_view>

// What a run should produce: standard output and the exit status, and on
// success how far into the input it read: the bytes it used, no more.
struct ModelResult {
  std::string out;
  int status = 0;
  size_t consumed = 0;
};

// A plain reading of the case format over a whole input held in memory,
// keeping every stored line: slow and obviously right, to check the
// streaming filter against.
ModelResult RunModel(std::string_view input);

#endif  // FOURTH_TESTS_MODEL_H_
