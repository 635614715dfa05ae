// The gain-riding limiter. The gain starts at 100, drops by 0.1 until each
// sample fits its width, and grows by 6 % after every block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "level/sample_format.h"

namespace plenart {

class Compressor {
public:
    // The gain never grows past this, so that sample * gain always fits a
    // 64-bit integer (lemma R2). It lies far above anything 400 blocks of
    // silence reach.
    static constexpr double kMaxGain = 140737488355328.0;  // 2^47
    static_assert(kMaxGain * 32768.0 < 0x1p63 && kMaxGain < 0x1p50);

    // The same for any format: 2^(63 - bits) for integers of more than 16
    // valid bits, else 2^47, which also keeps a step of 0.1 lowering the
    // double (from 2^50 on it would not; lemma R2).
    static double MaxGain(SampleFormat format);

    Compressor() = default;
    explicit Compressor(SampleFormat format) : format_(format), maxGain_(MaxGain(format)) {}
    SampleFormat format() const { return format_; }

    double gain() const { return gain_; }
    void setGain(double g) { gain_ = g; }

    // Rides the gain over one block's whole samples in place, then lets it
    // grow; the ride is the kernel of the active level (kernels.h), whose
    // vector forms give the plain loop's results to the last bit.
    void processBlock(int16_t* s, size_t count);
    // The same over count samples stored in the compressor's format (a block
    // is 1025 samples of any width). Each sample x of limit L (the width's
    // largest value for x > 0, the magnitude of its smallest for x <= 0;
    // 1.0 for floats) becomes v = x * gain, rounded at its own resolution;
    // while |v| > L and gain > 0.15 the gain drops by 0.1; a v still too
    // large becomes L with x's sign. The block sum grows by
    // (|v| * s + 0.1) / (|x| * s + 0.1). For the 16-bit format this is
    // processBlock, and p must be 2-byte aligned.
    void processBytes(unsigned char* p, size_t count);
    // Closes the block just processed; false when it held no whole sample.
    // blockAverage() is then the mean gain the block's samples received.
    bool finishBlock();
    // The sum of the ratios of the block just processed.
    double blockSum() const { return blockSum_; }
    double blockAverage() const { return blockAverage_; }
    int32_t blockCount() const { return blockCount_; }
    // 20 * log10 of the mean of the block averages, rounded. blockCount() > 0.
    int result() const;

    // One sample at the current gain, lowering the gain as far as needed.
    int16_t limit(int16_t sample);

private:
    // The sample's new value at the current gain, lowering the gain as needed.
    int64_t ride(int16_t sample);

    void grow();

    SampleFormat format_ = kPlain16;
    double maxGain_ = kMaxGain;
    double gain_ = 100.0;
    double blockSum_ = 0.0;
    size_t blockSamples_ = 0;
    double blockAverage_ = 0.0;
    double runningTotal_ = 0.0;
    int32_t blockCount_ = 0;
};

}  // namespace plenart
