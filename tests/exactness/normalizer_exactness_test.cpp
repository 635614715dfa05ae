// The normaliser's fast paths against their definitions: the peak as the
// largest magnitude, and every scaled value as ScaleSample gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "level/normalizer.h"

namespace {

using plenart::GainPercent;
using plenart::ScaleSample;
using plenart::ScaleTable;
using plenart::TargetAmplitude;

// Gains from peaks and levels across their whole ranges, and the special
// ones: no change, exact halving, and one whose ties defeat a single
// multiplication.
std::vector<double> Gains() {
    std::vector<double> g = {0.0, -50.0, 100.0, GainPercent(TargetAmplitude(-10.0), 12000),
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

TEST(NormaliserExactness, EveryValueScaledAsItsDefinitionAtManyGains) {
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

TEST(NormaliserExactness, PeakIsTheLargestMagnitudeForAnyLengthAndPlace) {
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

}  // namespace
