// The normaliser's and the compressor's arithmetic, case by case.
#include <fenv.h>
#include <gtest/gtest.h>

#include "support/fp_traps.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core_support.h"
#include "level/compressor.h"
#include "level/normalizer.h"

namespace {

using coretest::PrintTo;
using plenart::Compressor;
using plenart::GainPercent;
using plenart::PeakLevel;
using plenart::PeakOf;
using plenart::ScaleSample;
using plenart::ScaleTable;
using plenart::TargetAmplitude;

using fixture::FloatingPointTraps;

// ---- Normaliser ----------------------------------------------------------

struct ScaleCase {
    const char* name;
    // The block's largest magnitude as a whole number, so that -32768 can count as 32768 (see
    // Peak32768ToZeroDb).
    uint32_t peak;
    // Target level in dB; the examples' targets fit 10^((level + 90) / 20), so -10 gives 10000 and
    // 0 gives about 31622.78.
    double level;
    int peakLevel;
    std::vector<std::pair<int16_t, int16_t>> samples;  // before, after
};

// Worked rows: for Peak1000ToMinus6 the target is about 15848.93, so samples are multiplied by
// about 15.849, and 333 becomes 5277.7, rounded to 5278; in the third row the gain is -50 and 3 /
// 2 = 1.5 and 5 / 2 = 2.5 both round to the even 2.
const ScaleCase kScaleCases[] = {
    {"Peak1000ToMinus6", 1000, -6.0, -30,
     {{1000, 15849}, {-1000, -15849}, {333, 5278}, {1, 16}, {0, 0}}},
    {"Peak10000ToMinus10", 10000, -10.0, -10,
     {{10000, 10000}, {-10000, -10000}, {1, 1}, {-1, -1}, {32767, 32767}, {-32768, -32768}}},
    {"Peak20000ToMinus10HalvesToEven", 20000, -10.0, -4,
     {{3, 2}, {5, 2}, {7, 4}, {-3, -2}, {20000, 10000}, {-20000, -10000}, {1, 0}, {-1, 0}}},
    {"Peak32767ToZeroDb", 32767, 0.1, 0, {{32767, 31989}, {-32768, -31990}, {0, 0}}},
    {"Peak32768ToZeroDb", 32768, 0.1, 0, {{-32768, -31989}, {32767, 31988}}},
    // A block 20000, 100, 200: the peak is 20000, the first sample included.
    {"Block20000_100_200ToZero", 20000, 0.0, -4, {{20000, 31623}, {200, 316}, {100, 158}}},
};

class NormaliserExample : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NormaliserExample, PeakLevelAndScaledSamples) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(PeakLevel(c.peak), c.peakLevel);
    // Both the direct ScaleSample and the ScaleTable built from this gain must give the same
    // sample, so the two paths have to agree to the last bit.
    const double gain = GainPercent(TargetAmplitude(c.level), c.peak);
    const ScaleTable table(gain);
    for (auto [before, after] : c.samples) {
        EXPECT_EQ(ScaleSample(before, gain), after) << "sample " << before;
        EXPECT_EQ(table(before), after) << "sample " << before << " through the table";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, NormaliserExample, ::testing::ValuesIn(kScaleCases),
                         coretest::ByName());

// The expected gains fit (target / peak - 1) x 100: 15848.93 / 1000 gives 1484.893, and 10000 /
// 20000 gives -50.
TEST(Normaliser, TargetsAndGainsOfTheExamples) {
    // Exact equality: the -10 dB target and the two gains after it must come out exactly, not just
    // nearly.
    EXPECT_EQ(TargetAmplitude(-10.0), 10000.0);
    EXPECT_EQ(GainPercent(10000.0, 10000), 0.0);
    EXPECT_EQ(GainPercent(TargetAmplitude(-10.0), 20000), -50.0);
    EXPECT_NEAR(TargetAmplitude(-6.0), 15848.93, 0.005);
    EXPECT_NEAR(GainPercent(TargetAmplitude(-6.0), 1000), 1484.893, 0.0005);
    EXPECT_NEAR(TargetAmplitude(0.1), 31988.95, 0.005);
    EXPECT_NEAR(TargetAmplitude(0.0), 31622.78, 0.005);
}

