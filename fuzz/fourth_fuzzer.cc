// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through the streaming core and checks its output and
// exit status against the plain model of the format. The first bytes choose
// how the input is cut into pieces, how much each write may take and how big
// the output block is, so the fuzzer explores the seams of the streaming
// code as well as the format itself.
//
// Input layout: [piece byte][write byte][block byte][seed byte] input...
// The seed byte also picks the fast-path implementation, among those this
// machine can run.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "memory_io.h"
#include "model.h"
#include "simd/dispatch.h"

namespace {

constexpr size_t kParameterBytes = 4;

// Output is at most (input size / 2)^2 bytes: every report copy needs a byte
// of count or line in the input, and so does every byte of the reported line.
// Past this input size the run would spend its time copying output.
constexpr size_t kMaxInput = 8192;

// A tiny deterministic generator, so a crashing input replays exactly.
class Sizes {
 public:
  // `mode` < 128: sizes from 1 to mode % 16 + 1, a few bytes at a time;
  // < 192: from 1 to a multiple of 8 up to 512, so that pieces end at every
  // distance from the cases the fast-forward takes whole; otherwise `large`.
  Sizes(uint8_t mode, uint8_t seed, size_t large)
      : max_(mode < 128   ? mode % 16 + 1
             : mode < 192 ? (mode % 64 + 1) * 8
                          : 0),
        large_(large),
        state_(seed) {}

  size_t Next() {
    if (max_ == 0) return large_;
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % max_ + 1;
  }

 private:
  size_t max_;
  size_t large_;
  uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameterBytes || size - kParameterBytes > kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + kParameterBytes,
                         size - kParameterBytes);
  static const std::vector<Implementation> implementations =
      RunnableImplementations();
  UseImplementation(implementations[data[3] % implementations.size()]);
  Sizes pieces(data[0], data[3], 4096);
  Sizes writes(data[1], data[3] ^ 0x5a, size_t{1} << 20);
  // Blocks from one byte up, or the program's own size.
  size_t block =
      data[2] < 192 ? data[2] % 64 + 1 : ReportWriter::kDefaultBlockTarget;

  MemoryRun run = RunFromMemory(
      input, [&pieces] { return pieces.Next(); },
      [&writes] { return writes.Next(); }, block);
  ModelResult want = RunModel(input);

  if (run.out != want.out || run.status != want.status) __builtin_trap();
  // A sound run reads exactly as far as its last case.
  if (run.status == 0 && run.consumed != want.consumed) __builtin_trap();
  // A failed run explains itself in one line; a clean one says nothing.
  if ((run.status == 0) != run.err.empty()) __builtin_trap();
  if (run.err.find('\n') != std::string::npos) __builtin_trap();
  // The model has no messages, but the line and case a message names must
  // not depend on how the input arrived.
  if (run.status != 0) {
    MemoryRun whole = RunFromMemory(input, [&input] { return input.size(); });
    if (whole.err != run.err) __builtin_trap();
  }
  return 0;
}
