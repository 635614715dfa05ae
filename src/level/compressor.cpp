#include "level/compressor.h"

#include <bit>
#include <cmath>

#include "level/rounding.h"

namespace plenart {
namespace {

double StepDown(double g) { return static_cast<double>(static_cast<long double>(g) - 0.1L); }

// A gain is positive and normal: its binade is its exponent field, and the
// binade's floor is the gain with its significand cleared.
uint64_t BinadeOf(double g) { return std::bit_cast<uint64_t>(g) >> 52; }
double BinadeFloor(double g) { return std::bit_cast<double>(BinadeOf(g) << 52); }

}  // namespace

void Compressor::lowerUntilFits(long double x, int64_t limit, int64_t& v) {
    // Each step is gain := gain - 0.1 as a double. Once a step has stayed within
    // one binary exponent, every further step there lowers the double by the
    // same amount, so a long run of steps is an exact arithmetic progression and
    // can be taken at once. Single steps are kept near the exponent boundaries
    // and near the gain at which the sample fits.
    const long double fitGain = (static_cast<long double>(limit) + 0.5L) / std::fabs(x);
    double prevStep = 0.0;
    while (v > limit || v < -limit) {
        double before = gain_;
        gain_ = StepDown(gain_);
        double step = before - gain_;
        const bool sameBinade = BinadeOf(before) == BinadeOf(gain_);
        if (step == prevStep && sameBinade) {
            long double room = (static_cast<long double>(gain_) - BinadeFloor(gain_)) / step;
            long double needed = (static_cast<long double>(gain_) - fitGain) / step;
            // floor(m) - 2 steps when that is at least one; m <= room < 2^53,
            // so truncating through an integer is that floor, without the
            // slow change of the x87 rounding mode that floor takes.
            const long double m = std::fmin(room, needed);
            if (m >= 3.0L) {
                const long double jump = static_cast<long double>(static_cast<int64_t>(m)) - 2.0L;
                gain_ = static_cast<double>(static_cast<long double>(gain_) - jump * step);
            }
        } else {
            prevStep = sameBinade ? step : 0.0;
        }
        v = RoundToInt(x * gain_);
    }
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
    blockSum_ = vectorised() ? wideBlock(s, count) : plainBlock(s, count);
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
