// Loudness measurement and the loudness gain, on signals made here.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "commands/loudness_text.h"
#include "level/cpu_level.h"
#include "level/loudness.h"
#include "level/sample_codec.h"
#include "level/normalizer.h"
#include "support/cpu_levels.h"
#include "support/fp_traps.h"
#include "text/texts.h"

namespace {

using plenart::GainForLoudness;
using plenart::GainPercentForDb;
using plenart::Loudness;
using plenart::LoudnessError;
using plenart::LoudnessMeter;
using plenart::LoudnessScan;
using plenart::LoudnessText;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Shows a case by its name when a parameterised test runs or fails.
template <class T>
    requires requires(const T& t) { std::string(t.name); }
void PrintTo(const T& t, std::ostream* os) {
    *os << t.name;
}

// A sine of the given peak level (dBFS) in the channels marked in `in`
// (all when empty), interleaved, full scale 1.0.
std::vector<double> Sine(uint32_t rate, unsigned channels, double seconds, double dbfs, double hz = 1000.0,
                         double phase = 0.0, std::vector<unsigned> in = {}) {
    const auto frames = static_cast<size_t>(seconds * rate);
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<double> s(frames * channels, 0.0);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase);
        for (unsigned c = 0; c < channels; ++c)
            if (in.empty() || std::find(in.begin(), in.end(), c) != in.end()) s[i * channels + c] = v;
    }
    return s;
}

std::vector<int16_t> ToInt16(const std::vector<double>& s) {
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lrint(s[i] * 32768.0), -32768L, 32767L));
    return out;
}

template <typename Sample>
Loudness Measure(uint32_t rate, unsigned channels, const std::vector<Sample>& s) {
    LoudnessMeter meter(rate, channels);
    meter.addFrames(s.data(), s.size() / channels);
    return meter.result();
}

// ---- Measurement -----------------------------------------------------------

struct ReferenceCase {
    const char* name;
    unsigned channels;
    double dbfs;
    bool int16;
    double lufs;
};

class ReferenceSignals : public testing::TestWithParam<ReferenceCase> {};

