#include "level/compressor.h"

#include <bit>
#include <cmath>

#include "level/compressor_ride.h"
#include "level/cpu_level.h"
#include "level/rounding.h"

namespace plenart {

void Compressor::lowerUntilFits(long double x, int64_t limit, int64_t& v) {
    // A 16-bit sample fits at any gain of 1 or less, so the gain never
    // reaches the floor of 0.15 here.
    ride::LowerGain(gain_, (static_cast<long double>(limit) + 0.5L) / std::fabs(x), [&](double g) {
        v = RoundToInt(x * g);
        return v <= limit && v >= -limit;
    });
}

int64_t Compressor::ride(int16_t sample) {
    long double x = sample;
    int64_t lim = sample > 0 ? 32767 : 32768;
    int64_t v = RoundToInt(x * gain_);
    if (v > lim || v < -lim) lowerUntilFits(x, lim, v);
    return v;
}

int16_t Compressor::limit(int16_t sample) {
    int64_t v = ride(sample);
    long double av = static_cast<long double>(v < 0 ? -v : v);
    long double ax = std::fabs(static_cast<long double>(sample));
    blockSum_ = static_cast<double>(blockSum_ + (av + 0.1L) / (ax + 0.1L));
    return static_cast<int16_t>(v);
}

double Compressor::plainBlock(int16_t* s, size_t count) {
    // limit() over the block, with the gain and the sum in locals so that
    // they stay in registers; the arithmetic is the same, step for step.
    double gain = gain_;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const long double x = s[i];
        const int64_t lim = s[i] > 0 ? 32767 : 32768;
        int64_t v = RoundToInt(x * gain);
        if (v > lim || v < -lim) [[unlikely]] {
            gain_ = gain;
            lowerUntilFits(x, lim, v);
            gain = gain_;
        }
        const long double av = static_cast<long double>(v < 0 ? -v : v);
        sum = static_cast<double>(sum + (av + 0.1L) / (std::fabs(x) + 0.1L));
        s[i] = static_cast<int16_t>(v);
    }
    gain_ = gain;
    return sum;
}

void Compressor::processBlock(int16_t* s, size_t count) {
    blockSum_ = AtLeast(CpuLevel::Avx2) ? wideBlock(s, count) : plainBlock(s, count);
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
