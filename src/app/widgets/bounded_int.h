// An integer held within min..max, as the level bar, the LED number and the
// knob hold their position: a value outside is taken at the nearer end, and
// narrowing the range pulls the value in.
#pragma once

#include <algorithm>

struct BoundedInt {
    int min;
    int max;
    int value;

    // Each answers whether the value moved.
    bool set(int v) {
        v = std::clamp(v, min, max);
        if (v == value) return false;
        value = v;
        return true;
    }
    bool setMin(int v) {
        min = v;
        max = std::max(max, min);
        return set(value);
    }
    bool setMax(int v) {
        max = v;
        min = std::min(min, max);
        return set(value);
    }
};
