// The normaliser's fast paths against their definitions, at every processor
// level: the peak as the largest magnitude, and every scaled value as
// ScaleSample gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "level/normalizer.h"
#include "level/sample_codec.h"
#include "support/cpu_levels.h"

namespace {

using plenart::GainPercent;
using plenart::ScaleSample;
using plenart::ScaleTable;
using plenart::TargetAmplitude;

// Gains from peaks and levels across their whole ranges, and the special
// ones: no change, exact halving, one whose ties defeat a single
// multiplication, and factors of 2^16 and beyond, whose products leave 32
// bits.
std::vector<double> Gains() {
    std::vector<double> g = {0.0, -50.0, 100.0, 6553500.0, 1e7, -1e7, GainPercent(TargetAmplitude(-10.0), 12000),
                             GainPercent(TargetAmplitude(0.1), 32767), GainPercent(TargetAmplitude(0.3), 1),
                             GainPercent(TargetAmplitude(-90.0), 32768)};
    std::mt19937 rng(8198);
    for (int k = 0; k < 60; ++k) {
        uint32_t peak = static_cast<uint32_t>(1 + rng() % 32768);
        double level = -90.0 + static_cast<double>(rng() % 904) / 10.0;
        g.push_back(GainPercent(TargetAmplitude(level), peak));
    }
    return g;
}

class NormaliserExactness : public fixture::AtEachCpuLevel {};

INSTANTIATE_TEST_SUITE_P(Levels, NormaliserExactness, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

TEST_P(NormaliserExactness, EveryValueScaledAsItsDefinitionAtManyGains) {
    // Every value, in an order that leaves a ragged tail and odd offsets.
    std::vector<int16_t> all;
    for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
    std::mt19937 rng(4099);
    std::shuffle(all.begin(), all.end(), rng);
    int computed = 0;
    for (double gain : Gains()) {
        ScaleTable table(gain);
        computed += table.byFactor();
        std::vector<int16_t> s = all;
        // Blocks of the pass's size, then a short one, then one sample.
        size_t at = 0;
        for (size_t n : {size_t{4099}, size_t{4099}, size_t{13}, size_t{1}}) {
            table.apply(s.data() + at, n);
            at += n;
        }
        table.apply(s.data() + at, s.size() - at);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(s[i], ScaleSample(all[i], gain)) << "value " << all[i] << " at gain " << gain;
    }
    // Most gains take the computed path; its results are the ones above.
    EXPECT_GT(computed, 0);
}

TEST_P(NormaliserExactness, PeakIsTheLargestMagnitudeForAnyLengthAndPlace) {
    std::mt19937 rng(2050);
    for (int run = 0; run < 400; ++run) {
        size_t n = rng() % 70;
        std::vector<int16_t> s(n);
        int range = 1 + static_cast<int>(rng() % 32768);
        for (auto& v : s) v = static_cast<int16_t>(static_cast<int>(rng() % (2 * range)) - range);
        if (n > 0 && run % 3 == 0) s[rng() % n] = -32768;
        if (n > 0 && run % 5 == 0) s[rng() % n] = 32767;
        uint32_t prev = run % 4 == 0 ? static_cast<uint32_t>(rng() % 40000) : 0;
        uint32_t want = prev;
        for (int16_t v : s) want = std::max(want, static_cast<uint32_t>(std::abs(static_cast<int32_t>(v))));
        ASSERT_EQ(plenart::PeakOf(s.data(), n, prev), want) << "run " << run << ", " << n << " samples";
    }
}

// Float samples far above full scale brought down to a level far below
// them: 1 + gain / 100 comes near 0, and a double's result strays many units
// in a float's last place from the extended one. Every result as defined,
// whether the gain lies inside or beyond the quick path's limits.
TEST_P(NormaliserExactness, FloatResultsFarBelowTheirSamplesAsDefined) {
    std::mt19937 rng(6007);
    std::uniform_real_distribution<float> loud(-1e6f, 1e6f);
    std::vector<float> in(5000);
    for (auto& x : in) x = loud(rng);
    for (double below : {0x1p-18, 0x1p-21, 0x1p-24, 0x1p-28, 0x1p-35, 0x1p-45, 0.0}) {
        const double gain = -100.0 * (1.0 - below);
        std::vector<float> out = in;
        plenart::SampleScaler({plenart::SampleType::Float32, 32}, gain)
            .processBytes(reinterpret_cast<unsigned char*>(out.data()), out.size());
        for (size_t i = 0; i < in.size(); ++i) {
            const long double x = in[i];
            const auto want = static_cast<float>(x * gain / 100 + x);
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(want))
                << in[i] << " at gain " << gain << " gave " << out[i] << ", not " << want;
        }
    }
}

// The same for the formats whose peak search has vector forms (packed 24-bit
// samples with or without unused bits, 32-bit floats): the peak found over
// pieces of any length, the largest magnitude at any place, in blocks split
// at any sample.
TEST_P(NormaliserExactness, FormatPeakIsTheLargestMagnitudeForAnyLengthAndPlace) {
    using plenart::SampleFormat;
    using plenart::SampleType;
    std::mt19937 rng(1733);
    for (const SampleFormat f : {SampleFormat{SampleType::Int24, 24}, SampleFormat{SampleType::Int24, 20},
                                 SampleFormat{SampleType::Float32, 32}}) {
        for (int run = 0; run < 300; ++run) {
            const size_t n = rng() % 90;
            std::vector<unsigned char> bytes(n * f.bytes());
            double want = 0.0;
            const auto top = static_cast<int32_t>(plenart::codec::PositiveLimit(f.validBits));
            const int32_t range = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(top));
            const size_t loud = n > 0 ? rng() % n : 0;
            for (size_t i = 0; i < n; ++i) {
                unsigned char* at = bytes.data() + i * f.bytes();
                if (f.isFloat()) {
                    float x = std::ldexp(static_cast<float>(static_cast<int32_t>(rng() % 2001) - 1000), -10 - static_cast<int>(rng() % 20));
                    if (i == loud && run % 3 == 0) x = run % 2 ? -1.75f : 3.0e5f;
                    plenart::codec::StoreFloat<float>(at, x);
                    want = std::max(want, std::fabs(static_cast<double>(x)));
                } else {
                    int64_t v = static_cast<int64_t>(rng() % (2 * static_cast<uint32_t>(range))) - range;
                    if (i == loud && run % 3 == 0) v = -plenart::codec::NegativeLimit(f.validBits);
                    if (i == loud && run % 5 == 1) v = top;
                    plenart::codec::StoreValue<SampleType::Int24>(at, v, f.unusedBits());
                    want = std::max(want, std::fabs(static_cast<double>(v)));
                }
            }
            plenart::PeakFinder peak(f);
            const size_t split = n > 0 ? rng() % (n + 1) : 0;
            peak.scanBytes(bytes.data(), split);
            peak.scanBytes(bytes.data() + split * f.bytes(), n - split);
            ASSERT_EQ(peak.peak(), want) << f.containerBits() << "/" << int{f.validBits} << ", run " << run << ", "
                                         << n << " samples split at " << split;
            ASSERT_TRUE(peak.finite());
        }
    }
}

}  // namespace