TEST(Normaliser, GainZeroLeavesEverySampleUnchanged) {
    const ScaleTable table(GainPercent(TargetAmplitude(-10.0), 10000));
    // All 65536 values; ASSERT stops at the first mismatch instead of reporting thousands.
    for (int v = -32768; v <= 32767; ++v) {
        auto s = static_cast<int16_t>(v);
        ASSERT_EQ(table(s), s) << v;
    }
}

TEST(Normaliser, GainMinus50HalvesEverySampleToEven) {
    const double gain = GainPercent(TargetAmplitude(-10.0), 20000);
    const ScaleTable table(gain);
    for (int v = -32768; v <= 32767; ++v) {
        auto s = static_cast<int16_t>(v);
        // nearbyint follows the current rounding mode, so this expectation holds only while the
        // default round-half-to-even mode is in force.
        auto half = static_cast<int16_t>(std::nearbyint(v / 2.0));  // default mode: halves to even
        ASSERT_EQ(ScaleSample(s, gain), half) << v;
        ASSERT_EQ(table(s), half) << v;
    }
}

TEST(Normaliser, ScaledValuesOutsideSixteenBitsAreClampedNotWrapped) {
    // The gain that would move a peak of 200 onto 0: 20000 would become
    // 3162278, which wraps to 16550; it must stop at full scale.
    const double gain = GainPercent(TargetAmplitude(0.0), 200);
    // The gain here multiplies by about 158.11 (31622.78 / 200): 207 gives about 32730, which
    // fits, while 208 gives about 32888 and so clamps to 32767, and -208 to -32768.
    const ScaleTable table(gain);
    const std::pair<int16_t, int16_t> cases[] = {
        {200, 31623}, {100, 15811}, {20000, 32767}, {-20000, -32768},
        {32767, 32767}, {-32768, -32768}, {208, 32767}, {-208, -32768}};
    for (auto [before, after] : cases) {
        EXPECT_EQ(ScaleSample(before, gain), after) << before;
        EXPECT_EQ(table(before), after) << before;
    }
    // Every scaled value keeps its sign and grows monotonically up to the clamp.
    int16_t previous = table(-32768);
    // Starts at -32767 because previous already holds the value for -32768; a wrap past full scale
    // would show up here as a drop.
    for (int v = -32767; v <= 32767; ++v) {
        int16_t now = table(static_cast<int16_t>(v));
        ASSERT_GE(now, previous) << v;
        previous = now;
    }
}

struct PeakCase {
    const char* name;
    std::vector<int16_t> samples;
    // Peak carried in from earlier blocks; the rows expect it back whenever no sample exceeds it,
    // including when there are no samples.
    uint32_t before;
    uint32_t peak;
};

const PeakCase kPeakCases[] = {
    {"FirstSampleOfBlockCounts", {20000, 100, 200}, 0, 20000},
    {"MinusFullScaleIs32768", {5, -32768, 3}, 0, 32768},
    {"LoneFirstSample", {-32768}, 0, 32768},
    {"ConstantValue", {700, 700, 700, 700}, 0, 700},
    {"Alternation", {-450, 450, -450, 450}, 0, 450},
    {"EqualRunAfterSmaller", {1, 500, -500, 500}, 0, 500},
    {"LargerDecreasingRun", {9000, 8000, 7000}, 0, 9000},
    {"EarlierBlockPeakKept", {100, -200}, 30000, 30000},
    {"NoSamples", {}, 123, 123},
    {"AllZero", {0, 0, 0}, 0, 0},
};

class PeakSearch : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakSearch, LargestMagnitudeOfAllSamples) {
    const PeakCase& c = GetParam();
    EXPECT_EQ(PeakOf(c.samples.data(), c.samples.size(), c.before), c.peak);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeakSearch, ::testing::ValuesIn(kPeakCases),
                         coretest::ByName());

TEST(Normaliser, PeakLevelScale) {
    // The expected levels fit 20 log10(peak) - 90 rounded to whole dB: 20000 gives -3.98, so -4,
    // and 2 gives -83.98, so -84; 32767 and 32768 both round to 0.
    const std::pair<uint32_t, int> cases[] = {{1, -90},     {2, -84},     {200, -44},
                                              {1000, -30},  {10000, -10}, {20000, -4},
                                              {32767, 0},   {32768, 0}};
    for (auto [peak, level] : cases) EXPECT_EQ(PeakLevel(peak), level) << peak;
}

