// SPDX-License-Identifier: MIT
// The streaming filter against the plain model, on random inputs both sound
// and broken, with random input piece sizes, write sizes and block sizes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cases.h"
#include "memory_io.h"
#include "model.h"
#include "simd/dispatch.h"

namespace {

class InputGenerator {
 public:
  explicit InputGenerator(uint32_t seed) : rng_(seed) {}

  // An input in the case format, with the odd corners the format allows:
  // text after a count, blank lines of every white space, CR LF ends, NUL
  // bytes, a missing final newline, counts with signs and leading zeros.
  std::string WellFormed() {
    int cases = Pick(0, 5);
    std::string in = Blanks() + Count(cases) + "\n";
    for (int c = 0; c < cases; ++c) {
      int n = Pick(-2, 7);
      in += Blanks() + Count(n);
      in += Pick(0, 3) == 0 ? Text() : "";
      in += LineEnd();
      for (int i = 0; i < n; ++i) in += Text() + LineEnd();
      if (n > 0) in += Text() + LineEnd();  // The dropped line.
    }
    if (!in.empty() && Pick(0, 4) == 0) in.pop_back();
    return in;
  }

  // Hundreds of tiny cases after four stored lines, the shape the
  // fast-forward takes whole, broken at one random place.
  std::string ManyTinyCases() {
    int cases = Pick(100, 400);
    std::string in = std::to_string(cases + 1) + "\n" + kFourStored;
    for (int c = 0; c < cases; ++c) {
      int n = Pick(0, 9) == 0 ? Pick(-20, 40) : Pick(-1, 3);
      in += Blanks() + Count(n) + (Pick(0, 5) == 0 ? Text() : "");
      in += LineEnd();
      for (int i = 0; i < n; ++i) in += Text() + LineEnd();
    }
    if (Pick(0, 1) == 0) {
      in.insert(in.begin() + Pick(0, static_cast<int>(in.size())), Byte());
    }
    return in;
  }

  // A sound prefix that stores four lines, then a line count at or just past
  // the edges of 32 bits, then a case that would report if the count were
  // read as a small number.
  std::string EdgeCount() {
    static const char* const kCounts[] = {
        "-2147483648",
        "-2147483649",
        "2147483647",
        "2147483648",
        "-0",
        "+0",
        "00000000000000000000000000000000000003",
        "4294967296",
        "4294967299",
        "99999999999",
        "-00000000002147483648",
        "+",
        "-",
        "--1",
        "0x1"};
    std::string in = "3\n" + kFourStored + Blanks();
    in += kCounts[Pick(0, sizeof kCounts / sizeof kCounts[0] - 1)];
    in += Pick(0, 1) == 0 ? "\n" : Text() + LineEnd();
    in += "2\nx\ny\nz\n";
    return in;
  }

  // A sound input cut short, or with bytes changed or inserted.
  std::string Broken() {
    std::string in = WellFormed();
    switch (Pick(0, 2)) {
      case 0:
        in.resize(Pick(0, static_cast<int>(in.size())));
        break;
      case 1:
        if (!in.empty()) in[Pick(0, static_cast<int>(in.size()) - 1)] = Byte();
        break;
      default:
        in.insert(in.begin() + Pick(0, static_cast<int>(in.size())), Byte());
        break;
    }
    return in;
  }

  int Pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng_);
  }

 private:
  std::string Blanks() {
    static const char* const kBlanks[] = {"",  "",       "",   "\n",
                                          " ", "\r\n\t", "\v", "\f \n"};
    return kBlanks[Pick(0, 7)];
  }
  // A count as written, with the odd sign or leading zeros.
  std::string Count(int n) {
    std::string sign = n < 0 ? "-" : Pick(0, 5) == 0 ? "+" : "";
    std::string zeros(Pick(0, 6) == 0 ? Pick(1, 12) : 0, '0');
    return sign + zeros + std::to_string(n < 0 ? -n : n);
  }
  std::string LineEnd() { return Pick(0, 6) == 0 ? "\r\n" : "\n"; }
  std::string Text() {
    std::string text;
    for (int len = Pick(0, 6); len > 0; --len) text += Byte();
    return text;
  }
  char Byte() {
    static const char kBytes[] = {'a',  'b',  ' ',  '7',  '-', '\0',
                                  '\r', '\t', '\v', '\f', '+', '0'};
    return kBytes[Pick(0, sizeof kBytes - 1)];
  }

  std::mt19937 rng_;
};

// Runs `input` cut into random pieces, with random partial writes and a
// random output block, and checks the output, the status and how far the
// input was read against the model, and the message against a run that
// gets the input in one piece: where a message points must not depend on
// how the input arrived.
void ExpectSameAsModel(const std::string& input, InputGenerator* gen) {
  int max_piece = gen->Pick(0, 1) == 1 ? gen->Pick(1, 8) : 4096;
  int max_write = gen->Pick(1, 64);
  auto block = gen->Pick(0, 3) == 0 ? ReportWriter::kDefaultBlockTarget
                                    : static_cast<size_t>(gen->Pick(1, 40));
  MemoryRun run = RunFromMemory(
      input, [gen, max_piece] { return gen->Pick(1, max_piece); },
      [gen, max_write] { return gen->Pick(1, max_write); }, block);
  ModelResult want = RunModel(input);
  ASSERT_EQ(run.out, want.out) << "input: " << testing::PrintToString(input);
  ASSERT_EQ(run.status, want.status)
      << "input: " << testing::PrintToString(input) << "\nerr: " << run.err;
  if (run.status == 0) {
    ASSERT_EQ(run.err, "");
    ASSERT_EQ(run.consumed, want.consumed)
        << "input: " << testing::PrintToString(input);
  } else {
    MemoryRun whole = RunFromMemory(input, [&input] { return input.size(); });
    ASSERT_EQ(run.err, whole.err) << "input: " << testing::PrintToString(input);
    ASSERT_NE(run.err, "");
    ASSERT_EQ(run.err.find('\n'), std::string::npos) << run.err;
  }
}

// Each test runs once for every fast-path implementation this machine can
// execute, the plain one included.
class Differential : public testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override { UseImplementation(GetParam()); }
  void TearDown() override { UseImplementation(BestImplementation()); }
};

TEST_P(Differential, WellFormedInputsMatchModel) {
  InputGenerator gen(1);
  for (int i = 0; i < 4000; ++i) ExpectSameAsModel(gen.WellFormed(), &gen);
}

TEST_P(Differential, ManyTinyCasesMatchModel) {
  InputGenerator gen(3);
  for (int i = 0; i < 500; ++i) ExpectSameAsModel(gen.ManyTinyCases(), &gen);
}

TEST_P(Differential, CountsAtTheEdgesOf32BitsMatchModel) {
  InputGenerator gen(4);
  for (int i = 0; i < 1000; ++i) ExpectSameAsModel(gen.EdgeCount(), &gen);
}

TEST_P(Differential, BrokenInputsMatchModel) {
  InputGenerator gen(2);
  for (int i = 0; i < 4000; ++i) ExpectSameAsModel(gen.Broken(), &gen);
}

INSTANTIATE_TEST_SUITE_P(
    Simd, Differential, testing::ValuesIn(RunnableImplementations()),
    [](const testing::TestParamInfo<Implementation>& info) {
      return std::string(info.param.name);
    });

}  // namespace
