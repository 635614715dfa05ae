#include "level/normalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "level/rounding.h"

namespace plenart {

namespace {

// Eight samples at a time in a 16-byte vector (one SSE2 or NEON register):
// the largest and the smallest value seen, from which the magnitude follows
// without ever negating -32768 in 16 bits.
typedef int16_t Lanes __attribute__((vector_size(16)));
constexpr size_t kLanes = sizeof(Lanes) / sizeof(int16_t);

}  // namespace

uint32_t PeakOf(const int16_t* s, size_t count, uint32_t prev) {
    Lanes hi = {}, lo = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Lanes v;
        std::memcpy(&v, s + i, sizeof v);
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    int32_t peak = static_cast<int32_t>(prev);
    for (size_t k = 0; k < kLanes; ++k) {
        peak = std::max(peak, static_cast<int32_t>(hi[k]));
        peak = std::max(peak, -static_cast<int32_t>(lo[k]));
    }
    for (; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(s[i])));
    return static_cast<uint32_t>(peak);
}

int PeakLevel(uint32_t peak) {
    double d = static_cast<double>((10.0L * std::log10(static_cast<long double>(peak)) - 45.0L) * 2.0L);
    return static_cast<int>(RoundToInt(d));
}

double TargetAmplitude(double level) {
    double e1 = static_cast<double>(static_cast<long double>(level) / 2.0L);
    double e2 = static_cast<double>(static_cast<long double>(e1) + 45.0L);
    double e3 = static_cast<double>(static_cast<long double>(e2) / 10.0L);
    return static_cast<double>(std::pow(10.0L, static_cast<long double>(e3)));
}

double GainPercent(double target, uint32_t peak) {
    long double p = peak;
    double g1 = static_cast<double>(static_cast<long double>(target) - p);
    double g2 = static_cast<double>(static_cast<long double>(g1) * 100.0L);
    return static_cast<double>(static_cast<long double>(g2) / p);
}

int16_t ScaleSample(int16_t s, double gainPercent) {
    long double x = s;
    return ClampTo16(RoundToInt(x * gainPercent / 100.0L + x));
}

ScaleTable::ScaleTable(double gainPercent) {
    for (int v = -32768; v <= 32767; ++v)
        table_[static_cast<uint16_t>(v)] = ScaleSample(static_cast<int16_t>(v), gainPercent);
}

void ScaleTable::apply(int16_t* s, size_t count) const {
    for (size_t i = 0; i < count; ++i) s[i] = (*this)(s[i]);
}

}  // namespace plenart