// ---- Compressor ----------------------------------------------------------

double Stepped(double gain, int steps) {
    // Takes off 0.1 in long double and rounds back to double after every step, so the expectation
    // carries a rounding per step; subtracting 0.1 x steps at once could land on a different
    // double, and the tests compare gains exactly.
    for (int i = 0; i < steps; ++i) gain = static_cast<double>(gain - 0.1L);
    return gain;
}

struct LimitCase {
    const char* name;
    double gain;
    int16_t in;
    int16_t out;
    int steps;  // 0.1 steps the sample takes off the gain
};

const LimitCase kLimitCases[] = {
    {"Sample400AtGain100", 100.0, 400, 32760, 181},
    {"FullScaleAtGain1_00002", 1.00002, 32767, 29491, 1},
    {"MinusFullScaleAtGain1_00002", 1.00002, -32768, -29492, 1},
    {"MinusFullScaleAtGain1", 1.0, -32768, -32768, 0},
    {"FullScaleFitsAt1_0000152", 1.0000152, 32767, 32767, 0},
    {"MinusFullScaleFitsAt1_0000152", 1.0000152, -32768, -32768, 0},
    {"FullScaleJustOver", 1.0000153, 32767, 29491, 1},
    {"ZeroNeverLowers", 100.0, 0, 0, 0},
    {"FitsWithoutStep", 100.0, 327, 32700, 0},
    {"NegativeFitsWithoutStep", 100.0, -327, -32700, 0},
    // -329 x 99.6 is exactly -32768, which fits; 329 must go one step further.
    {"NegativeReachesMinusFullScale", 100.0, -329, -32768, 4},
    {"PositiveNeverReaches32768", 100.0, 329, 32736, 5},
    {"PositiveStopsBelowFullScale", 100.0, 328, 32767, 1},
};

class CompressorLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CompressorLimit, SampleAndGain) {
    const LimitCase& c = GetParam();
    Compressor comp;
    comp.setGain(c.gain);
    EXPECT_EQ(comp.limit(c.in), c.out);
    EXPECT_EQ(comp.gain(), Stepped(c.gain, c.steps));
    if (c.steps > 0) {
        // The step before the last one did not fit: the gain stops at the first fit.
        double before = Stepped(c.gain, c.steps - 1);
        // A positive sample tops out at 32767, a negative one at -32768, so the limit depends on
        // the sign.
        int64_t limit = c.in > 0 ? 32767 : 32768;
        EXPECT_GT(std::llabs(std::llrint(static_cast<long double>(c.in) * before)), limit);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompressorLimit, ::testing::ValuesIn(kLimitCases),
                         coretest::ByName());

TEST(Compressor, Sample400AtGain100LeavesAbout81_9) {
    Compressor comp;
    int16_t s[] = {400};
    comp.processBlock(s, 1);
    ASSERT_TRUE(comp.finishBlock());
    EXPECT_EQ(s[0], 32760);
    EXPECT_NEAR(comp.blockAverage(), 81.88, 0.005);
    // The expectation is 32760.1 / 400.1, output over input each with 0.1 added; the same form
    // gives exactly 1 for a block of zeros.
    EXPECT_EQ(comp.blockAverage(), static_cast<double>(32760.1L / 400.1L));
    // The stepped gain of 81.9, raised by 6 percent at the end of the block in long double and
    // rounded once.
    EXPECT_EQ(comp.gain(), static_cast<double>(Stepped(100.0, 181) * 1.06L));
}

TEST(Compressor, BlocksOfZerosAverageOneAndRaiseTheGain) {
    Compressor comp;
    std::vector<int16_t> zeros(1025, 0);
    comp.processBlock(zeros.data(), zeros.size());
    ASSERT_TRUE(comp.finishBlock());
    EXPECT_EQ(zeros, std::vector<int16_t>(1025, 0));
    EXPECT_EQ(comp.blockAverage(), 1.0);
    // Zeros take no step down, so the gain only rises: 100 x 1.06 = 106.
    EXPECT_EQ(comp.gain(), static_cast<double>(100.0L * 1.06L));
    EXPECT_NEAR(comp.gain(), 106.0, 1e-9);
    // An average of 1 adds log10(1) = 0, so the result stays 0.
    EXPECT_EQ(comp.result(), 0);

    // A short last block is averaged over its own samples.
    std::vector<int16_t> tail(450, 0);
    comp.processBlock(tail.data(), tail.size());
    ASSERT_TRUE(comp.finishBlock());
    EXPECT_EQ(comp.blockAverage(), 1.0);
    EXPECT_EQ(comp.blockCount(), 2);
    EXPECT_EQ(comp.result(), 0);
}

TEST(Compressor, BlockWithoutWholeSampleDoesNotCount) {
    Compressor comp;
    int16_t s[] = {400};
    comp.processBlock(s, 1);
    ASSERT_TRUE(comp.finishBlock());
    const double average = comp.blockAverage();
    // A count of zero: finishBlock reports false and neither the block count nor the average
    // changes.
    comp.processBlock(s, 0);
    EXPECT_FALSE(comp.finishBlock());
    EXPECT_EQ(comp.blockCount(), 1);
    EXPECT_EQ(comp.blockAverage(), average);
    // With one counted block the expected result is 2 x 10 log10 of its average, rounded:
    // log10(81.88) is about 1.913, which gives 38.26, so 38.
    EXPECT_EQ(comp.result(), static_cast<int>(std::llrint(
                                 2.0L * static_cast<double>(10.0L * std::log10(static_cast<long double>(average))))));
}

// Loud material: full scale of both signs, quiet passages that let the gain
// recover, and pseudo-random samples, from a fixed seed.
std::vector<int16_t> Loud(size_t count, uint32_t seed) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step in unsigned 32-bit arithmetic, which wraps by definition; its
        // top 16 bits become the sample, so a seed always gives the same material.
        seed = seed * 1664525u + 1013904223u;
        auto r = static_cast<int16_t>(seed >> 16);
        // Each 1025-sample block takes one kind in turn: full scale of both signs with every third
        // sample random, random samples of magnitude under 300, unrestricted random samples, and
        // 400 alternating with -400.
        switch ((i / 1025) % 4) {
            case 0: s[i] = i % 3 == 0 ? int16_t{-32768} : i % 3 == 1 ? int16_t{32767} : r; break;
            case 1: s[i] = static_cast<int16_t>(r % 300); break;
            case 2: s[i] = r; break;
            default: s[i] = static_cast<int16_t>(i % 2 ? 400 : -400); break;
        }
    }
    return s;
}

struct NaiveCase {
    const char* name;
    size_t loudBefore;  // samples
    size_t silentBlocks;
    size_t loudAfter;  // samples; the last block may be short
    // The test overwrites the first loud sample with this, so every row needs loudAfter of at
    // least one.
    int16_t firstLoud = -32768;  // the first sample after the silence
};

// Silences of 1 to 160 blocks let the gain grow 6 percent per block before a loud block must pull
// it down; counts such as + 333 or + 700 leave a short last block.
const NaiveCase kNaiveCases[] = {
    {"NoSilence", 0, 0, 12 * 1025 + 333},
    {"OneSilentBlock", 0, 1, 8 * 1025},
    {"TwelveSilentBlocks", 0, 12, 8 * 1025 + 1},
    {"SixtySilentBlocks", 0, 60, 8 * 1025 + 700},
    {"HundredTwentySilentBlocks", 0, 120, 6 * 1025},
    {"HundredSixtySilentBlocks", 0, 160, 6 * 1025 + 17},
    {"SilenceBetweenLoudParts", 5 * 1025 + 10, 140, 5 * 1025},
    // Small first samples fit at a gain of thousands: the run of steps ends
    // far above 1, inside a binade.
    {"OneAfterSilence", 0, 150, 3 * 1025, 1},
    {"MinusOneAfterSilence", 0, 150, 3 * 1025, -1},
    {"SevenAfterSilence", 0, 100, 3 * 1025, 7},
    {"MinusThreeHundredAfterSilence", 0, 155, 3 * 1025, -300},
};

