#pragma once

#include <cmath>
#include <cstdint>

namespace plenart {

// To nearest, halves to even, through a 64-bit integer (the default
// rounding mode, which the program never changes).
inline int64_t RoundToInt(long double x) { return std::llrint(x); }

inline int16_t ClampTo16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace plenart
