// The streaming filter against the plain model, on random inputs both sound
// and broken, with random input piece sizes, write sizes and block sizes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "memory_io.h"
#include "model.h"

namespace {

class InputGenerator {
 public:
  explicit InputGenerator(uint32_t seed) : rng_(seed) {}

  // An input in the case format, with the odd corners the format allows:
  // text after a count, blank lines, CR LF ends, NUL bytes, a missing final
  // newline.
  std::string WellFormed() {
    int cases = Pick(0, 5);
    std::string in = Blanks() + std::to_string(cases) + "\n";
    for (int c = 0; c < cases; ++c) {
      int n = Pick(-2, 7);
      in += Blanks() + (Pick(0, 5) == 0 ? "+" : "") + std::to_string(n);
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
    std::string in = std::to_string(cases + 1) + "\n4\na\nb\nc\nd\n";
    for (int c = 0; c < cases; ++c) {
      int n = Pick(0, 9) == 0 ? Pick(-20, 40) : Pick(-1, 3);
      in += Blanks() + std::to_string(n) + (Pick(0, 5) == 0 ? Text() : "");
      in += LineEnd();
      for (int i = 0; i < n; ++i) in += Text() + LineEnd();
    }
    if (Pick(0, 1) == 0) {
      in.insert(in.begin() + Pick(0, static_cast<int>(in.size())), Byte());
    }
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
    static const char* const kBlanks[] = {"", "", "", "\n", " ", "\r\n\t"};
    return kBlanks[Pick(0, 5)];
  }
  std::string LineEnd() { return Pick(0, 6) == 0 ? "\r\n" : "\n"; }
  std::string Text() {
    std::string text;
    for (int len = Pick(0, 6); len > 0; --len) text += Byte();
    return text;
  }
  char Byte() {
    static const char kBytes[] = {'a', 'b', ' ', '7', '-', '\0', '\r', '\t'};
    return kBytes[Pick(0, sizeof kBytes - 1)];
  }

  std::mt19937 rng_;
};

void ExpectSameAsModel(const std::string& input, InputGenerator* gen) {
  int max_piece = gen->Pick(0, 1) == 1 ? gen->Pick(1, 8) : 4096;
  int max_write = gen->Pick(1, 64);
  auto block = static_cast<size_t>(gen->Pick(1, 40));
  MemoryRun run = RunFromMemory(
      input, [gen, max_piece] { return gen->Pick(1, max_piece); },
      [gen, max_write] { return gen->Pick(1, max_write); }, block);
  ModelResult want = RunModel(input);
  ASSERT_EQ(run.out, want.out) << "input: " << testing::PrintToString(input);
  ASSERT_EQ(run.status, want.status)
      << "input: " << testing::PrintToString(input) << "\nerr: " << run.err;
  ASSERT_EQ(run.err.empty(), run.status == 0) << run.err;
}

TEST(Differential, WellFormedInputsMatchModel) {
  InputGenerator gen(1);
  for (int i = 0; i < 4000; ++i) ExpectSameAsModel(gen.WellFormed(), &gen);
}

TEST(Differential, ManyTinyCasesMatchModel) {
  InputGenerator gen(3);
  for (int i = 0; i < 500; ++i) ExpectSameAsModel(gen.ManyTinyCases(), &gen);
}

TEST(Differential, BrokenInputsMatchModel) {
  InputGenerator gen(2);
  for (int i = 0; i < 4000; ++i) ExpectSameAsModel(gen.Broken(), &gen);
}

}  // namespace
