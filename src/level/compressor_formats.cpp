// The compressor for every sample format. The 16-bit format takes the fast
// code of compressor.cpp, packed 24-bit and 32-bit integers the vector loop
// where the processor has it; the others ride their samples in plain loops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "level/compressor.h"
#include "level/compressor_ride.h"
#include "level/sample_codec.h"

namespace plenart {
namespace {

using codec::LoadFloat;
using codec::StoreFloat;

constexpr bool kLittle = std::endian::native == std::endian::little;

using ride::LowerGain;
using ride::Ratio;
using ride::RideInts;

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
        case SampleType::Int24:
            blockSum_ = vectorised() ? wideBytes(p, count) : RideInts<SampleType::Int24>(p, count, format_, gain_);
            break;
        case SampleType::Int32:
            blockSum_ = vectorised() ? wideBytes(p, count) : RideInts<SampleType::Int32>(p, count, format_, gain_);
            break;
        case SampleType::Float32: blockSum_ = RideFloats<float>(p, count, gain_); break;
        case SampleType::Float64: blockSum_ = RideFloats<double>(p, count, gain_); break;
    }
    blockSamples_ = count;
    grow();
}

}  // namespace plenart
