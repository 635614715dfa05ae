// The meter reads a signal to the same bits at every processor level, and a
// short signal, or one that ends in digital silence, as a plain measurement
// in one state fed in order reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "level/cpu_level.h"
#include "level/loudness.h"
#include "level/loudness_kernels.h"
#include "support/cpu_levels.h"

namespace {

using plenart::CpuLevel;
using plenart::Loudness;
namespace l = plenart::loudness;

// Tones under a swell with some noise, peaks near -4 dBFS, then `silent`
// seconds of digital zero.
std::vector<double> Material(uint32_t rate, unsigned channels, double seconds, double silent, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    const auto frames = static_cast<size_t>(seconds * rate), quiet = static_cast<size_t>(silent * rate);
    std::vector<double> s((frames + quiet) * channels, 0.0);
    const double f1 = 110.0 * (1 + seed % 7), f2 = 330.0 + seed % 13;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 0.7 * t);
        for (unsigned c = 0; c < channels; ++c)
            s[i * channels + c] = swell * (0.3 * std::sin(2 * std::numbers::pi * f1 * t + c) +
                                           0.2 * std::sin(2 * std::numbers::pi * f2 * t) + noise(random));
    }
    return s;
}

Loudness Measure(uint32_t rate, unsigned channels, const std::vector<double>& s) {
    plenart::LoudnessMeter meter(rate, channels);
    meter.addFrames(s.data(), s.size() / channels);
    return meter.result();
}

bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