class CompressorAgainstSingleSteps : public ::testing::TestWithParam<NaiveCase> {};

TEST_P(CompressorAgainstSingleSteps, SameSamplesGainsAveragesAndResult) {
    const NaiveCase& c = GetParam();
    std::vector<int16_t> input = Loud(c.loudBefore, 1);
    input.resize(input.size() + c.silentBlocks * 1025, 0);
    std::vector<int16_t> after = Loud(c.loudAfter, 7);
    after[0] = c.firstLoud;
    input.insert(input.end(), after.begin(), after.end());

    // fast goes through the Compressor under test, slow through reference::Compressor; both start
    // from the same samples.
    std::vector<int16_t> fast = input, slow = input;
    Compressor comp;
    reference::Compressor naive;
    // Blocks of 1025, the last possibly shorter, checked after every block so that a divergence is
    // reported at the block where it starts.
    for (size_t at = 0, block = 0; at < input.size(); at += 1025, ++block) {
        size_t n = std::min<size_t>(1025, input.size() - at);
        comp.processBlock(fast.data() + at, n);
        ASSERT_TRUE(comp.finishBlock());
        naive.block(slow.data() + at, n);
        // Exact equality of doubles: both must reach the very same gain.
        ASSERT_EQ(comp.gain(), naive.gain()) << "block " << block;
        ASSERT_EQ(comp.blockAverage(), naive.blockAverage()) << "block " << block;
        for (size_t i = at; i < at + n; ++i) ASSERT_EQ(fast[i], slow[i]) << "sample " << i;
    }
    EXPECT_EQ(comp.blockCount(), naive.blockCount());
    EXPECT_EQ(comp.result(), naive.result());
}

INSTANTIATE_TEST_SUITE_P(Cases, CompressorAgainstSingleSteps, ::testing::ValuesIn(kNaiveCases),
                         coretest::ByName());

// The exactness tests' reference jumps over runs of steps; the jumps must
// land on the very gains that single steps reach.
TEST(ReferenceCompressor, JumpsEqualSingleSteps) {
    const plenart::SampleFormat formats[] = {{plenart::SampleType::Int16, 16},
                                             {plenart::SampleType::Int24, 24},
                                             {plenart::SampleType::UInt8, 8}};
    // 0x1p20 is 2 to the 20th; it and the gain 0.1 below it sit on either side of a binade edge,
    // where the spacing of doubles changes.
    const double gains[] = {100.0, 1000.3, 4096.05, 0x1p20, 0x1p20 - 0.1};
    const long double fractions[] = {1.0L, -1.0L, 0.99997L, 0.5L, -0.25L, 1e-3L, -3e-5L};
    for (const plenart::SampleFormat& f : formats) {
        const reference::SampleModel m = reference::ModelOf(f);
        for (double g : gains) {
            for (long double fraction : fractions) {
                // A fraction of the format's top or bottom value, rounded to a whole sample; a
                // zero sample is skipped.
                const long double x = std::nearbyint(fraction * (fraction > 0 ? m.high : m.low));
                if (x == 0) continue;
                reference::Compressor single(m), jump(m, reference::Steps::Jump);
                single.setGain(g);
                jump.setGain(g);
                ASSERT_EQ(jump.ride(x), single.ride(x)) << int(f.validBits) << " bits, gain " << g << ", " << x;
                ASSERT_EQ(jump.gain(), single.gain()) << int(f.validBits) << " bits, gain " << g << ", " << x;
                ASSERT_EQ(jump.blockSum(), single.blockSum());
            }
        }
    }
}

TEST(Compressor, GainAfter400SilentBlocksIsUncapped) {
    Compressor comp;
    double expected = 100.0;
    std::vector<int16_t> zeros(1025, 0);
    // Each silent block multiplies the expected gain by 1.06 in long double, rounded once; after
    // 400 blocks that is about 1.3e12, which must still be below kMaxGain.
    for (int b = 0; b < 400; ++b) {
        comp.processBlock(zeros.data(), zeros.size());
        comp.finishBlock();
        expected = static_cast<double>(expected * 1.06L);
    }
    EXPECT_EQ(comp.gain(), expected);
    EXPECT_LT(comp.gain(), Compressor::kMaxGain);
}

