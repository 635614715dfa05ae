// The meter against libebur128, an independent implementation of the same
// standard: the EBU's loudness test signals at every rate, long random
// material, and the true peak, at every processor level.
#include <ebur128.h>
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

#include "level/cpu_level.h"
#include "level/loudness.h"
#include "support/cpu_levels.h"

namespace {

using plenart::CpuLevel;
using plenart::Loudness;

constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};

// The reference's speaker for each channel, in the usual WAV order.
std::vector<int> Speakers(unsigned channels) {
    switch (channels) {
    case 1: return {EBUR128_LEFT};
    case 2: return {EBUR128_LEFT, EBUR128_RIGHT};
    case 5: return {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    case 6:
        return {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    default: {
        // Eight or more: L R C LFE, back and side surrounds, then the rest.
        std::vector<int> map = {EBUR128_LEFT,  EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                EBUR128_Mp135, EBUR128_Mm135, EBUR128_Mp090,  EBUR128_Mm090};
        map.resize(channels, EBUR128_CENTER);
        return map;
    }
    }
}

struct Reference {
    double integrated = 0.0;
    double truePeak = 0.0;
};

Reference MeasureWithReference(uint32_t rate, unsigned channels, const std::vector<double>& s, bool truePeak) {
    ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
    const std::vector<int> map = Speakers(channels);
    for (unsigned c = 0; c < channels; ++c) ebur128_set_channel(st, c, map[c]);
    ebur128_add_frames_double(st, s.data(), s.size() / channels);
    Reference r;
    ebur128_loudness_global(st, &r.integrated);
    for (unsigned c = 0; truePeak && c < channels; ++c) {
        double peak = 0.0;
        ebur128_true_peak(st, c, &peak);
        r.truePeak = std::max(r.truePeak, peak);
    }
    ebur128_destroy(&st);
    return r;
}

Loudness Measure(uint32_t rate, unsigned channels, const std::vector<double>& s) {
    plenart::LoudnessMeter meter(rate, channels);
    meter.addFrames(s.data(), s.size() / channels);
    return meter.result();
}

// Our high pass keeps its 48 kHz pass-band gain at every rate, where the
// reference's grows with the rate's normalisation 1 + K/Q + K^2: a constant
// factor on every sample's weighted value, so a constant offset in LU.
double HighPassOffset(uint32_t rate) {
    auto a0 = [](double r) {
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / r);
        return 1.0 + k / 0.5003270373238773 + k * k;
    };
    return 20.0 * std::log10(a0(48000.0) / a0(rate));
}

// A stretch of sine: its length and its peak level in each channel (dBFS;
// minus infinity for silence).
struct Stretch {
    double seconds;
    std::vector<double> dbfs;
};

// Calls feed with the sines, interleaved, a second at a time.
template <typename Feed>
void Sines(uint32_t rate, const std::vector<Stretch>& stretches, double hz, Feed feed) {
    const auto channels = stretches.front().dbfs.size();
    std::vector<double> s;
    size_t n = 0;
    for (const Stretch& st : stretches) {
        const auto frames = static_cast<size_t>(std::llround(st.seconds * rate));
        std::vector<double> amplitude;
        for (double dbfs : st.dbfs) amplitude.push_back(std::pow(10.0, dbfs / 20.0));
        const double step = 2.0 * std::numbers::pi * hz / rate;
        const double cosStep = std::cos(step), sinStep = std::sin(step);
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < frames; ++i, ++n) {
            // A rotating phasor, set afresh each second so that it cannot drift.
            if (i == 0 || s.empty()) {
                const double phase = std::fmod(step * static_cast<double>(n), 2.0 * std::numbers::pi);
                re = std::cos(phase);
                im = std::sin(phase);
            }
            for (size_t c = 0; c < channels; ++c) s.push_back(amplitude[c] * im);
            const double turned = re * cosStep - im * sinStep;
            im = im * cosStep + re * sinStep;
            re = turned;
            if (s.size() == rate * channels) {
                feed(s);
                s.clear();
            }
        }
    }
    if (!s.empty()) feed(s);
}

