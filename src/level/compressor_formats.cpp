// The compressor for every sample format. The 16-bit format takes the fast
// code of compressor.cpp; the others ride their samples in plain loops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "level/compressor.h"
#include "level/rounding.h"
#include "level/sample_codec.h"

namespace plenart {
namespace {

using codec::LoadFloat;
using codec::LoadValue;
using codec::StoreFloat;
using codec::StoreValue;

constexpr bool kLittle = std::endian::native == std::endian::little;

// Below this the gain is not lowered further: only a float sample far above
// full scale gets here, and it is then set to full scale.
constexpr double kLowestGain = 0.15;

double StepDown(double g) { return static_cast<double>(static_cast<long double>(g) - 0.1L); }
uint64_t BinadeOf(double g) { return std::bit_cast<uint64_t>(g) >> 52; }
double BinadeFloor(double g) { return std::bit_cast<double>(BinadeOf(g) << 52); }

// Lowers the gain by steps of 0.1 while it is above 0.15, until fits(gain).
// As in Compressor: within one binary exponent the steps are an exact
// arithmetic progression, so a long run of them is taken at once, stopping
// two steps short of the binade's floor, of fitGain (about the highest gain
// at which the sample fits) and of 0.15.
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

long double Ratio(long double av, long double ax, long double s) {
    return (av * s + 0.1L) / (ax * s + 0.1L);
}

template <SampleType T>
double RideInts(unsigned char* p, size_t count, SampleFormat f, double& gain) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    const unsigned unused = f.unusedBits();
    const long double s = f.scaleTo16();
    const int64_t positive = codec::PositiveLimit(f.validBits);
    const int64_t negative = codec::NegativeLimit(f.validBits);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i, p += n) {
        const int32_t xi = LoadValue<T>(p, unused);
        const long double x = xi;
        const int64_t lim = xi > 0 ? positive : negative;
        int64_t v = RoundToInt(x * gain);
        if (v > lim || v < -lim) [[unlikely]] {
            const auto fits = [&](double g) {
                v = RoundToInt(x * g);
                return v <= lim && v >= -lim;
            };
            if (!LowerGain(gain, (static_cast<long double>(lim) + 0.5L) / std::fabs(x), fits))
                v = xi > 0 ? lim : -lim;
        }
        sum = static_cast<double>(sum + Ratio(static_cast<long double>(v < 0 ? -v : v), std::fabs(x), s));
        StoreValue<T>(p, v, unused);
    }
    return sum;
}

template <class F>
double RideFloats(unsigned char* p, size_t count, double& gain) {
    // The product rounds to at most 1.0 in F up to the half-way point to the
    // next value, which rounds to the even 1.0.
    constexpr long double kEdge = 1.0L + 1.0L / static_cast<long double>(uint64_t{1} << std::numeric_limits<F>::digits);
    constexpr long double s = 32768.0L;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i, p += sizeof(F)) {
        const long double x = LoadFloat<F>(p);
        F v{};
        // Decided on the extended product, so that a product beyond F's
        // range is never stored (no overflow); quiet for a NaN.
        const auto fits = [&](double g) {
            const long double product = x * g;
            if (!std::islessequal(std::fabs(product), kEdge)) return false;
            v = static_cast<F>(product);
            return true;
        };
        if (!fits(gain)) [[unlikely]] {
            if (!LowerGain(gain, kEdge / std::fabs(x), fits)) v = std::isgreater(x, 0.0L) ? F{1} : F{-1};
        }
        sum = static_cast<double>(sum + Ratio(std::fabs(static_cast<long double>(v)), std::fabs(x), s));
        StoreFloat<F>(p, v);
    }
    return sum;
}

}  // namespace

double Compressor::MaxGain(SampleFormat format) {
    if (format.isFloat() || format.validBits <= 16) return kMaxGain;
    return std::ldexp(1.0, 63 - static_cast<int>(format.validBits));
}

void Compressor::processBytes(unsigned char* p, size_t count) {
    if (kLittle && format_.isPlain16()) {
        processBlock(reinterpret_cast<int16_t*>(p), count);
        return;
    }
    switch (format_.type) {
        case SampleType::UInt8: blockSum_ = RideInts<SampleType::UInt8>(p, count, format_, gain_); break;
        case SampleType::Int16: blockSum_ = RideInts<SampleType::Int16>(p, count, format_, gain_); break;
        case SampleType::Int24: blockSum_ = RideInts<SampleType::Int24>(p, count, format_, gain_); break;
        case SampleType::Int32: blockSum_ = RideInts<SampleType::Int32>(p, count, format_, gain_); break;
        case SampleType::Float32: blockSum_ = RideFloats<float>(p, count, gain_); break;
        case SampleType::Float64: blockSum_ = RideFloats<double>(p, count, gain_); break;
    }
    blockSamples_ = count;
    grow();
}

}  // namespace plenart
