// Every entry of the normaliser's and the compressor's tables of kernels
// (kernels.h) against its reference, at every level this run reaches: in
// buffers at odd addresses between guard bytes that must stay as they
// were, over odd lengths, from a printed seed. A kernel that takes only a
// first part of its samples must take that part as defined and leave the
// rest untouched. A new entry fails to compile here until it is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "level/compressor.h"
#include "level/kernels.h"
#include "level/normalizer.h"
#include "level/sample_codec.h"
#include "support/cpu_levels.h"
#include "support/fp_traps.h"
#include "support/kernel_check.h"
#include "support/reference_compressor.h"

namespace {

using plenart::ActiveKernels;
using plenart::SampleFormat;
using plenart::SampleType;
using fixture::Guarded;
namespace codec = plenart::codec;

// Upper bound on block lengths drawn by OddLength in the peak and scale tests; the ride test draws
// against its own kRideBlock.
constexpr size_t kBlock = 4099;  // the normaliser's block; the compressor's is 1025
// Rounds per test at each level; the scale test also relies on this count, since it requires the
// vector levels to take samples in more than kRounds kernel calls in total.
constexpr int kRounds = 300;

// Each table's entries, counted: a new one must be added to its check here.
static_assert(sizeof(plenart::PeakKernels) == 3 * sizeof(void (*)()));
// The scale table's three entries are int16, int24 and float32, each called in
// ScaleKernelsScaleAsDefined.
static_assert(sizeof(plenart::ScaleKernels) == 3 * sizeof(void (*)()));
// The ride table's two entries are int16 and bytes, both called in RideKernelsRideAsDefined.
static_assert(sizeof(plenart::RideKernels) == 2 * sizeof(void (*)()));

// Runs each test once per processor level, first proving that the active table belongs to that
// level, so a result never comes from some other level's kernels.
class KernelTables : public fixture::AtEachCpuLevel {
protected:
    void SetUp() override {
        fixture::AtEachCpuLevel::SetUp();
        // The base SetUp may skip a level this run cannot reach; the dispatch checks below must
        // not run then.
        if (IsSkipped()) return;
        // The dispatch point hands out this level's tables.
        ASSERT_EQ(ActiveKernels().level, GetParam());
        // The same object, not merely an equal one: the kernels called through ActiveKernels() are
        // exactly KernelsAt for this level.
        ASSERT_EQ(&ActiveKernels(), &plenart::KernelsAt(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Levels, KernelTables, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

// Packed 24-bit and 32-bit float formats, the ones with vector kernels.
const SampleFormat kInt24{SampleType::Int24, 24}, kInt20In24{SampleType::Int24, 20};
const SampleFormat kFloat32{SampleType::Float32, 32};

// Draws a value within the format's valid bits: a quarter of draws are one of the two limits, a
// quarter lie in -3..3, and half are spread over the whole range from bottom to top inclusive.
int64_t RandomInt(std::mt19937_64& rng, SampleFormat f) {
    const int64_t top = codec::PositiveLimit(f.validBits), bottom = -codec::NegativeLimit(f.validBits);
    switch (rng() % 4) {
        case 0: return rng() % 2 ? top : bottom;
        case 1: return static_cast<int64_t>(rng() % 7) - 3;
        default: return bottom + static_cast<int64_t>(rng() % static_cast<uint64_t>(top - bottom + 1));
    }
}

// A sixth are integers up to 1000 scaled far down, into the subnormal range; a sixth are signed
// zeros; a sixth are arbitrary bit patterns; the other half lie in (-2, 2), partly beyond full
// scale.
float RandomFloat(std::mt19937_64& rng) {
    switch (rng() % 6) {
        case 0: return std::ldexp(static_cast<float>(static_cast<int>(rng() % 2001) - 1000), -static_cast<int>(rng() % 160));
        case 1: return rng() % 2 ? 0.0f : -0.0f;
        case 2: return std::bit_cast<float>(static_cast<uint32_t>(rng()));  // any bits, NaN and infinities too
        default: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
    }
}

// Bytes of n samples of format f.
std::vector<unsigned char> RandomSamples(std::mt19937_64& rng, SampleFormat f, size_t n, bool anyFloat = true) {
    std::vector<unsigned char> b(n * f.bytes());
    // Each sample is encoded in place at its own offset, so the buffer holds exactly n * f.bytes()
    // bytes.
    for (size_t i = 0; i < n; ++i) {
        unsigned char* at = b.data() + i * f.bytes();
        if (f.type == SampleType::Float32) {
            float x = RandomFloat(rng);
            while (!anyFloat && !std::isfinite(x)) x = RandomFloat(rng);
            codec::StoreFloat<float>(at, x);
        } else if (f.type == SampleType::Int24) {
            codec::StoreValue<SampleType::Int24>(at, RandomInt(rng, f), f.unusedBits());
        } else if (f.type == SampleType::Int32) {
            codec::StoreValue<SampleType::Int32>(at, RandomInt(rng, f), f.unusedBits());
        } else {
            codec::StoreValue<SampleType::Int16>(at, RandomInt(rng, f), f.unusedBits());
        }
    }
    return b;
}

// A double to its last bit.
std::string Show(double d) {
    char b[64];
    // Seventeen significant digits are enough to print any double so that it reads back to the
    // same value.
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

// A gain in percent: 0 leaves samples as they are, case 1 lies between 0 and just above -100, case
// 2 is a power of two times 100, and the rest come from GainPercent for a target between -90.0 and
// 0.3 in steps of 0.1, with a peak of 1 to 32768.
double GainOf(std::mt19937_64& rng) {
    switch (rng() % 5) {
        case 0: return 0.0;
        case 1: return -100.0 * (1.0 - std::ldexp(1.0, -static_cast<int>(rng() % 40)));  // far down
        case 2: return std::ldexp(1.0, static_cast<int>(rng() % 30)) * 100.0;            // far up
        default: {
            const uint32_t peak = static_cast<uint32_t>(1 + rng() % 32768);
            return plenart::GainPercent(plenart::TargetAmplitude(-90.0 + static_cast<double>(rng() % 904) / 10.0), peak);
        }
    }
}

// ---- Peak search -------------------------------------------------------------

TEST_P(KernelTables, PeakKernelsFindTheLargestMagnitude) {
    // The seed comes from SeededTest, so a failing round can be replayed with the same material.
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    const plenart::PeakKernels& k = ActiveKernels().peak;
    for (int round = 0; round < kRounds; ++round) {
        const size_t n = fixture::OddLength(rng, kBlock);
        const std::string at = "round " + std::to_string(round) + ", " + std::to_string(n) + " samples";
        {
            // int16: all of them, with the peak before.
            Guarded buf(2 * n, 2 * (rng() % 32), rng);
            // Offsets are even here, so the int16 pointer cast below stays aligned; the other
            // formats take any offset up to 63.
            buf.fill(RandomSamples(rng, plenart::kPlain16, n).data());
            const std::vector<unsigned char> before = buf.bytes();
            // A third of the time the running peak starts above zero, sometimes above every
            // sample, in which case the result must stay at prev.
            const auto prev = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 40000 : 0);
            uint32_t want = prev;
            for (size_t i = 0; i < n; ++i)
                want = std::max(want, static_cast<uint32_t>(std::abs(codec::LoadValue<SampleType::Int16>(before.data() + 2 * i, 0))));
            EXPECT_EQ(k.int16(reinterpret_cast<const int16_t*>(buf.data()), n, prev), want) << "int16, " << at;
            EXPECT_EQ(buf.bytes(), before) << "int16, " << at;
            EXPECT_TRUE(buf.intact()) << "int16, " << at;
        }
        for (SampleFormat f : {kInt24, kInt20In24}) {
            Guarded buf(3 * n, rng() % 64, rng);
            buf.fill(RandomSamples(rng, f, n).data());
            const std::vector<unsigned char> before = buf.bytes();
            const auto prev = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 9000000 : 0);
            uint32_t peak = prev;
            // The int24 kernel may stop early: it returns how many samples it took and updates
            // peak in place, so only the first took samples count toward want.
            const size_t took = k.int24(buf.data(), n, f.unusedBits(), peak);
            ASSERT_LE(took, n) << "int24, " << at;
            uint32_t want = prev;
            for (size_t i = 0; i < took; ++i)
                want = std::max(want, static_cast<uint32_t>(std::abs(codec::LoadValue<SampleType::Int24>(before.data() + 3 * i, f.unusedBits()))));
            EXPECT_EQ(peak, want) << "int24 of " << int{f.validBits} << " bits, " << at << ", took " << took;
            EXPECT_EQ(buf.bytes(), before) << "int24, " << at;
            EXPECT_TRUE(buf.intact()) << "int24, " << at;
        }
        {
            Guarded buf(4 * n, rng() % 64, rng);
            buf.fill(RandomSamples(rng, kFloat32, n).data());
            const std::vector<unsigned char> before = buf.bytes();
            // Below the bit pattern of infinity; by IEEE 754, sign-cleared bit patterns of non-NaN
            // floats order like their magnitudes, and NaN patterns lie above them all.
            const auto prev = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 0x7F800000u : 0);
            uint32_t largest = prev;
            const size_t took = k.float32Bits(buf.data(), n, largest);
            ASSERT_LE(took, n) << "float32, " << at;
            uint32_t want = prev;
            for (size_t i = 0; i < took; ++i) {
                uint32_t u;
                std::memcpy(&u, before.data() + 4 * i, 4);
                // Clearing the sign bit gives the magnitude's pattern, so -0.0 and 0.0 both count
                // as 0.
                want = std::max(want, u & 0x7FFFFFFFu);
            }
            EXPECT_EQ(largest, want) << "float32, " << at << ", took " << took;
            EXPECT_EQ(buf.bytes(), before) << "float32, " << at;
            EXPECT_TRUE(buf.intact()) << "float32, " << at;
        }
        // The first failing round ends the test, which keeps the output to one round's messages.
        if (HasFailure()) return;
    }
}

// ---- Scaling -----------------------------------------------------------------

// The definition: x * G / 100 + x in extended precision, integers rounded
// to nearest and clamped to their valid bits, floats rounded to float.
long double Scaled(long double x, double gain) { return x * gain / 100.0L + x; }

// Clamps to the valid range before rounding; llrint rounds in the current mode, to nearest with
// ties to even by default: x = 3 at gain 50 gives 4.5, which becomes 4.
int64_t ScaledInt(int64_t x, double gain, SampleFormat f) {
    const auto hi = static_cast<long double>(codec::PositiveLimit(f.validBits));
    const auto lo = -static_cast<long double>(codec::NegativeLimit(f.validBits));
    return std::llrint(std::clamp(Scaled(static_cast<long double>(x), gain), lo, hi));
}

// Without floating-point traps: the gains are random, and a float result
// beyond a float's range (which no file's real gain gives) is infinite.
TEST_P(KernelTables, ScaleKernelsScaleAsDefined) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    const plenart::ScaleKernels& k = ActiveKernels().scale;
    int tookAny = 0;
    for (int round = 0; round < kRounds; ++round) {
        const size_t n = fixture::OddLength(rng, kBlock);
        const double gain = GainOf(rng);
        const std::string at = "round " + std::to_string(round) + ", " + std::to_string(n) + " samples at gain " +
                               Show(gain);
        {
            // int16: only where one multiplication gives the table (as
            // ScaleTable decides), by the factor ScaleTable computes.
            const plenart::ScaleTable table(gain);
            // The factor is 1 + gain/100 in extended precision, rounded once to double: gain 50
            // gives 1.5.
            const double factor = static_cast<double>(1.0L + static_cast<long double>(gain) / 100.0L);
            // Where ScaleTable does not scale by a factor, the int16 kernel is not called this
            // round at all.
            if (table.byFactor()) {
                Guarded buf(2 * n, 2 * (rng() % 32), rng);
                buf.fill(RandomSamples(rng, plenart::kPlain16, n).data());
                const std::vector<unsigned char> before = buf.bytes();
                const size_t took = k.int16(reinterpret_cast<int16_t*>(buf.data()), n, factor);
                ASSERT_LE(took, n) << "int16, " << at;
                tookAny += took > 0;
                const std::vector<unsigned char> after = buf.bytes();
                for (size_t i = 0; i < n; ++i) {
                    const auto x = static_cast<int16_t>(codec::LoadValue<SampleType::Int16>(before.data() + 2 * i, 0));
                    // int16 results are held to plenart::ScaleSample, while the wider integers are
                    // held to ScaledInt.
                    const int64_t want = i < took ? plenart::ScaleSample(x, gain) : x;
                    ASSERT_EQ(codec::LoadValue<SampleType::Int16>(after.data() + 2 * i, 0), want)
                        << "int16 sample " << i << " of " << x << ", " << at << ", took " << took;
                }
                EXPECT_TRUE(buf.intact()) << "int16, " << at;
            }
        }
        for (SampleFormat f : {kInt24, kInt20In24}) {
            const plenart::QuickScale q = plenart::QuickScaleFor(f, gain);
            // Written as a negation so that a NaN margin is skipped too.
            if (!(q.margin < 0.5)) continue;  // the kernel's precondition
            Guarded buf(3 * n, rng() % 64, rng);
            buf.fill(RandomSamples(rng, f, n).data());
            const std::vector<unsigned char> before = buf.bytes();
            const size_t took = k.int24(buf.data(), n, f, gain, q);
            ASSERT_LE(took, n) << "int24, " << at;
            tookAny += took > 0;
            const std::vector<unsigned char> after = buf.bytes();
            for (size_t i = 0; i < n; ++i) {
                const int64_t x = codec::LoadValue<SampleType::Int24>(before.data() + 3 * i, f.unusedBits());
                const int64_t want = i < took ? ScaledInt(x, gain, f) : x;
                ASSERT_EQ(codec::LoadValue<SampleType::Int24>(after.data() + 3 * i, f.unusedBits()), want)
                    << int{f.validBits} << "-bit sample " << i << " of " << x << ", " << at << ", took " << took;
            }
            EXPECT_TRUE(buf.intact()) << "int24, " << at;
        }
        {
            const plenart::QuickScale q = plenart::QuickScaleFor(kFloat32, gain);
            Guarded buf(4 * n, rng() % 64, rng);
            // Finite samples: the scaler refuses a file with others first.
            buf.fill(RandomSamples(rng, kFloat32, n, false).data());
            const std::vector<unsigned char> before = buf.bytes();
            // The gain and the QuickScale from QuickScaleFor are passed together, as the int24
            // kernel takes them.
            const size_t took = k.float32(buf.data(), n, gain, q);
            ASSERT_LE(took, n) << "float32, " << at;
            tookAny += took > 0;
            const std::vector<unsigned char> after = buf.bytes();
            for (size_t i = 0; i < n; ++i) {
                const float x = codec::LoadFloat<float>(before.data() + 4 * i);
                // Compared bit for bit below, so a zero of the wrong sign counts as a difference.
                const float want = i < took ? static_cast<float>(Scaled(x, gain)) : x;
                ASSERT_EQ(std::bit_cast<uint32_t>(codec::LoadFloat<float>(after.data() + 4 * i)),
                          std::bit_cast<uint32_t>(want))
                    << "float sample " << i << " of " << x << ", " << at << ", took " << took;
            }
            EXPECT_TRUE(buf.intact()) << "float32, " << at;
        }
        if (HasFailure()) return;
    }
    // The vector levels' kernels did take samples; the plain ones leave them.
    if (GetParam() == plenart::CpuLevel::Plain)
        EXPECT_EQ(tookAny, 0);
    else
        EXPECT_GT(tookAny, kRounds);
}

// ---- The compressor's ride -------------------------------------------------------

// The reference rides the samples one by one (reference_compressor.h).
struct Ridden {
    // The reference's output values, with its gain and block sum after the last sample.
    std::vector<long double> values;
    double gain, sum;
};

// A fresh reference of the format's model, started at the given gain, rides each sample in order;
// its gain and sum are read only after the whole block.
Ridden RideReference(SampleFormat f, const std::vector<long double>& in, double gain) {
    reference::Compressor ref(reference::ModelOf(f), reference::Steps::Jump);
    ref.setGain(gain);
    Ridden r{{}, 0, 0};
    for (long double x : in) r.values.push_back(ref.ride(x));
    r.gain = ref.gain();
    r.sum = ref.blockSum();
    return r;
}

// long double holds every 32-bit integer and every float exactly, so values from any format
// compare without rounding.
std::vector<long double> Decode(SampleFormat f, const unsigned char* p, size_t n) {
    std::vector<long double> v(n);
    for (size_t i = 0; i < n; ++i, p += f.bytes()) {
        switch (f.type) {
            case SampleType::Int16: v[i] = codec::LoadValue<SampleType::Int16>(p, f.unusedBits()); break;
            case SampleType::Int24: v[i] = codec::LoadValue<SampleType::Int24>(p, f.unusedBits()); break;
            case SampleType::Int32: v[i] = codec::LoadValue<SampleType::Int32>(p, f.unusedBits()); break;
            default: v[i] = codec::LoadFloat<float>(p);
        }
    }
    return v;
}

TEST_P(KernelTables, RideKernelsRideAsDefined) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    const plenart::RideKernels& k = ActiveKernels().ride;
    // The compressor's block length, as opposed to kBlock, the normaliser's.
    constexpr size_t kRideBlock = 1025;
    const SampleFormat formats[] = {plenart::kPlain16, kInt24, kInt20In24, {SampleType::Int32, 32}, kFloat32};
    for (int round = 0; round < kRounds; ++round) {
        const size_t n = fixture::OddLength(rng, kRideBlock);
        for (const SampleFormat f : formats) {
            // Gains up to the format's ceiling; floats, which the reference
            // lowers one step at a time, from lower ones.
            const int top = f.isFloat() ? 10 : static_cast<int>(std::log2(plenart::Compressor::MaxGain(f)));
            // A quarter of rounds use 1.5; otherwise a power of two, moved by up to three steps of
            // nextafter in a random direction, then capped at the ceiling.
            double gain = rng() % 4 == 0 ? 1.5 : std::ldexp(1.0, static_cast<int>(rng() % static_cast<uint64_t>(top + 1)));
            for (uint64_t u = rng() % 4; u > 0; --u) gain = std::nextafter(gain, rng() % 2 ? 0.0 : 1e300);
            gain = std::min(gain, plenart::Compressor::MaxGain(f));
            const bool sixteen = f.type == SampleType::Int16;
            const std::string at = std::to_string(f.containerBits()) + "/" + std::to_string(f.validBits) +
                                   " bits, round " + std::to_string(round) + ", " + std::to_string(n) +
                                   " samples at gain " + Show(gain);
            // Finite samples (the reference keeps a NaN, where the program
            // sets full scale), and silent blocks now and then.
            std::vector<unsigned char> in = RandomSamples(rng, f, n, false);
            // A third of integer rounds are all zeros; float blocks are never zeroed here.
            if (rng() % 3 == 0 && !f.isFloat())
                for (size_t i = 0; i < n; ++i) std::fill_n(in.data() + i * f.bytes(), f.bytes(), 0);
            // int16 buffers keep even offsets for the int16 pointer cast; the byte formats take
            // any offset.
            Guarded buf(in.size(), sixteen ? 2 * (rng() % 32) : rng() % 64, rng);
            buf.fill(in.data());
            const Ridden want = RideReference(f, Decode(f, in.data(), n), gain);
            // got passes the starting gain in and holds the kernel's final gain afterwards; the
            // kernel's return value is the block sum.
            double got = gain, sum;
            {
                // The kernel raises no floating-point exception.
                fixture::FloatingPointTraps traps;
                // The traps cover only the kernel call; the reference and the setup above run
                // outside them.
                sum = sixteen ? k.int16(reinterpret_cast<int16_t*>(buf.data()), n, got) : k.bytes(buf.data(), n, got, f);
            }
            const std::vector<unsigned char> out = buf.bytes();
            const std::vector<long double> values = Decode(f, out.data(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(values[i], want.values[i]) << "sample " << i << ", " << at;
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want.gain)) << at;
            // Gain and sum must match to the last bit; bit_cast keeps 0.0 and -0.0 apart.
            EXPECT_EQ(std::bit_cast<uint64_t>(sum), std::bit_cast<uint64_t>(want.sum)) << at;
            EXPECT_TRUE(buf.intact()) << at;
            // Stops at the first failing format, so one bad kernel does not flood the log.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