std::vector<double> Sines(uint32_t rate, const std::vector<Stretch>& stretches, double hz) {
    std::vector<double> all;
    Sines(rate, stretches, hz, [&](const std::vector<double>& s) { all.insert(all.end(), s.begin(), s.end()); });
    return all;
}

struct EbuCase {
    const char* name;
    std::vector<Stretch> stretches;
    double lufs;  // what the EBU's meters must read, within 0.1 LU; NaN: not given
};
void PrintTo(const EbuCase& c, std::ostream* os) { *os << c.name; }

std::vector<double> Both(double dbfs) { return {dbfs, dbfs}; }

const EbuCase kEbuCases[] = {
    // Minimum requirements for loudness meters: stereo 1 kHz sines.
    {"Tech3341Case1", {{20, Both(-23)}}, -23.0},
    {"Tech3341Case2", {{20, Both(-33)}}, -33.0},
    {"Tech3341Case3", {{10, Both(-36)}, {60, Both(-23)}, {10, Both(-36)}}, -23.0},
    {"Tech3341Case4", {{10, Both(-72)}, {10, Both(-36)}, {60, Both(-23)}, {10, Both(-36)}, {10, Both(-72)}}, -23.0},
    {"Tech3341Case5", {{20, Both(-26)}, {20.1, Both(-20)}, {20, Both(-26)}}, -23.0},
    {"Tech3341Case6FivePointZero", {{20, {-28, -28, -24, -30, -30}}}, -23.0},
    // Loudness range signals, here for their gating: steps between levels.
    {"Tech3342Case1", {{20, Both(-20)}, {20, Both(-30)}}, NAN},
    {"Tech3342Case2", {{20, Both(-20)}, {20, Both(-15)}}, NAN},
    {"Tech3342Case3", {{20, Both(-40)}, {20, Both(-20)}}, NAN},
    {"Tech3342Case4", {{20, Both(-50)}, {20, Both(-35)}, {20, Both(-20)}, {20, Both(-35)}, {20, Both(-50)}}, NAN},
    // 5.1 with a loud LFE, which must not count, and mono.
    {"FivePointOneLoudLfe", {{12, {-28, -28, -24, -6, -30, -30}}}, -23.0},
    {"Mono", {{12, {-20}}, {3, {-45}}}, NAN},
};

class EbuSignals : public testing::TestWithParam<EbuCase> {};

