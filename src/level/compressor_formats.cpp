// The compressor for every sample format. The 16-bit format takes the fast
// code of compressor.cpp; packed 24-bit and 32-bit integers and 32-bit floats
// the vector loop at the AVX2 level and above; the others ride their samples
// in plain loops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "level/compressor.h"
#include "level/compressor_ride.h"
#include "level/cpu_level.h"
#include "level/sample_codec.h"

namespace plenart {
namespace {

using ride::RideFloats;
using ride::RideInts;

}  // namespace

double Compressor::MaxGain(SampleFormat format) {
    if (format.isFloat() || format.validBits <= 16) return kMaxGain;
    return std::ldexp(1.0, 63 - static_cast<int>(format.validBits));
}

void Compressor::processBytes(unsigned char* p, size_t count) {
    if (codec::kNativeLittle && format_.isPlain16()) {
        processBlock(reinterpret_cast<int16_t*>(p), count);
        return;
    }
    const bool wide = AtLeast(CpuLevel::Avx2);
    switch (format_.type) {
        case SampleType::UInt8: blockSum_ = RideInts<SampleType::UInt8>(p, count, format_, gain_); break;
        case SampleType::Int16: blockSum_ = RideInts<SampleType::Int16>(p, count, format_, gain_); break;
        case SampleType::Int24:
            blockSum_ = wide ? wideBytes(p, count) : RideInts<SampleType::Int24>(p, count, format_, gain_);
            break;
        case SampleType::Int32:
            blockSum_ = wide ? wideBytes(p, count) : RideInts<SampleType::Int32>(p, count, format_, gain_);
            break;
        case SampleType::Float32:
            blockSum_ = wide ? wideBytes(p, count) : RideFloats<float>(p, count, gain_);
            break;
        case SampleType::Float64: blockSum_ = RideFloats<double>(p, count, gain_); break;
    }
    blockSamples_ = count;
    grow();
}

}  // namespace plenart
