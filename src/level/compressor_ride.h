// The compressor's exact steps: the plain loops (the plain level's ride
// kernels), and the single sample a vector loop falls back on.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "level/rounding.h"
#include "level/sample_codec.h"
#include "level/sample_format.h"

namespace plenart::ride {

// Below this the gain is not lowered further: only a float sample far above
// full scale gets here, and it is then set to full scale (lemma R1 stops
// short of it).
constexpr double kLowestGain = 0.15;

inline double StepDown(double g) { return static_cast<double>(static_cast<long double>(g) - 0.1L); }
inline uint64_t BinadeOf(double g) { return std::bit_cast<uint64_t>(g) >> 52; }
inline double BinadeFloor(double g) { return std::bit_cast<double>(BinadeOf(g) << 52); }

// Lowers the gain by steps of 0.1 while it is above 0.15, until fits(gain).
// Each step is gain := gain - 0.1 as a double. Once a step has stayed within
// one binary exponent, every further step there lowers the double by the
// same amount, so a long run of steps is an exact arithmetic progression and
// is taken at once, stopping two steps short of the binade's floor, of
// fitGain (about the highest gain at which the sample fits) and of 0.15
// (lemma R1 of docs/exactness.md).
template <class Fits>
bool LowerGain(double& gain, long double fitGain, Fits fits) {
    const long double stopAt = std::fmax(fitGain, static_cast<long double>(kLowestGain));
    double prevStep = 0.0;
    while (gain > kLowestGain) {
        const double before = gain;
        gain = StepDown(gain);
        const double step = before - gain;
        const bool sameBinade = BinadeOf(before) == BinadeOf(gain);
        if (step == prevStep && sameBinade) {
            const long double room = (static_cast<long double>(gain) - BinadeFloor(gain)) / step;
            const long double needed = (static_cast<long double>(gain) - stopAt) / step;
            // floor(m) - 2 steps when that is at least one; m <= room < 2^53,
            // so truncating through an integer is that floor, without the
            // slow change of the x87 rounding mode that floor takes.
            const long double m = std::fmin(room, needed);
            if (m >= 3.0L) {
                const long double jump = static_cast<long double>(static_cast<int64_t>(m)) - 2.0L;
                gain = static_cast<double>(static_cast<long double>(gain) - jump * step);
            }
        } else {
            prevStep = sameBinade ? step : 0.0;
        }
        if (fits(gain)) return true;
    }
    return false;
}

// A sample's ratio, of magnitudes a (after) and b (before), s the scale to
// the 16-bit range.
inline long double Ratio(long double a, long double b, long double s) {
    return (a * s + 0.1L) / (b * s + 0.1L);
}

// The new value of the integer sample x, whose limits are positive (x > 0)
// and negative (x <= 0, a magnitude), lowering the gain as far as needed.
inline int64_t RideInt(int32_t x, int64_t positive, int64_t negative, double& gain) {
    const long double xl = x;
    const int64_t lim = x > 0 ? positive : negative;
    int64_t v = RoundToInt(xl * gain);
    if (v > lim || v < -lim) [[unlikely]] {
        const auto fits = [&](double g) {
            v = RoundToInt(xl * g);
            return v <= lim && v >= -lim;
        };
        if (!LowerGain(gain, (static_cast<long double>(lim) + 0.5L) / std::fabs(xl), fits))
            v = x > 0 ? lim : -lim;
    }
    return v;
}

// Rides count samples of an integer format in place; returns the block sum.
template <SampleType T>
double RideInts(unsigned char* p, size_t count, SampleFormat f, double& gain) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    const unsigned unused = f.unusedBits();
    const long double s = f.scaleTo16();
    const int64_t positive = codec::PositiveLimit(f.validBits);
    const int64_t negative = codec::NegativeLimit(f.validBits);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i, p += n) {
        const int32_t x = codec::LoadValue<T>(p, unused);
        const int64_t v = RideInt(x, positive, negative, gain);
        sum = static_cast<double>(sum + Ratio(static_cast<long double>(v < 0 ? -v : v),
                                              std::fabs(static_cast<long double>(x)), s));
        codec::StoreValue<T>(p, v, unused);
    }
    return sum;
}

// The product rounds to at most 1.0 in F up to the half-way point to the
// next value, which rounds to the even 1.0 (lemma C3).
template <class F>
constexpr long double kFloatEdge =
    1.0L + 1.0L / static_cast<long double>(uint64_t{1} << std::numeric_limits<F>::digits);

// The new value of the float sample x, lowering the gain as far as needed.
template <class F>
F RideFloat(long double x, double& gain) {
    F v{};
    // Decided on the extended product, so that a product beyond F's range is
    // never stored (no overflow); quiet for a NaN.
    const auto fits = [&](double g) {
        const long double product = x * g;
        if (!std::islessequal(std::fabs(product), kFloatEdge<F>)) return false;
        v = static_cast<F>(product);
        return true;
    };
    if (!fits(gain)) [[unlikely]] {
        if (!LowerGain(gain, kFloatEdge<F> / std::fabs(x), fits)) v = std::isgreater(x, 0.0L) ? F{1} : F{-1};
    }
    return v;
}

// Rides count float samples in place; returns the block sum.
template <class F>
double RideFloats(unsigned char* p, size_t count, double& gain) {
    constexpr long double s = 32768.0L;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i, p += sizeof(F)) {
        const long double x = codec::LoadFloat<F>(p);
        const F v = RideFloat<F>(x, gain);
        sum = static_cast<double>(sum + Ratio(std::fabs(static_cast<long double>(v)), std::fabs(x), s));
        codec::StoreFloat<F>(p, v);
    }
    return sum;
}

// Lowers gain until the 16-bit sample x, at most limit in magnitude, fits;
// v receives its new value.
void LowerUntilFits16(double& gain, long double x, int64_t limit, int64_t& v);

// The plain level's ride kernels (RideKernels): count 16-bit samples, and
// count samples of any format f. Each rides in place from gain, lowering it
// as needed, and returns the block sum.
double RidePlain16(int16_t* s, size_t count, double& gain);
double RidePlainBytes(unsigned char* p, size_t count, double& gain, SampleFormat f);

}  // namespace plenart::ride