TEST_P(EbuSignals, ReadAsTheReferenceAtEveryRate) {
    const EbuCase& c = GetParam();
    const auto channels = static_cast<unsigned>(c.stretches.front().dbfs.size());
    for (uint32_t rate : kRates) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I);
        const std::vector<int> map = Speakers(channels);
        for (unsigned ch = 0; ch < channels; ++ch) ebur128_set_channel(st, ch, map[ch]);
        plenart::LoudnessMeter meter(rate, channels);
        Sines(rate, c.stretches, 1000.0, [&](const std::vector<double>& s) {
            ebur128_add_frames_double(st, s.data(), s.size() / channels);
            meter.addFrames(s.data(), s.size() / channels);
        });
        double want = 0.0;
        ebur128_loudness_global(st, &want);
        ebur128_destroy(&st);
        const Loudness got = meter.result();
        ASSERT_TRUE(got.measurable);
        EXPECT_NEAR(got.integrated, want + HighPassOffset(rate), 0.001);
        if (!std::isnan(c.lufs) && rate >= 44100) {
            EXPECT_NEAR(got.integrated, c.lufs, 0.1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loudness, EbuSignals, testing::ValuesIn(kEbuCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The high pass is designed for each rate: a 100 Hz tone, where the low rates'
// error showed, reads the same at every rate.
TEST(LoudnessMeter, ALowToneReadsTheSameAtEveryRate) {
    const double at48k = Measure(48000, 1, Sines(48000, {{3, {-20}}}, 100.0)).integrated;
    for (uint32_t rate : kRates) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        EXPECT_NEAR(Measure(rate, 1, Sines(rate, {{3, {-20}}}, 100.0)).integrated, at48k, 0.02);
    }
}

// Noise in stretches of random level and colour, with clicks: long enough for
// many chunks over many threads at 44.1 kHz.
std::vector<double> RandomMaterial(uint32_t rate, unsigned channels, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<double> s(frames * channels);
    std::vector<double> low(channels, 0.0);
    double gain = 0.1, smoothing = 0.5;
    for (size_t i = 0; i < frames; ++i) {
        if (i % (rate / 4) == 0) {
            gain = std::pow(10.0, -60.0 * uniform(random) / 20.0) * 0.3;
            smoothing = 0.99 * uniform(random);
        }
        for (unsigned c = 0; c < channels; ++c) {
            low[c] = smoothing * low[c] + (1.0 - smoothing) * noise(random);
            s[i * channels + c] = std::clamp(gain * low[c], -1.0, 1.0);
        }
        if (uniform(random) < 2e-5) s[i * channels] = uniform(random) < 0.5 ? -0.99 : 0.99;
    }
    return s;
}

struct LevelCase {
    const char* name;
    uint32_t rate;
    unsigned channels;
    double seconds;
};

// Every processor level the machine has, forced: loudness within 0.001 LU
// and true peak within 0.01 dB of the reference, whose oversampling filter
// the meter reproduces.
TEST(LoudnessMeter, EveryLevelAgreesWithTheReference) {
    const LevelCase cases[] = {
        {"stereo 44.1 kHz, many chunks", 44100, 2, 90.0},
        {"mono 8 kHz", 8000, 1, 40.0},
        {"5.1 at 96 kHz, 2x oversampling", 96000, 6, 12.0},
        {"stereo at 192 kHz, no oversampling", 192000, 2, 6.0},
        {"24 channels at 192 kHz, one stretch a chunk", 192000, 24, 3.0},
    };
    for (const LevelCase& c : cases) {
        const std::vector<double> s = RandomMaterial(c.rate, c.channels, c.seconds, c.rate + c.channels);
        const Reference want = MeasureWithReference(c.rate, c.channels, s, true);
        for (CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Plain}) {
            const fixture::AtCpuLevel at(level);
            if (!at.ok()) continue;  // not in this run
            SCOPED_TRACE(std::string(c.name) + " at " + plenart::CpuLevelName(level));
            const Loudness got = Measure(c.rate, c.channels, s);
            ASSERT_TRUE(got.measurable);
            EXPECT_NEAR(got.integrated, want.integrated + HighPassOffset(c.rate), 0.001);
            EXPECT_NEAR(got.truePeakDb(), 20.0 * std::log10(want.truePeak), 0.01);
        }
    }
}

// Peaks between samples, the oversampling's purpose: sines whose samples miss
// their crests, and single clicks, whose ringing the filter shows.
TEST(LoudnessMeter, TruePeaksAsTheReferenceFindsThem) {
    struct Case {
        const char* name;
        double hz;  // of a sine; 0: clicks in silence
        double phase;
    };
    const Case cases[] = {{"quarter rate, off its crests", -4.0, std::numbers::pi / 4},
                          {"997 Hz", 997.0, 0.3},
                          {"near Nyquist", -2.2, 0.1},
                          {"clicks", 0.0, 0.0}};
    for (const Case& k : cases)
        for (uint32_t rate : {uint32_t{44100}, uint32_t{48000}, uint32_t{96000}, uint32_t{192000}}) {
            const double hz = k.hz < 0 ? rate / -k.hz : k.hz;
            std::vector<double> s(static_cast<size_t>(rate) * 2 * 2, 0.0);
            for (size_t i = 0; i < s.size() / 2; ++i) {
                const double v =
                    k.hz == 0.0 ? (i % 9973 == 17 ? 0.7 : 0.0)
                                : 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + k.phase);
                s[2 * i] = v;
                s[2 * i + 1] = -0.8 * v;
            }
            const Reference want = MeasureWithReference(rate, 2, s, true);
            for (CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Plain}) {
                const fixture::AtCpuLevel at(level);
                if (!at.ok()) continue;  // not in this run
                SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(rate) + " Hz, " +
                             plenart::CpuLevelName(level));
                EXPECT_NEAR(Measure(rate, 2, s).truePeakDb(), 20.0 * std::log10(want.truePeak), 0.01);
            }
        }
}

}  // namespace

