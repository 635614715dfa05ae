#include "level/normalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "level/kernels.h"
#include "level/rounding.h"

namespace plenart {

namespace {

// Eight samples at a time in a 16-byte vector (one SSE2 or NEON register):
// the largest and the smallest value seen, from which the magnitude follows
// without ever negating -32768 in 16 bits.
typedef int16_t Lanes __attribute__((vector_size(16)));
constexpr size_t kLanes = sizeof(Lanes) / sizeof(int16_t);

}  // namespace

namespace {

inline Lanes Load(const int16_t* s) {
    Lanes v;
    std::memcpy(&v, s, sizeof v);
    return v;
}
inline Lanes Max(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes Min(Lanes a, Lanes b) { return a < b ? a : b; }

}  // namespace

uint32_t PeakOf(const int16_t* s, size_t count, uint32_t prev) {
    // Two independent pairs of vectors, so that no step waits for the last.
    Lanes hi0 = {}, hi1 = {}, lo0 = {}, lo1 = {};
    size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        const Lanes a = Load(s + i), b = Load(s + i + kLanes);
        hi0 = Max(hi0, a);
        lo0 = Min(lo0, a);
        hi1 = Max(hi1, b);
        lo1 = Min(lo1, b);
    }
    if (i + kLanes <= count) {
        const Lanes a = Load(s + i);
        hi0 = Max(hi0, a);
        lo0 = Min(lo0, a);
        i += kLanes;
    }
    const Lanes hi = Max(hi0, hi1), lo = Min(lo0, lo1);
    int32_t peak = static_cast<int32_t>(prev);
    for (size_t k = 0; k < kLanes; ++k) {
        peak = std::max(peak, static_cast<int32_t>(hi[k]));
        peak = std::max(peak, -static_cast<int32_t>(lo[k]));
    }
    for (; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(s[i])));
    return static_cast<uint32_t>(peak);
}

int PeakLevel(double peak) {
    double d = static_cast<double>((10.0L * std::log10(static_cast<long double>(peak)) - 45.0L) * 2.0L);
    return static_cast<int>(RoundToInt(d));
}

double TargetAmplitude(double level) {
    double e1 = static_cast<double>(static_cast<long double>(level) / 2.0L);
    double e2 = static_cast<double>(static_cast<long double>(e1) + 45.0L);
    double e3 = static_cast<double>(static_cast<long double>(e2) / 10.0L);
    return static_cast<double>(std::pow(10.0L, static_cast<long double>(e3)));
}

double GainPercent(double target, double peak) {
    long double p = peak;
    double g1 = static_cast<double>(static_cast<long double>(target) - p);
    double g2 = static_cast<double>(static_cast<long double>(g1) * 100.0L);
    return static_cast<double>(static_cast<long double>(g2) / p);
}

int16_t ScaleSample(int16_t s, double gainPercent) {
    long double x = s;
    return ClampTo16(RoundToInt(x * gainPercent / 100.0L + x));
}

namespace {

// The scaled value as x * factor in double precision, rounded to nearest
// (halves to even) and clamped: what the scaling kernels compute
// (ScaleKernels::int16).
int16_t ByFactor(int16_t s, double factor) {
    return ClampTo16(std::lrint(static_cast<double>(s) * factor));
}

}  // namespace

ScaleTable::ScaleTable(double gainPercent) {
    // The table is the definition. Where one multiplication in double
    // precision gives every one of its entries (checked here, all 65,536),
    // apply() may compute instead of looking up: the same bytes, faster
    // (lemma N1, which also bounds the factor).
    const double factor = static_cast<double>(1.0L + static_cast<long double>(gainPercent) / 100.0L);
    bool same = true;
    for (int v = -32768; v <= 32767; ++v) {
        const auto x = static_cast<int16_t>(v);
        const int16_t y = ScaleSample(x, gainPercent);
        table_[static_cast<uint16_t>(v)] = y;
        same = same && ByFactor(x, factor) == y;
    }
    factor_ = same && std::fabs(factor) < kFactorLimit ? factor : 0.0;
}

void ScaleTable::apply(int16_t* s, size_t count) const {
    const size_t done = factor_ != 0.0 ? ActiveKernels().scale.int16(s, count, factor_) : 0;
    for (size_t i = done; i < count; ++i) s[i] = (*this)(s[i]);
}

}  // namespace plenart
