// SPDX-License-Identifier: MIT
#include "decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One expected outcome of reading the number at the start of text. The value is checked only for
// kNumber, but stop is checked for every result, as a byte offset from the start of text.
struct Row {
  std::string text;
  DecimalInt32::Result result;
  int32_t value;  // For kNumber.
  size_t stop;    // Where the cursor ends.
};

// Each text ends in a byte that is not a digit, or holds a bad byte early, so every row is decided
// without end of input. Overflow rows stop on the digit that would overflow: in "2147483648 " the
// nine digits 214748364 fit, and the tenth would make one past the largest int32_t, so stop is 9.
// The minimum is written -2147483647 - 1 so the expression stays an int.
const Row kRows[] = {
    {"0 ", DecimalInt32::kNumber, 0, 1},
    {"7\n", DecimalInt32::kNumber, 7, 1},
    {"+12x", DecimalInt32::kNumber, 12, 3},
    {"-0\n", DecimalInt32::kNumber, 0, 2},
    {"000000000000000000000000000042 ", DecimalInt32::kNumber, 42, 30},
    {"2147483647 ", DecimalInt32::kNumber, 2147483647, 10},
    {"-2147483648 ", DecimalInt32::kNumber, -2147483647 - 1, 11},
    {"-0002147483648 ", DecimalInt32::kNumber, -2147483647 - 1, 14},
    // Overflow is caught at the digit that would cause it.
    {"2147483648 ", DecimalInt32::kOutOfRange, 0, 9},
    {"-2147483649 ", DecimalInt32::kOutOfRange, 0, 10},
    {"21474836470 ", DecimalInt32::kOutOfRange, 0, 10},
    {"99999999999 ", DecimalInt32::kOutOfRange, 0, 9},
    {"4294967296 ", DecimalInt32::kOutOfRange, 0, 9},
    // No digit where the first must be.
    {"x", DecimalInt32::kNotANumber, 0, 0},
    {" 1", DecimalInt32::kNotANumber, 0, 0},
    {"+\n", DecimalInt32::kNotANumber, 0, 1},
    {"--1", DecimalInt32::kNotANumber, 0, 1},
    {"-+1", DecimalInt32::kNotANumber, 0, 1},
};

// The number read from `text` cut into two pieces at `cut`, with the end of
// input after it where `ends` says.
DecimalInt32::Result ReadInTwo(const std::string& text, size_t cut, bool ends,
                               DecimalInt32* number, size_t* stop) {
  const char* const begin = text.data();
  const char* p = begin;
  // Consume advances p as it reads and keeps its progress in number, so the second call carries on
  // where this one stopped.
  DecimalInt32::Result result = number->Consume(&p, begin + cut);
  // Any result other than kMore is final, so the second piece is not offered.
  if (result == DecimalInt32::kMore) {
    result = number->Consume(&p, begin + text.size());
    // Finish runs only when the caller says input ends here; the table rows never set ends.
    if (result == DecimalInt32::kMore && ends) result = number->Finish();
  }
  *stop = static_cast<size_t>(p - begin);
  return result;
}

TEST(DecimalInt32, ReadsTheSameWholeOrInPiecesCutAnywhere) {
  for (const Row& row : kRows) {
    // cut runs from 0, an empty first piece, to size, an empty second piece, so every split is
    // tried.
    for (size_t cut = 0; cut <= row.text.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(row.text) + " cut at " +
                   std::to_string(cut));
      // A fresh reader for each cut, since its state carries over between Consume calls.
      DecimalInt32 number;
      size_t stop = 0;
      EXPECT_EQ(ReadInTwo(row.text, cut, false, &number, &stop), row.result);
      EXPECT_EQ(stop, row.stop);
      if (row.result == DecimalInt32::kNumber) {
        EXPECT_EQ(number.value(), row.value);
      }
    }
  }
}

TEST(DecimalInt32, ParseReadsAWholeNumberAsConsumeDoes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    const char* p = row.text.data();
    int32_t value = 0;
    EXPECT_EQ(
        DecimalInt32::Parse(&p, row.text.data() + row.text.size(), &value),
        row.result);
    EXPECT_EQ(static_cast<size_t>(p - row.text.data()), row.stop);
    if (row.result == DecimalInt32::kNumber) {
      EXPECT_EQ(value, row.value);
    }
    // Cut short anywhere inside a sound number, it asks for more.
    if (row.result != DecimalInt32::kNumber) continue;
    // Only cuts before stop are tried. From stop on, the byte that ends the number is in view and
    // Parse can answer; for "+12x", cuts 0, 1 and 2 give kMore.
    for (size_t cut = 0; cut < row.stop; ++cut) {
      const char* q = row.text.data();
      EXPECT_EQ(DecimalInt32::Parse(&q, row.text.data() + cut, &value),
                DecimalInt32::kMore)
          << "cut at " << cut;
    }
  }
}

TEST(DecimalInt32, TheEndOfInputEndsANumber) {
  struct End {
    std::string text;
    DecimalInt32::Result result;
    int32_t value;
  };
  const End kEnds[] = {
      {"15", DecimalInt32::kNumber, 15},
      {"-2147483648", DecimalInt32::kNumber, -2147483647 - 1},
      {"-", DecimalInt32::kNotANumber, 0},
      {"+", DecimalInt32::kNotANumber, 0},
  };
  for (const End& end : kEnds) {
    SCOPED_TRACE(end.text);
    DecimalInt32 number;
    const char* p = end.text.data();
    // None of these texts has a byte after the number, so Consume cannot decide. Finish then
    // decides, and a lone sign is no number.
    DecimalInt32::Result result =
        number.Consume(&p, end.text.data() + end.text.size());
    ASSERT_EQ(result, DecimalInt32::kMore);
    EXPECT_EQ(number.Finish(), end.result);
    if (end.result == DecimalInt32::kNumber) {
      EXPECT_EQ(number.value(), end.value);
    }
  }
}

}  // namespace