struct LevelCase {
    const char* name;
    uint32_t rate;
    unsigned channels;
    double seconds, silent;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class EveryLevel : public testing::TestWithParam<LevelCase> {};

// Each signal at each level this run reaches, against the highest: the
// integrated loudness and the true peak bit for bit. Several seeds a case,
// as one rounding apart shows in the reading's last bit only now and then.
TEST_P(EveryLevel, ReadsTheSameBits) {
    const LevelCase& c = GetParam();
    int compared = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const std::vector<double> s = Material(c.rate, c.channels, c.seconds, c.silent, seed);
        std::optional<Loudness> first;
        for (CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Plain}) {
            const fixture::AtCpuLevel at(level);
            if (!at.ok()) continue;  // not in this run
            const Loudness got = Measure(c.rate, c.channels, s);
            ASSERT_TRUE(got.measurable);
            if (!first) {
                first = got;
                continue;
            }
            ++compared;
            EXPECT_TRUE(Same(got.integrated, first->integrated))
                << "seed " << seed << " at " << plenart::CpuLevelName(level) << ": " << got.integrated << " against "
                << first->integrated << " (difference " << got.integrated - first->integrated << ")";
            EXPECT_TRUE(Same(got.truePeak, first->truePeak))
                << "seed " << seed << " at " << plenart::CpuLevelName(level) << ": true peak " << got.truePeak
                << " against " << first->truePeak;
            // The range and the loudest blocks follow from the same sub-blocks.
            for (auto figure : {&Loudness::range, &Loudness::maxMomentary, &Loudness::maxShortTerm}) {
                const std::optional<double> &mine = got.*figure, &highest = (*first).*figure;
                ASSERT_EQ(mine.has_value(), highest.has_value());
                if (mine) {
                    EXPECT_TRUE(Same(*mine, *highest))
                        << "seed " << seed << " at " << plenart::CpuLevelName(level) << ": " << *mine << " against "
                        << *highest;
                }
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "one processor level in this run";
}

INSTANTIATE_TEST_SUITE_P(
    Meter, EveryLevel,
    testing::Values(LevelCase{"Stereo44kShort", 44100, 2, 1.5, 0.0},
                    LevelCase{"Stereo44kTwoChunksAndABit", 44100, 2, 24.1, 0.0},
                    LevelCase{"Stereo48kThenSilence", 48000, 2, 2.0, 6.0},
                    LevelCase{"Mono8k", 8000, 1, 9.7, 0.0},
                    LevelCase{"FivePointOne96k", 96000, 6, 2.3, 0.0},
                    LevelCase{"Stereo192kNoOversampling", 192000, 2, 1.1, 0.0},
                    LevelCase{"TwentyFourChannels192kCarried", 192000, 24, 1.2, 0.0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Short signals against one state fed in order ---------------------------

// The meter's definition measured the plain way: one filter state a
// channel from the signal's start, in extended precision, no flushing of
// subnormals; the true peak as the meter's own folded filter in floats,
// in order, with silence before the signal.
Loudness OneState(uint32_t rate, unsigned channels, const std::vector<double>& s) {
    const l::KWeighting w = l::DesignKWeighting(rate);
    const l::TruePeakFilter f = l::DesignTruePeak(rate);
    const long double g = std::sqrt(static_cast<long double>(w.energyScale));
    const size_t frames = s.size() / channels;
    const uint64_t sub = (rate + 5) / 10;
    std::vector<long double> energy(frames / sub, 0.0L);
    float peak = 0.0f;
    for (unsigned c = 0; c < channels; ++c) {
        long double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
        std::vector<float> x(frames + l::kPeakHistory, 0.0f);
        for (size_t i = 0; i < frames; ++i) x[i + l::kPeakHistory] = static_cast<float>(s[i * channels + c]);
        for (size_t i = 0; i < frames; ++i) {
            const long double v = x[i + l::kPeakHistory];
            const long double y = w.shelf.b0 * v + t0;
            t0 = w.shelf.b1 * v - w.shelf.a1 * y + t1;
            t1 = w.shelf.b2 * v - w.shelf.a2 * y;
            const long double z = g * y + t2;
            t2 = -2.0L * g * y - w.highPass.a1 * z + t3;
            t3 = g * y - w.highPass.a2 * z;
            if (i / sub < energy.size()) energy[i / sub] += z * z;  // mono or stereo: each channel weighs 1

            const float* r = x.data() + i + l::kPeakHistory;
            const unsigned taps = f.phases == 0 ? 0 : f.taps;
            float mid = 0.0f, sum = 0.0f, diff = 0.0f;
            for (unsigned k = 0; k < taps / 2; ++k) {
                const float a = r[-static_cast<std::ptrdiff_t>(k)], b = r[-static_cast<std::ptrdiff_t>(taps - 1 - k)];
                mid += f.middle[k] * (a + b);
                if (f.factor == 4) {
                    sum += f.pairSum[k] * (a + b);
                    diff += f.pairDiff[k] * (a - b);
                }
            }
            peak = std::max(peak, std::max(std::fabs(*r), std::max(std::fabs(mid), 0.5f * (std::fabs(sum) + std::fabs(diff)))));
        }
    }
    Loudness r;
    r.truePeak = peak;
    const long double absolute = std::pow(10.0L, (-70.0L + 0.691L) / 10.0L);
    std::vector<long double> blocks;
    long double total = 0;
    for (size_t j = 0; j + 4 <= energy.size(); ++j) {
        const long double z = (energy[j] + energy[j + 1] + energy[j + 2] + energy[j + 3]) / (4.0L * sub);
        if (z >= absolute) {
            blocks.push_back(z);
            total += z;
        }
    }
    if (blocks.empty()) return r;
    const long double relative = total / blocks.size() / 10.0L;
    long double gated = 0;
    size_t count = 0;
    for (long double z : blocks)
        if (z >= relative) gated += z, ++count;
    r.measurable = true;
    r.integrated = static_cast<double>(10.0L * std::log10(gated / count) - 0.691L);
    return r;
}

struct ShortCase {
    const char* name;
    uint32_t rate;
    unsigned channels;
    size_t frames;  // of material
    double silent;  // seconds of digital zero after it
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortSignals : public testing::TestWithParam<ShortCase> {};

// Lengths around the 400 ms block, the lanes' stretches and a whole chunk
// (524,288 stereo frames), and silence long enough for the weighting's
// output to fall below the smallest normal double: loudness within 1e-6 LU,
// the true peak to the bit, at every level.
TEST_P(ShortSignals, ReadAsOneStateFedInOrderReadsThem) {
    const ShortCase& c = GetParam();
    std::vector<double> s = Material(c.rate, c.channels, static_cast<double>(c.frames) / c.rate + 1.0, 0.0, 5);
    s.resize(c.frames * c.channels);
    s.resize(s.size() + static_cast<size_t>(c.silent * c.rate) * c.channels, 0.0);
    const Loudness want = OneState(c.rate, c.channels, s);
    ASSERT_TRUE(want.measurable);
    for (CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Plain}) {
        const fixture::AtCpuLevel at(level);
        if (!at.ok()) continue;
        SCOPED_TRACE(plenart::CpuLevelName(level));
        const Loudness got = Measure(c.rate, c.channels, s);
        ASSERT_TRUE(got.measurable);
        EXPECT_NEAR(got.integrated, want.integrated, 1e-6);
        EXPECT_EQ(got.truePeak, want.truePeak);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meter, ShortSignals,
    testing::Values(ShortCase{"OneBlock", 44100, 2, 17640, 0.0},
                    ShortCase{"OneBlockAndAFrame", 44100, 2, 17641, 0.0},
                    ShortCase{"OneAndAHalfSeconds", 44100, 2, 66150, 0.0},
                    ShortCase{"OneAndAHalfSecondsEndingSilent", 44100, 2, 57330, 0.2},
                    ShortCase{"ASecondThenEightSilent", 44100, 2, 44100, 8.0},
                    ShortCase{"EightStretchesAndOneFrame", 44100, 2, 8 * 8269 + 1, 0.0},
                    ShortCase{"AChunkAndAFrame", 44100, 2, 524289, 0.0},
                    ShortCase{"ElevenPointEightSeconds", 44100, 2, 520380, 0.0},
                    ShortCase{"Mono8kOdd", 8000, 1, 7001, 0.0},
                    ShortCase{"Mono48kThenSilence", 48000, 1, 30011, 5.0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The caller's floating-point mode ---------------------------------------

#if defined(__x86_64__)
// The meter flushes subnormals only while it works: a caller's MXCSR, with
// the flushing off or on, is as it was after feeding and reading.
TEST(MeterFloatingPoint, LeavesTheCallersModeAsItWas) {
    constexpr unsigned kFlush = 0x8040;  // FTZ and DAZ
    const unsigned saved = _mm_getcsr();
    const std::vector<double> s = Material(44100, 2, 13.0, 4.0, 3);  // whole chunks on the threads and a last one
    for (unsigned mode : {0u, kFlush}) {
        _mm_setcsr((saved & ~kFlush) | mode);
        plenart::LoudnessMeter meter(44100, 2);
        meter.addFrames(s.data(), s.size() / 2);
        EXPECT_EQ(_mm_getcsr() & kFlush, mode) << "after feeding";
        EXPECT_TRUE(meter.result().measurable);
        EXPECT_EQ(_mm_getcsr() & kFlush, mode) << "after the reading";
    }
    _mm_setcsr(saved);
}
#endif

}  // namespace