// Checks one loud block processed after a long silence: every sample fits,
// keeps its sign, and received a gain between 0.9 and 1.0000153 (give or take
// the rounding to a whole sample).
void ExpectSaneLoudBlock(const std::vector<int16_t>& before, const std::vector<int16_t>& after) {
    for (size_t i = 0; i < before.size(); ++i) {
        long double x = std::fabs(static_cast<long double>(before[i]));
        long double v = std::fabs(static_cast<long double>(after[i]));
        ASSERT_EQ(before[i] < 0, after[i] < 0) << i;
        // The 0.9 floor holds because the gain falls in 0.1 steps and stops at the first that
        // fits, so the step above it, which did not fit full scale, was over about 1.0000153; the
        // 0.5 on each side allows the rounding to a whole sample.
        ASSERT_GE(v, x * 0.9L - 0.5L) << i;
        ASSERT_LE(v, x * 1.0000153L + 0.5L) << i;
    }
}

TEST(Compressor, ThirtyMinutesOfSilenceThenFullScale) {
    FloatingPointTraps traps;
    // 79,380,000 samples, thirty minutes at 44100 per second, which in blocks of 1025 makes 77,444
    // blocks, the last holding 925.
    const size_t silent = 44100u * 60u * 30u;
    Compressor comp;
    std::vector<int16_t> block(1025);
    for (size_t done = 0; done < silent; done += block.size()) {
        size_t n = std::min(block.size(), silent - done);
        // processBlock writes its output into the block, so it is refilled before each call.
        std::fill(block.begin(), block.end(), 0);
        comp.processBlock(block.data(), n);
        ASSERT_TRUE(comp.finishBlock());
        ASSERT_LE(comp.gain(), Compressor::kMaxGain);
    }
    EXPECT_EQ(comp.blockCount(), static_cast<int32_t>((silent + 1024) / 1025));

    std::vector<int16_t> loud(1025);
    // Alternating -32768 and 32767, so the very first sample must bring the grown gain back down
    // to about 1.
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? int16_t{32767} : int16_t{-32768};
    std::vector<int16_t> out = loud;
    comp.processBlock(out.data(), out.size());
    ASSERT_TRUE(comp.finishBlock());
    ExpectSaneLoudBlock(loud, out);
    // The stepped gain lies between about 0.9 and 1.0000153, and the end of the block raises it by
    // 6 percent, hence these bounds.
    EXPECT_GT(comp.gain(), 0.9 * 1.06);
    EXPECT_LE(comp.gain(), 1.0000153 * 1.06);
    EXPECT_TRUE(std::isfinite(comp.blockAverage()));
    EXPECT_EQ(comp.result(), 0);  // a sea of gain-1 blocks
}

TEST(Compressor, FourHundredSilentBlocksThenEveryKindOfSample) {
    FloatingPointTraps traps;
    // From a sample of 1 to full scale: the smaller the first sample, the larger the gain at which
    // its steps stop.
    for (int16_t first : {int16_t{1}, int16_t{-1}, int16_t{400}, int16_t{32767}, int16_t{-32768}}) {
        Compressor comp;
        std::vector<int16_t> zeros(1025, 0);
        for (int b = 0; b < 400; ++b) {
            std::fill(zeros.begin(), zeros.end(), 0);
            comp.processBlock(zeros.data(), zeros.size());
            comp.finishBlock();
        }
        std::vector<int16_t> loud = Loud(1025, 3);
        loud[0] = first;
        std::vector<int16_t> out = loud;
        comp.processBlock(out.data(), out.size());
        ASSERT_TRUE(comp.finishBlock());
        // The first sample lands at the edge of the range it was driven into.
        int64_t limit = first > 0 ? 32767 : 32768;
        EXPECT_LE(std::llabs(out[0]), limit) << first;
        EXPECT_GT(std::llabs(out[0]) * 10, limit * 9) << first;
        // The second sample is full scale: from there on the gain is back near 1.
        std::vector<int16_t> rest(loud.begin() + 1, loud.end()), restOut(out.begin() + 1, out.end());
        ExpectSaneLoudBlock(rest, restOut);
        EXPECT_TRUE(std::isfinite(comp.blockAverage()));
    }
}

}  // namespace
