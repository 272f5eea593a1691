// SPDX-License-Identifier: MIT
#ifndef FOURTH_SIMD_GENERIC_NEEDS_H_
#define FOURTH_SIMD_GENERIC_NEEDS_H_

// What the generic kernels use, for an implementation file to include before
// its target region: nothing may be included inside one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "ascii.h"
#include "case_lines.h"
#include "case_scanner.h"
#include "decimal.h"
#include "simd/bits.h"
#include "simd/kernels.h"
#include "simd/line_code.h"
#include "simd/target.h"

#endif  // FOURTH_SIMD_GENERIC_NEEDS_H_
