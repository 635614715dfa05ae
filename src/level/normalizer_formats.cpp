// The normaliser for every sample format. The 16-bit format takes the fast
// code of normalizer.cpp; the others are plain loops over the bytes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "level/normalizer.h"
#include "level/rounding.h"
#include "level/sample_codec.h"

namespace plenart {
namespace {

using codec::LoadFloat;
using codec::LoadValue;
using codec::StoreFloat;
using codec::StoreValue;

constexpr bool kLittle = std::endian::native == std::endian::little;

// Beyond these the gain's doubles would overflow (see PeakFinder).
const double kLargestSample = std::ldexp(1.0, 1000);
const double kSmallestPeak16 = std::ldexp(1.0, -960);

template <SampleType T>
uint32_t IntPeak(const unsigned char* p, size_t count, unsigned unused, uint32_t peak) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    for (size_t i = 0; i < count; ++i, p += n) {
        const int64_t x = LoadValue<T>(p, unused);
        peak = std::max(peak, static_cast<uint32_t>(x < 0 ? -x : x));
    }
    return peak;
}

template <class F>
double FloatPeak(const unsigned char* p, size_t count, double peak, bool& finite) {
    using U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
    constexpr U exponent = static_cast<U>(sizeof(F) == 4 ? 0x7F800000u : 0x7FF0000000000000u);
    for (size_t i = 0; i < count; ++i, p += sizeof(F)) {
        const F f = LoadFloat<F>(p);
        // NaN and infinity found by their bits: converting a signalling NaN
        // would raise a floating-point fault.
        if ((std::bit_cast<U>(f) & exponent) == exponent) {
            finite = false;
            continue;
        }
        const double a = std::fabs(static_cast<double>(f));
        if (!(a < kLargestSample))
            finite = false;
        else if (a > peak)
            peak = a;
    }
    return peak;
}

long double Scaled(long double x, double gainPercent) { return x * gainPercent / 100.0L + x; }

template <SampleType T>
void ScaleInts(unsigned char* p, size_t count, SampleFormat f, double gainPercent) {
    constexpr size_t n = SampleFormat{T, 8}.bytes();
    const unsigned unused = f.unusedBits();
    // Clamping before the rounding gives the same as after, and keeps the
    // rounding inside a 64-bit integer whatever the gain.
    const auto hi = static_cast<long double>(codec::PositiveLimit(f.validBits));
    const auto lo = -static_cast<long double>(codec::NegativeLimit(f.validBits));
    for (size_t i = 0; i < count; ++i, p += n) {
        const long double r = Scaled(LoadValue<T>(p, unused), gainPercent);
        StoreValue<T>(p, RoundToInt(std::clamp(r, lo, hi)), unused);
    }
}

template <class F>
void ScaleFloats(unsigned char* p, size_t count, double gainPercent) {
    for (size_t i = 0; i < count; ++i, p += sizeof(F))
        StoreFloat<F>(p, static_cast<F>(Scaled(LoadFloat<F>(p), gainPercent)));
}

}  // namespace

void PeakFinder::scanBytes(const unsigned char* p, size_t count) {
    samples_ += count;
    const unsigned unused = format_.unusedBits();
    // Bounded before the conversion: a compiler may convert a float file's
    // peak too, and one past 32 bits would raise a floating-point fault.
    const auto intPeak = static_cast<uint32_t>(format_.isFloat() ? 0.0 : std::min(peak_, 4294967295.0));
    switch (format_.type) {
        case SampleType::UInt8: peak_ = IntPeak<SampleType::UInt8>(p, count, unused, intPeak); break;
        case SampleType::Int16:
            if (kLittle && format_.isPlain16())
                peak_ = PeakOf(reinterpret_cast<const int16_t*>(p), count, intPeak);
            else
                peak_ = IntPeak<SampleType::Int16>(p, count, unused, intPeak);
            break;
        case SampleType::Int24: peak_ = IntPeak<SampleType::Int24>(p, count, unused, intPeak); break;
        case SampleType::Int32: peak_ = IntPeak<SampleType::Int32>(p, count, unused, intPeak); break;
        case SampleType::Float32: peak_ = FloatPeak<float>(p, count, peak_, finite_); break;
        case SampleType::Float64: peak_ = FloatPeak<double>(p, count, peak_, finite_); break;
    }
}

double PeakFinder::peak16() const {
    const auto p16 = static_cast<double>(peak_ * format_.scaleTo16());
    return p16 < kSmallestPeak16 ? 0.0 : p16;
}

SampleScaler::SampleScaler(SampleFormat format, double gainPercent) : format_(format), gain_(gainPercent) {
    if (kLittle && format.isPlain16()) {
        table16_ = std::make_unique<ScaleTable>(gainPercent);
    } else if (format.type == SampleType::UInt8) {
        for (unsigned b = 0; b < 256; ++b) {
            auto byte = static_cast<unsigned char>(b);
            ScaleInts<SampleType::UInt8>(&byte, 1, format, gainPercent);
            table8_[b] = byte;
        }
    }
}

SampleScaler::~SampleScaler() = default;

void SampleScaler::processBytes(unsigned char* p, size_t count) const {
    switch (format_.type) {
        case SampleType::UInt8:
            for (size_t i = 0; i < count; ++i) p[i] = table8_[p[i]];
            break;
        case SampleType::Int16:
            if (table16_)
                table16_->apply(reinterpret_cast<int16_t*>(p), count);
            else
                ScaleInts<SampleType::Int16>(p, count, format_, gain_);
            break;
        case SampleType::Int24: ScaleInts<SampleType::Int24>(p, count, format_, gain_); break;
        case SampleType::Int32: ScaleInts<SampleType::Int32>(p, count, format_, gain_); break;
        case SampleType::Float32: ScaleFloats<float>(p, count, gain_); break;
        case SampleType::Float64: ScaleFloats<double>(p, count, gain_); break;
    }
}

}  // namespace plenart
