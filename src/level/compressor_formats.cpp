// The compressor for every sample format. The 16-bit format takes the ride
// kernel for 16 bits; packed 24-bit and 32-bit integers and 32-bit floats
// the kernel for bytes (a vector loop at the AVX2 level and above); the
// others ride their samples in plain loops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "level/compressor.h"
#include "level/compressor_ride.h"
#include "level/kernels.h"
#include "level/sample_codec.h"

namespace plenart {

double Compressor::MaxGain(SampleFormat format) {
    if (format.isFloat() || format.validBits <= 16) return kMaxGain;
    return std::ldexp(1.0, 63 - static_cast<int>(format.validBits));
}

namespace ride {

double RidePlainBytes(unsigned char* p, size_t count, double& gain, SampleFormat f) {
    switch (f.type) {
        case SampleType::UInt8: return RideInts<SampleType::UInt8>(p, count, f, gain);
        case SampleType::Int16: return RideInts<SampleType::Int16>(p, count, f, gain);
        case SampleType::Int24: return RideInts<SampleType::Int24>(p, count, f, gain);
        case SampleType::Int32: return RideInts<SampleType::Int32>(p, count, f, gain);
        case SampleType::Float32: return RideFloats<float>(p, count, gain);
        case SampleType::Float64: break;
    }
    return RideFloats<double>(p, count, gain);
}

}  // namespace ride

void Compressor::processBytes(unsigned char* p, size_t count) {
    if (codec::kNativeLittle && format_.isPlain16()) {
        processBlock(reinterpret_cast<int16_t*>(p), count);
        return;
    }
    blockSum_ = HasWideRide(format_) ? ActiveKernels().ride.bytes(p, count, gain_, format_)
                                     : ride::RidePlainBytes(p, count, gain_, format_);
    blockSamples_ = count;
    grow();
}

}  // namespace plenart
