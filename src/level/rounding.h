#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Every result is defined in the x87's extended precision, a 64-bit
// significand (docs/exactness.md): with another long double the program
// would compute something else, so it does not build.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the arithmetic is defined in 80-bit extended precision (x86-64's long double)");

namespace plenart {

// To nearest, halves to even, through a 64-bit integer (the default
// rounding mode, which the program never changes).
inline int64_t RoundToInt(long double x) { return std::llrint(x); }

inline int16_t ClampTo16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace plenart
