// The compressor's arithmetic in its plainest form, sample by sample: every
// ratio divided in extended precision and added to a double block sum. The
// fast compressor must give the very same samples, gains and doubles.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace reference {

// Rounds in the current floating-point rounding mode; under the default mode halves go to the even
// integer, so 2.5 gives 2 and 3.5 gives 4.
inline int64_t RoundToInt(long double x) { return std::llrint(x); }

class Compressor {
public:
    static constexpr double kMaxGain = 140737488355328.0;  // 2^47

    double gain() const { return gain_; }
    void setGain(double g) { gain_ = g; }

    // Limits every sample with the gain as the previous block left it, which limit may lower on
    // the way. Only then does the gain grow by 6%, computed in extended precision and rounded to
    // double, and it is capped at kMaxGain.
    void processBlock(int16_t* s, size_t count) {
        blockSum_ = 0.0;
        blockSamples_ = count;
        for (size_t i = 0; i < count; ++i) s[i] = limit(s[i]);
        gain_ = static_cast<double>(gain_ * 1.06L);
        if (gain_ > kMaxGain) gain_ = kMaxGain;
    }

    // Returns false without touching the totals while the last processBlock had no samples, so
    // empty blocks are never counted. Otherwise a sum of 3.0 over 2 samples gives an average of
    // 1.5, which is added to the running total.
    bool finishBlock() {
        if (blockSamples_ == 0) return false;
        ++blockCount_;
        blockAverage_ = static_cast<double>(static_cast<long double>(blockSum_) /
                                            static_cast<long double>(blockSamples_));
        runningTotal_ = static_cast<double>(static_cast<long double>(runningTotal_) + blockAverage_);
        return true;
    }
    double blockSum() const { return blockSum_; }
    double blockAverage() const { return blockAverage_; }
    int32_t blockCount() const { return blockCount_; }

    // Needs at least one counted block. A mean block average of 1.0 gives level 0 and result 0,
    // and one of 10.0 gives level 10 and result 20.
    int result() const {
        double average = static_cast<double>(static_cast<long double>(runningTotal_) / blockCount_);
        double level = static_cast<double>(10.0L * std::log10(static_cast<long double>(average)));
        return static_cast<int>(RoundToInt(2.0L * level));
    }

    // Positive samples may reach 32767 and others a magnitude of 32768. Each sample adds
    // (|v|+0.1)/(|x|+0.1) to the block sum, so a zero sample adds exactly 1, and 100 at gain 100
    // becomes 10000 and adds about 99.9.
    int16_t limit(int16_t sample) {
        long double x = sample;
        int64_t lim = sample > 0 ? 32767 : 32768;
        int64_t v = RoundToInt(x * gain_);
        if (v > lim || v < -lim) lowerUntilFits(x, lim, v);
        long double av = static_cast<long double>(v < 0 ? -v : v);
        long double ax = std::fabs(x);
        blockSum_ = static_cast<double>(blockSum_ + (av + 0.1L) / (ax + 0.1L));
        return static_cast<int16_t>(v);
    }

private:
    // The step is 0.1 only before rounding to double, so the true drop varies with the gain's
    // exponent; lowerUntilFits measures it.
    static double StepDown(double g) { return static_cast<double>(static_cast<long double>(g) - 0.1L); }

    // Steps of 0.1, many at once where they form an exact arithmetic
    // progression within one binary exponent of the gain.
    void lowerUntilFits(long double x, int64_t limit, int64_t& v) {
        // The gain at which |x|·gain reaches limit+0.5, for example 32767.5/20000 ≈ 1.638375 for x
        // = 20000, near where rounding stops exceeding the limit.
        const long double fitGain = (static_cast<long double>(limit) + 0.5L) / std::fabs(x);
        double prevStep = 0.0;
        while (v > limit || v < -limit) {
            double before = gain_;
            gain_ = StepDown(gain_);
            double step = before - gain_;
            int expBefore, expAfter;
            std::frexp(before, &expBefore);
            std::frexp(gain_, &expAfter);
            // Two equal steps in one binade mean the rest of that binade falls by the same step.
            // The jump stops two steps short of both the binade floor and fitGain, so those last
            // steps are taken one at a time.
            if (step == prevStep && expBefore == expAfter) {
                double binadeFloor = std::ldexp(0.5, expAfter);
                long double room = (static_cast<long double>(gain_) - binadeFloor) / step;
                long double needed = (static_cast<long double>(gain_) - fitGain) / step;
                long double jump = std::floor(std::fmin(room, needed)) - 2.0L;
                if (jump >= 1.0L)
                    gain_ = static_cast<double>(static_cast<long double>(gain_) - jump * step);
            } else {
                // A step that crossed an exponent is never taken as the first of a run.
                prevStep = expBefore == expAfter ? step : 0.0;
            }
            v = RoundToInt(x * gain_);
        }
    }

    // The starting multiplier applied to the first block.
    double gain_ = 100.0;
    double blockSum_ = 0.0;
    size_t blockSamples_ = 0;
    double blockAverage_ = 0.0;
    double runningTotal_ = 0.0;
    int32_t blockCount_ = 0;
};

}  // namespace reference