namespace {

// The reference's loudness range, and its momentary and short-term loudness
// read every 100 ms as a meter's display would, their largest kept. The
// reference's own range steps its short-term blocks by a second, where the
// meter steps them by 100 ms; `everyTenth` is the range of the short-term
// readings every 100 ms, gated and ranked here.
struct Spread {
    double range = 0.0;
    double everyTenth = 0.0;
    double maxMomentary = -HUGE_VAL;
    double maxShortTerm = -HUGE_VAL;
};

Spread SpreadWithReference(uint32_t rate, const std::vector<int>& map, const std::vector<double>& s) {
    const auto channels = static_cast<unsigned>(map.size());
    ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_LRA);
    for (unsigned c = 0; c < channels; ++c) ebur128_set_channel(st, c, map[c]);
    const size_t step = (rate + 5) / 10, frames = s.size() / channels;
    Spread r;
    std::vector<double> shortTerm;
    for (size_t at = 0, n = 1; at + step <= frames; at += step, ++n) {
        ebur128_add_frames_double(st, s.data() + at * channels, step);
        double v = 0.0;
        if (n >= 4 && ebur128_loudness_momentary(st, &v) == EBUR128_SUCCESS) r.maxMomentary = std::max(r.maxMomentary, v);
        if (n >= 30 && ebur128_loudness_shortterm(st, &v) == EBUR128_SUCCESS) {
            r.maxShortTerm = std::max(r.maxShortTerm, v);
            if (v >= -70.0) shortTerm.push_back(v);
        }
    }
    ebur128_loudness_range(st, &r.range);
    ebur128_destroy(&st);
    double mean = 0.0;
    for (double v : shortTerm) mean += std::pow(10.0, v / 10.0) / static_cast<double>(shortTerm.size());
    std::erase_if(shortTerm, [&](double v) { return v < 10.0 * std::log10(mean) - 20.0; });
    std::sort(shortTerm.begin(), shortTerm.end());
    if (!shortTerm.empty()) {
        const auto rank = [&](double p) { return shortTerm[static_cast<size_t>(static_cast<double>(shortTerm.size() - 1) * p + 0.5)]; };
        r.everyTenth = rank(0.95) - rank(0.10);
    }
    return r;
}

void ExpectSpreadAsReference(const Loudness& got, const Spread& want, uint32_t rate) {
    ASSERT_TRUE(got.range && got.maxMomentary && got.maxShortTerm);
    EXPECT_NEAR(*got.range, want.everyTenth, 0.01);
    EXPECT_NEAR(*got.maxMomentary, want.maxMomentary + HighPassOffset(rate), 0.01);
    EXPECT_NEAR(*got.maxShortTerm, want.maxShortTerm + HighPassOffset(rate), 0.01);
}

