// A file's progress in bytes on a progress bar, whose range is an int.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

struct BarProgress {
    int maximum;
    int value;
};

// Files above 1 GiB are counted in units of a power of two bytes.
inline BarProgress ScaleForBar(uint64_t position, uint64_t maximum) {
    int shift = 0;
    while ((maximum >> shift) > static_cast<uint64_t>(INT_MAX)) ++shift;
    const int max = std::max(1, static_cast<int>(maximum >> shift));
    const int value = static_cast<int>(std::min(position >> shift, static_cast<uint64_t>(max)));
    return {max, value};
}
