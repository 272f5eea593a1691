// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_TARGET_H_
#define FOURTH_SIMD_TARGET_H_

// The instruction sets this build has code for: x86 in 32 or 64 bits, and
// Advanced SIMD on little-endian aarch64 (the byte order of every Debian
// arm64 system), where the masks read their bytes in order.
#if defined(__x86_64__) || defined(__i386__)
#define FOURTH_SIMD_X86 1
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define FOURTH_SIMD_NEON 1
#endif

// FOURTH_TARGET_REGION("avx2,popcnt") ... FOURTH_UNTARGET_REGION compiles
// every function declared between them for those instruction sets, templates
// included. Each implementation file has exactly one region; everything it
// includes, it includes before the region, but for the generic kernels of
// simd/generic/, which are written to be compiled inside one.
#define FOURTH_STRINGIFY(x) #x
#if defined(__clang__)
#define FOURTH_TARGET_REGION(targets)            \
  _Pragma(FOURTH_STRINGIFY(clang attribute push( \
      __attribute__((target(targets))), apply_to = function)))
#define FOURTH_UNTARGET_REGION _Pragma("clang attribute pop")
#else
#define FOURTH_TARGET_REGION(targets) \
  _Pragma("GCC push_options") _Pragma(FOURTH_STRINGIFY(GCC target(targets)))
#define FOURTH_UNTARGET_REGION _Pragma("GCC pop_options")
#endif

#endif  // FOURTH_SIMD_TARGET_H_