struct RangeCase {
    const char* name;
    std::vector<Stretch> stretches;
    double range;  // what the EBU's meters must read, within 1 LU
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const RangeCase kRangeCases[] = {
    {"TwoLevelsTenApart", {{20, Both(-20)}, {20, Both(-30)}}, 10.0},
    {"TwoLevelsFiveApart", {{20, Both(-20)}, {20, Both(-15)}}, 5.0},
    {"TwoLevelsTwentyApart", {{20, Both(-40)}, {20, Both(-20)}}, 20.0},
    {"FiveSteps", {{20, Both(-50)}, {20, Both(-35)}, {20, Both(-20)}, {20, Both(-35)}, {20, Both(-50)}}, 15.0},
    // The quietest stretch falls under the relative gate: 10 LU, not 25.
    {"UnderTheRelativeGate", {{20, Both(-20)}, {20, Both(-30)}, {20, Both(-45)}}, 10.0},
    {"SteadyFivePointOne", {{30, {-28, -28, -24, -6, -30, -30}}}, 0.0},
};

class LoudnessRange : public testing::TestWithParam<RangeCase> {};

TEST_P(LoudnessRange, ReadsAsTheReference) {
    const RangeCase& c = GetParam();
    const auto channels = static_cast<unsigned>(c.stretches.front().dbfs.size());
    for (uint32_t rate : {uint32_t{44100}, uint32_t{48000}, uint32_t{96000}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const std::vector<double> s = Sines(rate, c.stretches, 1000.0);
        const Loudness got = Measure(rate, channels, s);
        const Spread want = SpreadWithReference(rate, Speakers(channels), s);
        ExpectSpreadAsReference(got, want, rate);
        EXPECT_NEAR(*got.range, want.range, 0.1);
        EXPECT_NEAR(*got.range, c.range, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Loudness, LoudnessRange, testing::ValuesIn(kRangeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Long random material at every processor level: as the reference reads it,
// and the same bits at each level.
TEST(LoudnessMeter, RangeAndLoudestBlocksAtEveryLevel) {
    const LevelCase cases[] = {
        {"stereo 44.1 kHz, many chunks", 44100, 2, 120.0},
        {"5.1 at 48 kHz", 48000, 6, 40.0},
    };
    for (const LevelCase& c : cases) {
        const std::vector<double> s = RandomMaterial(c.rate, c.channels, c.seconds, c.rate + 7 * c.channels);
        const Spread want = SpreadWithReference(c.rate, Speakers(c.channels), s);
        std::optional<Loudness> first;
        for (CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Plain}) {
            const fixture::AtCpuLevel at(level);
            if (!at.ok()) continue;  // not in this run
            SCOPED_TRACE(std::string(c.name) + " at " + plenart::CpuLevelName(level));
            const Loudness got = Measure(c.rate, c.channels, s);
            ExpectSpreadAsReference(got, want, c.rate);
            EXPECT_GT(*got.range, 5.0);  // material that spreads
            if (!first) {
                first = got;
                continue;
            }
            EXPECT_EQ(std::bit_cast<uint64_t>(*got.range), std::bit_cast<uint64_t>(*first->range));
            EXPECT_EQ(std::bit_cast<uint64_t>(*got.maxMomentary), std::bit_cast<uint64_t>(*first->maxMomentary));
            EXPECT_EQ(std::bit_cast<uint64_t>(*got.maxShortTerm), std::bit_cast<uint64_t>(*first->maxShortTerm));
        }
    }
}

// Long noise at random levels, each held for seconds, as programme material
// moves between scenes: the reference's own range, whose blocks step by a
// second, reads the same within 0.1 LU.
TEST(LoudnessMeter, RangeOfNoiseAtHeldLevelsAsTheReferenceReadsIt) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        constexpr uint32_t kRate = 48000;
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> level(-45.0, -15.0);
        std::vector<double> s;
        for (int scene = 0; scene < 30; ++scene) {
            const double gain = std::pow(10.0, level(random) / 20.0);
            for (size_t i = 0; i < 10 * kRate; ++i) {
                s.push_back(std::clamp(gain * noise(random), -1.0, 1.0));
                s.push_back(std::clamp(gain * noise(random), -1.0, 1.0));
            }
        }
        const Spread want = SpreadWithReference(kRate, Speakers(2), s);
        const Loudness got = Measure(kRate, 2, s);
        ExpectSpreadAsReference(got, want, kRate);
        EXPECT_NEAR(*got.range, want.range, 0.1);
        EXPECT_GT(*got.range, 10.0);
    }
}

// Shorter than a short-term block: no range and no short-term loudness, but
// the momentary; digital silence of any length has no range.
TEST(LoudnessMeter, RangeNeedsAShortTermBlock) {
    const Loudness shortSine = Measure(48000, 2, Sines(48000, {{2.9, Both(-20)}}, 1000.0));
    ASSERT_TRUE(shortSine.measurable);
    EXPECT_FALSE(shortSine.range);
    EXPECT_FALSE(shortSine.maxShortTerm);
    ASSERT_TRUE(shortSine.maxMomentary);
    EXPECT_NEAR(*shortSine.maxMomentary, -20.0, 0.1);  // a -20 dBFS sine in both channels
    const Loudness silence = Measure(48000, 2, std::vector<double>(48000 * 2 * 5, 0.0));
    EXPECT_FALSE(silence.range);
    ASSERT_TRUE(silence.maxShortTerm);
    EXPECT_EQ(*silence.maxShortTerm, -HUGE_VAL);
}

}  // namespace

namespace {

// An extensible file's speaker mask places its channels: the meter weighs
// them as the reference weighs the same speakers, where the count alone
// would have weighed them otherwise.
struct MaskCase {
    const char* name;
    uint32_t mask;
    std::vector<int> speakers;  // the reference's, channel by channel
    bool countDiffers;          // the count's weights read more than 0.5 LU apart
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

const MaskCase kMaskCases[] = {
    {"ThreePointOneBackCentre", 0x1 | 0x2 | 0x8 | 0x100, {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED, EBUR128_Mp180}, true},
    {"LfeThird", 0x1 | 0x2 | 0x8, {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED}, true},
    {"QuadOnBacks", 0x1 | 0x2 | 0x10 | 0x20,
     {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND}, false},
    {"FivePointOneOnSides", 0x60F,
     {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp090, EBUR128_Mm090}, false},
    {"SevenPointOne", 0x63F,
     {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_Mp135, EBUR128_Mm135, EBUR128_Mp090,
      EBUR128_Mm090},
     false},
    {"FewerSpeakersThanChannels", 0x1 | 0x2 | 0x8,
     {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED, EBUR128_CENTER, EBUR128_CENTER}, true},
    // Only a bit of no defined speaker: the count's weights.
    {"NoDefinedSpeaker", 0x80000000,
     {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND}, false},
};

class ChannelMask : public testing::TestWithParam<MaskCase> {};

TEST_P(ChannelMask, WeighsTheSpeakersAsTheReference) {
    const MaskCase& c = GetParam();
    const auto channels = static_cast<unsigned>(c.speakers.size());
    // Each channel at its own level, the LFE loudest.
    std::vector<double> dbfs;
    for (unsigned ch = 0; ch < channels; ++ch) dbfs.push_back(c.speakers[ch] == EBUR128_UNUSED ? -6.0 : -30.0 + 2.0 * ch);
    constexpr uint32_t kRate = 48000;
    const std::vector<double> s = Sines(kRate, {{6, dbfs}}, 1000.0);
    plenart::LoudnessMeter masked(kRate, channels, c.mask);
    masked.addFrames(s.data(), s.size() / channels);
    ebur128_state* st = ebur128_init(channels, kRate, EBUR128_MODE_I);
    for (unsigned ch = 0; ch < channels; ++ch) ebur128_set_channel(st, ch, c.speakers[ch]);
    ebur128_add_frames_double(st, s.data(), s.size() / channels);
    double reference = 0.0;
    ebur128_loudness_global(st, &reference);
    ebur128_destroy(&st);
    const Loudness got = masked.result();
    ASSERT_TRUE(got.measurable);
    EXPECT_NEAR(got.integrated, reference, 0.001);
    const double byCount = Measure(kRate, channels, s).integrated;
    EXPECT_EQ(std::abs(got.integrated - byCount) > 0.5, c.countDiffers) << got.integrated << " by count " << byCount;
}

INSTANTIATE_TEST_SUITE_P(Loudness, ChannelMask, testing::ValuesIn(kMaskCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