// 1 kHz sines of 20 s at 48 kHz; a mono channel counts once, 3 dB under
// the same sine in both channels of a stereo signal.
TEST_P(ReferenceSignals, MeasureTheirLoudness) {
    const ReferenceCase& c = GetParam();
    const std::vector<double> s = Sine(48000, c.channels, 20.0, c.dbfs);
    const Loudness r = c.int16 ? Measure(48000, c.channels, ToInt16(s)) : Measure(48000, c.channels, s);
    ASSERT_TRUE(r.measurable);
    EXPECT_NEAR(r.integrated, c.lufs, 0.1);
    EXPECT_NEAR(r.truePeakDb(), c.dbfs, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Loudness, ReferenceSignals,
                         testing::Values(ReferenceCase{"StereoMinus23", 2, -23.0, true, -23.0},
                                         ReferenceCase{"StereoMinus33", 2, -33.0, false, -33.0},
                                         ReferenceCase{"MonoMinus23", 1, -23.0, true, -26.0}),
                         [](const auto& p) { return std::string(p.param.name); });

// The same sine in one channel at a time: left out (LFE), counted once, or
// weighted 1.41 (+1.49 dB) as a side surround, by the channel's place.
TEST(LoudnessMeter, WeighsEachChannelByItsPlace) {
    constexpr double kSide = 1.4922;  // 10 log10(1.41)
    constexpr double kLfe = -kInf;
    const std::vector<std::vector<double>> expected = {
        {0},
        {0, 0},
        {0, 0, 0},
        {0, 0, kSide, kSide},
        {0, 0, 0, kSide, kSide},
        {0, 0, 0, kLfe, kSide, kSide},
        {0, 0, 0, kLfe, 0, kSide, kSide},
        {0, 0, 0, kLfe, 0, 0, kSide, kSide},
        {0, 0, 0, kLfe, 0, 0, kSide, kSide, 0, 0},
    };
    const double mono = Measure(8000, 1, Sine(8000, 1, 0.5, -20.0)).integrated;
    for (const auto& weights : expected) {
        const auto channels = static_cast<unsigned>(weights.size());
        for (unsigned c = 0; c < channels; ++c) {
            SCOPED_TRACE(std::to_string(channels) + " channels, sound in channel " + std::to_string(c));
            const Loudness r = Measure(8000, channels, Sine(8000, channels, 0.5, -20.0, 1000.0, 0.0, {c}));
            if (weights[c] == kLfe) {
                EXPECT_FALSE(r.measurable);
            } else {
                ASSERT_TRUE(r.measurable);
                EXPECT_NEAR(r.integrated - mono, weights[c], 0.01);
            }
        }
    }
}

// A quarter-rate sine sampled 45 degrees off its crests: every sample sits
// 3 dB under the true peak, which the meter finds between them. The right
// channel is the louder one, so the peak is the largest over channels.
TEST(LoudnessMeter, FindsTheTruePeakBetweenSamples) {
    const std::vector<double> left = Sine(48000, 1, 1.0, -12.0, 12000.0, std::numbers::pi / 4);
    const std::vector<double> right = Sine(48000, 1, 1.0, -6.0, 12000.0, std::numbers::pi / 4);
    std::vector<double> s;
    for (size_t i = 0; i < left.size(); ++i) s.insert(s.end(), {left[i], right[i]});
    const double samplePeakDb = 20.0 * std::log10(std::fabs(right[0]));
    ASSERT_NEAR(samplePeakDb, -9.01, 0.01);

    const Loudness r = Measure(48000, 2, s);
    EXPECT_NEAR(r.truePeakDb(), -6.0, 0.2);
    EXPECT_GT(r.truePeakDb(), samplePeakDb + 2.5);
}

struct UnmeasurableCase {
    const char* name;
    double seconds;
    double dbfs;  // -inf: digital silence
};

class Unmeasurable : public testing::TestWithParam<UnmeasurableCase> {};

// Nothing gets above the absolute gate: shorter than one 400 ms block, or
// too quiet, or no signal at all.
TEST_P(Unmeasurable, HasNoLoudness) {
    const UnmeasurableCase& c = GetParam();
    const std::vector<double> s =
        std::isinf(c.dbfs) ? std::vector<double>(static_cast<size_t>(c.seconds * 48000) * 2, 0.0)
                           : Sine(48000, 2, c.seconds, c.dbfs);
    LoudnessMeter meter(48000, 2);
    meter.addFrames(ToInt16(s).data(), s.size() / 2);
    fixture::FloatingPointTraps traps;
    const Loudness r = meter.result();
    EXPECT_FALSE(r.measurable);
    if (std::isinf(c.dbfs)) {
        EXPECT_EQ(r.truePeak, 0.0);
        EXPECT_EQ(r.truePeakDb(), -kInf);
    } else {
        EXPECT_GT(r.truePeak, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Loudness, Unmeasurable,
                         testing::Values(UnmeasurableCase{"ShorterThanABlock", 0.39, -10.0},
                                         UnmeasurableCase{"UnderTheAbsoluteGate", 2.0, -75.0},
                                         UnmeasurableCase{"DigitallySilent", 2.0, -kInf}),
                         [](const auto& p) { return std::string(p.param.name); });

// Each refusal says why in a text of the catalogue, so that the window can
// show it in the user's language.
TEST(LoudnessMeter, RefusesWhatItCannotMeasure) {
    using plenart::TextId;
    // The id, and the text users read: the catalogue's, filled in, as
    // what() has it.
    std::string said;
    const auto refusal = [&said](auto measure) -> std::optional<TextId> {
        said.clear();
        try {
            measure();
        } catch (const LoudnessError& e) {
            said = plenart::English(e.message());
            EXPECT_EQ(e.what(), said);
            return e.message().id();
        }
        return std::nullopt;
    };
    struct Case {
        uint32_t rate;
        unsigned channels;
        std::optional<TextId> why;
        const char* says;
    };
    for (const Case& c : {Case{0, 2, TextId::LoudnessRateRange, "Loudness cannot be measured at 0 Hz (8000 to 2822400 Hz)"},
                          Case{7999, 2, TextId::LoudnessRateRange, "Loudness cannot be measured at 7999 Hz (8000 to 2822400 Hz)"},
                          Case{2822401, 2, TextId::LoudnessRateRange,
                               "Loudness cannot be measured at 2822401 Hz (8000 to 2822400 Hz)"},
                          Case{48000, 0, TextId::LoudnessChannels, "Loudness cannot be measured over 0 channels (1 to 64)"},
                          Case{48000, 65, TextId::LoudnessChannels, "Loudness cannot be measured over 65 channels (1 to 64)"},
                          Case{8000, 64, std::nullopt, ""}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        EXPECT_EQ(refusal([&] { LoudnessMeter(c.rate, c.channels); }), c.why);
        EXPECT_EQ(said, c.says);
    }

    LoudnessMeter meter(48000, 2);
    std::vector<double> s = Sine(48000, 2, 1.0, -20.0);
    s[1001] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(refusal([&] { meter.addFrames(s.data(), s.size() / 2); }), TextId::LoudnessNotANumber);
    EXPECT_EQ(said, "Loudness cannot be measured: a sample is not a number");
}

// A scan gets blocks of samples whose ends fall anywhere in a frame, as a
// file is read; it measures exactly what the whole signal measures.
TEST(LoudnessScan, MeasuresBlocksLikeTheWholeSignal) {
    const std::vector<double> doubles = Sine(8000, 5, 1.0, -18.0, 997.0);
    const std::vector<int16_t> shorts = ToInt16(doubles);
    const Loudness wholeDoubles = Measure(8000, 5, doubles);
    const Loudness wholeShorts = Measure(8000, 5, shorts);
    for (size_t block : {size_t{1}, size_t{7}, size_t{4099}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        LoudnessScan d(8000, 5), h(8000, 5);
        for (size_t i = 0; i < doubles.size(); i += block) {
            const size_t n = std::min(block, doubles.size() - i);
            d.samples(doubles.data() + i, n);
            h.samples(shorts.data() + i, n);
        }
        EXPECT_EQ(d.result().integrated, wholeDoubles.integrated);
        EXPECT_EQ(d.result().truePeak, wholeDoubles.truePeak);
        EXPECT_EQ(h.result().integrated, wholeShorts.integrated);
        EXPECT_EQ(h.result().truePeak, wholeShorts.truePeak);
    }
    // Two samples of a frame that never completes are left out.
    LoudnessScan h(8000, 5);
    h.samples(shorts.data(), shorts.size());
    const int16_t loud[2] = {32767, 32767};
    h.samples(loud, 2);
    EXPECT_EQ(h.result().truePeak, wholeShorts.truePeak);
}

// 16-bit samples are held as they came and turned into floats only where
// they are measured, in a vector loop of their own; they measure exactly
// as the same values given as floats, at every level, also when floats
// arrive halfway through a chunk.
TEST(LoudnessMeter, SixteenBitSamplesMeasureAsTheirFloats) {
    struct Case {
        const char* name;
        uint32_t rate;
        unsigned channels;
        double seconds;
    };
    const Case cases[] = {
        {"stereo, two chunks and a part", 44100, 2, 25.3},
        {"mono", 8000, 1, 30.0},
        {"five channels", 48000, 5, 6.0},
        {"24 channels at 192 kHz, one stretch a chunk", 192000, 24, 2.0},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(c.rate + c.channels);
        std::normal_distribution<double> d(0.0, 6000.0);
        std::vector<int16_t> shorts(static_cast<size_t>(c.seconds * c.rate) * c.channels);
        for (int16_t& v : shorts) v = static_cast<int16_t>(std::clamp(std::lrint(d(rng)), -32768L, 32767L));
        std::vector<float> floats(shorts.size());
        for (size_t i = 0; i < shorts.size(); ++i) floats[i] = static_cast<float>(shorts[i]) / 32768.0f;
        for (plenart::CpuLevel level : {plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2, plenart::CpuLevel::Plain}) {
            const fixture::AtCpuLevel at(level);
            if (!at.ok()) continue;  // not in this run
            SCOPED_TRACE(std::string(c.name) + " at " + plenart::CpuLevelName(level));
            const Loudness asFloats = Measure(c.rate, c.channels, floats);
            const Loudness asShorts = Measure(c.rate, c.channels, shorts);
            LoudnessMeter mixed(c.rate, c.channels);
            const size_t half = shorts.size() / c.channels / 2;
            mixed.addFrames(shorts.data(), half);
            mixed.addFrames(floats.data() + half * c.channels, shorts.size() / c.channels - half);
            ASSERT_TRUE(asFloats.measurable);
            EXPECT_EQ(asShorts.integrated, asFloats.integrated);
            EXPECT_EQ(asShorts.truePeak, asFloats.truePeak);
            EXPECT_EQ(mixed.result().integrated, asFloats.integrated);
            EXPECT_EQ(mixed.result().truePeak, asFloats.truePeak);
        }
    }
}

// Samples as a file holds them, in every width, read in blocks whose ends
// fall anywhere in a frame: they measure exactly as their values given as
// floats, at every level.
TEST(LoudnessScan, ReadsEveryFormatAsItsValues) {
    using plenart::SampleFormat;
    using plenart::SampleType;
    namespace codec = plenart::codec;
    constexpr uint32_t kRate = 8000;
    constexpr unsigned kChannels = 3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-0.9, 0.9);
    std::vector<double> values(kRate * 2 * kChannels);
    for (double& v : values) v = d(rng);
    for (SampleFormat f : {SampleFormat{SampleType::UInt8, 8}, SampleFormat{SampleType::Int16, 16},
                           SampleFormat{SampleType::Int16, 12}, SampleFormat{SampleType::Int24, 24},
                           SampleFormat{SampleType::Int24, 20}, SampleFormat{SampleType::Int32, 32},
                           SampleFormat{SampleType::Float32, 32}, SampleFormat{SampleType::Float64, 64}}) {
        // The file's bytes, and the floats they stand for.
        std::vector<unsigned char> bytes(values.size() * f.bytes() + 1);
        std::vector<float> floats(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            unsigned char* p = bytes.data() + 1 + i * f.bytes();
            const double full = std::ldexp(1.0, static_cast<int>(f.validBits) - 1);
            const auto v = static_cast<int32_t>(std::lrint(values[i] * full));
            switch (f.type) {
                case SampleType::UInt8: codec::StoreValue<SampleType::UInt8>(p, v, 0); break;
                case SampleType::Int16: codec::StoreValue<SampleType::Int16>(p, v, f.unusedBits()); break;
                case SampleType::Int24: codec::StoreValue<SampleType::Int24>(p, v, f.unusedBits()); break;
                case SampleType::Int32: codec::StoreValue<SampleType::Int32>(p, v, 0); break;
                case SampleType::Float32: codec::StoreFloat<float>(p, static_cast<float>(values[i])); break;
                case SampleType::Float64: codec::StoreFloat<double>(p, values[i]); break;
            }
            floats[i] = f.isFloat() ? static_cast<float>(values[i]) : static_cast<float>(static_cast<double>(v) / full);
        }
        for (plenart::CpuLevel level : {plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2, plenart::CpuLevel::Plain}) {
            const fixture::AtCpuLevel at(level);
            if (!at.ok()) continue;  // not in this run
            const Loudness want = Measure(kRate, kChannels, floats);
            ASSERT_TRUE(want.measurable);
            // Also at an odd address, as a block of 24-bit samples may start.
            for (size_t block : {size_t{1}, size_t{7}, size_t{4099}}) {
                SCOPED_TRACE(std::to_string(f.containerBits()) + "/" + std::to_string(f.validBits) + " bits in blocks of " +
                             std::to_string(block) + " at " + plenart::CpuLevelName(level));
                LoudnessScan scan(kRate, kChannels);
                for (size_t i = 0; i < values.size(); i += block)
                    scan.samples(f, bytes.data() + 1 + i * f.bytes(), std::min(block, values.size() - i));
                EXPECT_EQ(scan.result().integrated, want.integrated);
                EXPECT_EQ(scan.result().truePeak, want.truePeak);
            }
        }
    }
}

// ---- The gain ----------------------------------------------------------------

struct GainCase {
    const char* name;
    double target, measured, truePeakDb, ceiling;
    double gainDb;
    bool limited;
};

class LoudnessGainRule : public testing::TestWithParam<GainCase> {};

TEST_P(LoudnessGainRule, MovesOntoTheTargetUnderTheCeiling) {
    const GainCase& c = GetParam();
    fixture::FloatingPointTraps traps;
    const auto g = GainForLoudness(c.target, c.measured, c.truePeakDb, c.ceiling);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(g->gainDb, c.gainDb, 1e-12);
    EXPECT_EQ(g->peakLimited, c.limited);
    EXPECT_LE(c.truePeakDb + g->gainDb, c.ceiling + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Loudness, LoudnessGainRule,
    testing::Values(GainCase{"Louder", -16.0, -21.4, -7.0, -1.0, 5.4, false},
                    GainCase{"Quieter", -23.0, -14.0, -0.5, -1.0, -9.0, false},
                    GainCase{"LandsOnTheCeiling", -16.0, -20.0, -5.0, -1.0, 4.0, false},
                    GainCase{"HeldBackByTheCeiling", -16.0, -24.0, -3.0, -1.0, 2.0, true},
                    GainCase{"HeldBackByAnotherCeiling", -16.0, -24.0, -3.0, -0.1, 2.9, true},
                    GainCase{"PeakAlreadyOverTheCeiling", -14.0, -14.0, 0.5, -1.0, -1.5, true},
                    GainCase{"NoPeakNeverLimits", -16.0, -30.0, -kInf, -1.0, 14.0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LoudnessGainRule, LeavesAnUnmeasurableSignalAlone) {
    fixture::FloatingPointTraps traps;
    EXPECT_FALSE(GainForLoudness(-16.0, -kInf, -kInf).has_value());
    EXPECT_FALSE(GainForLoudness(-16.0, std::numeric_limits<double>::quiet_NaN(), -3.0).has_value());
}

TEST(LoudnessGainRule, InPercentForTheScaling) {
    EXPECT_EQ(GainPercentForDb(0.0), 0.0);
    EXPECT_NEAR(GainPercentForDb(20.0), 900.0, 1e-9);
    EXPECT_NEAR(GainPercentForDb(-20.0 * std::log10(2.0)), -50.0, 1e-9);
    EXPECT_EQ(plenart::ScaleSample(10000, GainPercentForDb(-20.0 * std::log10(2.0))), 5000);
}

// Measure, take the gain, scale the 16-bit samples as the normaliser does,
// and measure again: the target, or the ceiling where it holds.
TEST(LoudnessGainRule, ScaledSamplesMeasureAsAimed) {
    const std::vector<int16_t> tone = ToInt16(Sine(48000, 2, 5.0, -23.0));
    const Loudness before = Measure(48000, 2, tone);
    const auto g = GainForLoudness(-16.0, before.integrated, before.truePeakDb());
    ASSERT_TRUE(g && !g->peakLimited);
    std::vector<int16_t> louder = tone;
    plenart::ScaleTable(GainPercentForDb(g->gainDb)).apply(louder.data(), louder.size());
    EXPECT_NEAR(Measure(48000, 2, louder).integrated, -16.0, 0.1);

    // A quiet tone with a click every second: high crest factor.
    std::vector<double> spiky = Sine(48000, 2, 5.0, -40.0);
    for (size_t i = 24000; i < spiky.size(); i += 96000) spiky[i] = spiky[i + 1] = 0.5;
    const std::vector<int16_t> clicks = ToInt16(spiky);
    const Loudness quiet = Measure(48000, 2, clicks);
    const auto held = GainForLoudness(-16.0, quiet.integrated, quiet.truePeakDb());
    ASSERT_TRUE(held && held->peakLimited);
    std::vector<int16_t> lifted = clicks;
    plenart::ScaleTable(GainPercentForDb(held->gainDb)).apply(lifted.data(), lifted.size());
    const Loudness after = Measure(48000, 2, lifted);
    EXPECT_LE(after.truePeakDb(), -1.0 + 0.01);
    EXPECT_GT(after.truePeakDb(), -1.0 - 0.05);
    EXPECT_LT(after.integrated, -16.0 - 1.0);
}

// ---- The row -----------------------------------------------------------------

TEST(LoudnessText, OneDecimalAndTheMark) {
    EXPECT_EQ(LoudnessText(-21.44), "-21.4 LUFS");
    EXPECT_EQ(LoudnessText(-21.46), "-21.5 LUFS");
    EXPECT_EQ(LoudnessText(-0.04), "0.0 LUFS");
    EXPECT_EQ(LoudnessText(2.0), "2.0 LUFS");
    EXPECT_EQ(LoudnessText(-16.0, true), "-16.0 LUFS (peak-limited)");
    EXPECT_EQ(plenart::TruePeakText(-0.26), "-0.3 dBTP");
    EXPECT_EQ(plenart::TruePeakText(-kInf), "-inf dBTP");
}

}  // namespace

namespace {

// The library, an independent meter, measured the plain way: one state for
// loudness and true peak, fed in order.
Loudness MeasureInOneState(uint32_t rate, unsigned channels, const std::vector<double>& s,
                           const std::vector<int>& map) {
    ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    for (unsigned c = 0; c < channels; ++c) ebur128_set_channel(st, c, map[c]);
    ebur128_add_frames_double(st, s.data(), s.size() / channels);
    Loudness r;
    ebur128_loudness_global(st, &r.integrated);
    r.measurable = std::isfinite(r.integrated);
    for (unsigned c = 0; c < channels; ++c) {
        double peak = 0;
        ebur128_true_peak(st, c, &peak);
        r.truePeak = std::max(r.truePeak, peak);
    }
    ebur128_destroy(&st);
    return r;
}

struct SplitCase {
    const char* name;
    uint32_t rate;
    std::vector<int> map;  // the library's speakers in WAV order
    double seconds;
};

class MeasuredInChunks : public testing::TestWithParam<SplitCase> {};

// The signal is measured in chunks side by side; loudness and true peak still
// agree with the library's for the signal fed in one piece, with the loudest
// moments on and around every point where a chunk could end. The loudness
// differs by the high pass's gain away from 48 kHz (see reference_test.cpp).
TEST_P(MeasuredInChunks, AgreesWithOneState) {
    const SplitCase& c = GetParam();
    const auto channels = static_cast<unsigned>(c.map.size());
    std::vector<double> s = Sine(c.rate, channels, c.seconds, -20.0, 997.0);
    const size_t frames = s.size() / channels;
    double spike = 0.5;
    for (size_t at = 1024; at + 4 < frames; at *= 2) {
        for (size_t f = at - 3; f <= at + 3; ++f) {
            const unsigned ch = static_cast<unsigned>(f % channels);
            s[f * channels + ch] = (f % 2 ? spike : -spike);
        }
        spike = std::min(0.99, spike + 0.05);
    }
    const Loudness want = MeasureInOneState(c.rate, channels, s, c.map);
    ASSERT_TRUE(want.measurable);
    for (size_t block : {size_t{4099}, size_t{65536} * channels + 5}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        LoudnessScan scan(c.rate, channels);
        for (size_t i = 0; i < s.size(); i += block) scan.samples(s.data() + i, std::min(block, s.size() - i));
        const Loudness got = scan.result();
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / c.rate);
        const double k48 = std::tan(std::numbers::pi * 38.13547087602444 / 48000.0);
        const double offset = 20.0 * std::log10((1.0 + k48 / 0.5003270373238773 + k48 * k48) /
                                                (1.0 + k / 0.5003270373238773 + k * k));
        EXPECT_NEAR(got.integrated, want.integrated + offset, 0.001);
        EXPECT_NEAR(got.truePeakDb(), want.truePeakDb(), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loudness, MeasuredInChunks,
    testing::Values(SplitCase{"Stereo48k", 48000, {EBUR128_LEFT, EBUR128_RIGHT}, 12.0},
                    SplitCase{"Mono44k", 44100, {EBUR128_LEFT}, 7.0},
                    SplitCase{"FivePointOneWithLfe96k", 96000,
                              {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                               EBUR128_RIGHT_SURROUND},
                              3.0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
