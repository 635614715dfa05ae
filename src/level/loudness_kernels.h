// The loudness meter's inner loops: the K-weighting with its energy sums,
// and the true peak, over samples laid out in lanes. One row holds one frame
// of each lane; a lane is one channel of one stretch of the signal, so that
// the lanes of a row are independent and run side by side in a vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "level/cpu_level.h"

namespace plenart::loudness {

// Lanes are handled in blocks of this many; a row's lane count is a multiple.
constexpr size_t kLaneBlock = 16;

// Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2;
// s2 = b2 x - a2 y.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The high shelf, then the high pass of the K-weighting, for one rate, in
// the form whose every step rounds once at every level (WeighPlain gives
// the order): the shelf's numerator has 29 significant bits at most, so
// that its products with a float sample are exact and a fused
// multiply-add rounds as the product and the sum do; the high pass runs
// with the numerator (1, -2, 1), exact as well, and its gain g enters the
// energy as g^2 (energyScale).
struct KWeighting {
    Biquad shelf, highPass;
    double energyScale = 1.0;
};

// The shelf as the bilinear transform of its analog prototype, prewarped at
// its corner. The high pass likewise, with its numerator scaled by the rate's
// own normalisation: at 48 kHz it is (1, -2, 1) as BS.1770 tabulates it, and
// below 48 kHz the pass band stays where it is at 48 kHz instead of rising
// with the rate's larger a0 (+0.22 dB at 8 kHz).
KWeighting DesignKWeighting(uint32_t rate);

// The true peak's oversampling: a Hann-windowed sinc of 49 taps split into
// `factor` phases. The phase that lands on the input samples is the sample
// itself; the others have `taps` coefficients each, applied to the sample
// and the taps - 1 before it. A factor of 1 is the sample peak only.
struct TruePeakFilter {
    unsigned factor = 1;
    unsigned taps = 0;    // 12 for 4x, 24 for 2x
    unsigned phases = 0;  // the phases between samples: factor - 1
    float c[3][24] = {};
    // The same filter folded on its symmetry, as every level runs it. The
    // middle phase (4x: the second; 2x: the only one) is symmetric, so it
    // takes middle[t] times x[-t] + x[-(taps-1-t)]. At 4x the first and third
    // phases mirror each other, a and b with a[t] = b[taps-1-t], so that
    // with S = sum of pairSum[t] (x[-t] + x[-(taps-1-t)]) and D = sum of
    // pairDiff[t] (x[-t] - x[-(taps-1-t)]), the larger of |a| and |b| is
    // (|S| + |D|) / 2. Half the multiplications, for rounding in the last
    // float bit.
    float middle[12] = {};
    float pairSum[6] = {};
    float pairDiff[6] = {};
};

// 4x below 96 kHz, 2x below 192 kHz, none above.
TruePeakFilter DesignTruePeak(uint32_t rate);

// The rows a true peak looks back from a sample.
constexpr size_t kPeakHistory = 23;

// The two sections' states of each lane of a block.
struct WeighState {
    double s[4][kLaneBlock];
};

struct Kernels {
    // count packed little-endian 24-bit samples (all 24 bits valid) as
    // floats, full scale at 1.0.
    void (*load24)(const unsigned char* p, size_t count, float* out);
    // Rows [0, rows) of `segments` stretches of 16-bit frames (`channels`
    // samples each), stretch s starting at from[s], into rows of `lanes`
    // floats at `to`, lane s * channels + c, full scale at 32768.
    void (*turn16)(const int16_t* const* from, unsigned segments, unsigned channels, size_t rows, size_t lanes,
                   float* to);
    // Runs the rows [begin, end) of the lane block at `rows` (stride floats
    // between rows) through the weighting, from and into `state`; energy[l]
    // receives the sum of lane l's squared outputs. Every level gives
    // WeighPlain's bits.
    void (*weigh)(const float* rows, size_t stride, size_t begin, size_t end, const KWeighting& k, WeighState& state,
                  double* energy);
    // peak[l] receives the largest magnitude of lane l's samples and of its
    // oversampled values in the rows [begin, end); begin >= kPeakHistory.
    void (*peak)(const float* rows, size_t stride, size_t begin, size_t end, const TruePeakFilter& f, float* peak);
};

// The loops of the given level (one the processor has).
Kernels KernelsFor(CpuLevel level);

}  // namespace plenart::loudness
