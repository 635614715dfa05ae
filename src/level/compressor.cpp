#include "level/compressor.h"

#include <bit>
#include <cmath>

#include "level/compressor_ride.h"
#include "level/kernels.h"
#include "level/rounding.h"

namespace plenart {

namespace ride {

void LowerUntilFits16(double& gain, long double x, int64_t limit, int64_t& v) {
    // A 16-bit sample fits at any gain of 1 or less, so the gain never
    // reaches the floor of 0.15 here.
    LowerGain(gain, (static_cast<long double>(limit) + 0.5L) / std::fabs(x), [&](double g) {
        v = RoundToInt(x * g);
        return v <= limit && v >= -limit;
    });
}

double RidePlain16(int16_t* s, size_t count, double& blockGain) {
    // limit() over the block, with the gain and the sum in locals so that
    // they stay in registers; the arithmetic is the same, step for step.
    double gain = blockGain;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const long double x = s[i];
        const int64_t lim = s[i] > 0 ? 32767 : 32768;
        int64_t v = RoundToInt(x * gain);
        if (v > lim || v < -lim) [[unlikely]] {
            double lowered = gain;  // so that `gain` itself never leaves its register
            LowerUntilFits16(lowered, x, lim, v);
            gain = lowered;
        }
        const long double av = static_cast<long double>(v < 0 ? -v : v);
        sum = static_cast<double>(sum + (av + 0.1L) / (std::fabs(x) + 0.1L));
        s[i] = static_cast<int16_t>(v);
    }
    blockGain = gain;
    return sum;
}

}  // namespace ride

int64_t Compressor::ride(int16_t sample) {
    long double x = sample;
    int64_t lim = sample > 0 ? 32767 : 32768;
    int64_t v = RoundToInt(x * gain_);
    if (v > lim || v < -lim) ride::LowerUntilFits16(gain_, x, lim, v);
    return v;
}

int16_t Compressor::limit(int16_t sample) {
    int64_t v = ride(sample);
    long double av = static_cast<long double>(v < 0 ? -v : v);
    long double ax = std::fabs(static_cast<long double>(sample));
    blockSum_ = static_cast<double>(blockSum_ + (av + 0.1L) / (ax + 0.1L));
    return static_cast<int16_t>(v);
}

void Compressor::processBlock(int16_t* s, size_t count) {
    blockSum_ = ActiveKernels().ride.int16(s, count, gain_);
    blockSamples_ = count;
    grow();
}

void Compressor::grow() {
    gain_ = static_cast<double>(gain_ * 1.06L);
    if (gain_ > maxGain_) gain_ = maxGain_;
}

bool Compressor::finishBlock() {
    if (blockSamples_ == 0) return false;
    ++blockCount_;
    blockAverage_ = static_cast<double>(static_cast<long double>(blockSum_) /
                                        static_cast<long double>(blockSamples_));
    runningTotal_ = static_cast<double>(static_cast<long double>(runningTotal_) + blockAverage_);
    return true;
}

int Compressor::result() const {
    double average = static_cast<double>(static_cast<long double>(runningTotal_) / blockCount_);
    double level = static_cast<double>(10.0L * std::log10(static_cast<long double>(average)));
    return static_cast<int>(RoundToInt(2.0L * level));
}

}  // namespace plenart
