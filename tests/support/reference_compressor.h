// The compressor's arithmetic in its plainest form, sample by sample, for any
// sample format: each ratio divided in extended precision and added to a
// double block sum, the gain lowered by single steps of 0.1. The fast
// compressor must give the very same samples, gains and doubles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "level/sample_format.h"

namespace reference {

// A sample format as the compressor sees it, in the format's own units.
struct SampleModel {
    enum class Store { Integer, Float32, Float64 };
    long double high = 32767;  // the largest positive sample
    long double low = 32768;   // the magnitude of the most negative one
    long double scale = 1;     // a sample times this is on the 16-bit range
    Store store = Store::Integer;
    double maxGain = 140737488355328.0;  // 2^47

    // A product as the format keeps it: integers rounded to nearest, halves
    // to even (never clamped here), floats rounded to their type.
    long double stored(long double p) const {
        switch (store) {
            case Store::Float32: return static_cast<float>(p);
            case Store::Float64: return static_cast<double>(p);
            case Store::Integer: break;
        }
        return static_cast<long double>(std::llrint(p));
    }
};

inline SampleModel ModelOf(plenart::SampleFormat f) {
    SampleModel m;
    m.scale = f.scaleTo16();
    if (f.isFloat()) {
        m.high = m.low = 1;
        m.store = f.type == plenart::SampleType::Float32 ? SampleModel::Store::Float32 : SampleModel::Store::Float64;
    } else {
        m.low = std::ldexp(1.0L, f.validBits - 1);
        m.high = m.low - 1;
        if (f.validBits > 16) m.maxGain = std::ldexp(1.0, 63 - static_cast<int>(f.validBits));
    }
    return m;
}

// How a gain that does not fit comes down. Jump takes many steps of 0.1 at
// once where they form an exact arithmetic progression, and stops two short
// of where the sample fits: the very gains of single steps, in time even
// from the largest gain (integer formats; floats always step singly).
enum class Steps { Single, Jump };

class Compressor {
public:
    static constexpr double kMaxGain = 140737488355328.0;  // 2^47, the 16-bit ceiling
    static constexpr double kLeastGain = 0.15;  // below it no further step is taken

    explicit Compressor(SampleModel model = {}, Steps steps = Steps::Single) : m_(model), steps_(steps) {}
    explicit Compressor(Steps steps) : steps_(steps) {}

    double gain() const { return gain_; }
    void setGain(double g) { gain_ = g; }

    // One sample: lowered by 0.1 until it fits, or set to full scale with its
    // sign once the gain is down to its least.
    long double ride(long double x) {
        const long double lim = x > 0 ? m_.high : m_.low;
        long double v = m_.stored(x * gain_);
        lowerUntilFits(x, lim, v);
        if (std::fabs(v) > lim) v = x > 0 ? lim : -lim;
        blockSum_ = static_cast<double>(blockSum_ + (std::fabs(v) * m_.scale + 0.1L) / (std::fabs(x) * m_.scale + 0.1L));
        return v;
    }
    int16_t limit(int16_t sample) { return static_cast<int16_t>(ride(sample)); }

    // A block's samples, in place, then the gain's growth.
    template <class T>
    void processBlock(T* s, size_t count) {
        blockSum_ = 0.0;
        blockSamples_ = count;
        for (size_t i = 0; i < count; ++i) s[i] = static_cast<T>(ride(s[i]));
        gain_ = std::min(static_cast<double>(gain_ * 1.06L), m_.maxGain);
    }
    // The block's average over its whole samples; a block with none does
    // not count.
    bool finishBlock() {
        if (blockSamples_ == 0) return false;
        ++blockCount_;
        blockAverage_ = static_cast<double>(static_cast<long double>(blockSum_) /
                                            static_cast<long double>(blockSamples_));
        runningTotal_ = static_cast<double>(static_cast<long double>(runningTotal_) + blockAverage_);
        return true;
    }
    template <class T>
    void block(T* s, size_t count) {
        processBlock(s, count);
        finishBlock();
    }

    double blockSum() const { return blockSum_; }
    double blockAverage() const { return blockAverage_; }
    int32_t blockCount() const { return blockCount_; }

    int result() const {
        double average = static_cast<double>(static_cast<long double>(runningTotal_) / blockCount_);
        double level = static_cast<double>(10.0L * std::log10(static_cast<long double>(average)));
        return static_cast<int>(std::llrint(2.0L * level));
    }

private:
    static double StepDown(double g) { return static_cast<double>(static_cast<long double>(g) - 0.1L); }

    void lowerUntilFits(long double x, long double limit, long double& v) {
        if (!(std::fabs(v) > limit)) return;
        const bool jump = steps_ == Steps::Jump && m_.store == SampleModel::Store::Integer;
        // Integers: above this gain the product rounds beyond the limit.
        const long double fitGain = jump ? (limit + 0.5L) / std::fabs(x) : 0.0L;
        double prevStep = 0.0;
        while (std::fabs(v) > limit && gain_ > kLeastGain) {
            double before = gain_;
            gain_ = StepDown(gain_);
            double step = before - gain_;
            int expBefore, expAfter;
            std::frexp(before, &expBefore);
            std::frexp(gain_, &expAfter);
            if (jump && step == prevStep && expBefore == expAfter) {
                double binadeFloor = std::ldexp(0.5, expAfter);
                long double room = (static_cast<long double>(gain_) - binadeFloor) / step;
                long double needed = (static_cast<long double>(gain_) - fitGain) / step;
                long double leap = std::floor(std::fmin(room, needed)) - 2.0L;
                if (leap >= 1.0L) gain_ = static_cast<double>(static_cast<long double>(gain_) - leap * step);
            } else {
                prevStep = expBefore == expAfter ? step : 0.0;
            }
            v = m_.stored(x * gain_);
        }
    }

    SampleModel m_;
    Steps steps_ = Steps::Single;
    double gain_ = 100.0;
    double blockSum_ = 0.0;
    size_t blockSamples_ = 0;
    double blockAverage_ = 0.0;
    double runningTotal_ = 0.0;
    int32_t blockCount_ = 0;
};

}  // namespace reference
