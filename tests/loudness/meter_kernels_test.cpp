// Every entry of the meter's table of kernels (loudness_kernels.h) against
// its reference, at every level this run reaches, in buffers at odd
// addresses between guard bytes that must stay as they were, over odd
// lengths, from a printed seed. Every entry must give its definition's very
// bits at every level, so that a measurement reads the same at each; the
// weighting and the true peak are also held near the filters they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "level/kernels.h"
#include "level/loudness_kernels.h"
#include "support/cpu_levels.h"
#include "support/kernel_check.h"

namespace {

namespace l = plenart::loudness;
using fixture::Guarded;

// The table's entries, counted: a new one must be added to a check here.
static_assert(sizeof(l::Kernels) == 4 * sizeof(void (*)()));

// Each test here runs once for each entry of fixture::AllCpuLevels(). kernels() reads the meter's
// table from plenart::ActiveKernels() on every call, so a test sees the table active while its
// body runs.
class MeterKernels : public fixture::AtEachCpuLevel {
protected:
    const l::Kernels& kernels() const { return plenart::ActiveKernels().meter; }
};

INSTANTIATE_TEST_SUITE_P(Levels, MeterKernels, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

// Each test draws fresh shapes for this many rounds. It returns after the first round that fails,
// so one fault reports one round and the printed seed.
constexpr int kRounds = 120;

// The buffers start at offsets drawn at random. Where a buffer is read as floats, its offset is
// drawn in steps of 4.
template <class T>
T* As(Guarded& g) {
    return reinterpret_cast<T*>(g.data());
}

// The definition puts each three-byte little-endian sample in the top 24 bits of a uint32, reads
// that as int32 and scales it by 2^-31. Bytes 00 00 80 give 0x80000000, which is -2^31 and so
// -1.0f. Bytes FF FF 7F give 0x7FFFFF00, which is 1 - 2^-23, exact in a float.
TEST_P(MeterKernels, Load24GivesEverySampleAsAFloat) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        const size_t n = fixture::OddLength(rng, 4099);
        Guarded in(3 * n, rng() % 64, rng), out(4 * n, 4 * (rng() % 16), rng);
        const std::vector<unsigned char> bytes = in.bytes();
        kernels().load24(in.data(), n, As<float>(out));
        const std::string at = "round " + std::to_string(round) + ", " + std::to_string(n) + " samples";
        for (size_t i = 0; i < n; ++i) {
            const auto u = static_cast<uint32_t>(bytes[3 * i]) << 8 | static_cast<uint32_t>(bytes[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(bytes[3 * i + 2]) << 24;
            // ASSERT stops at the first wrong sample rather than reporting thousands.
            ASSERT_EQ(As<float>(out)[i], static_cast<float>(static_cast<int32_t>(u)) * 0x1p-31f) << "sample " << i << ", " << at;
        }
        EXPECT_EQ(in.bytes(), bytes) << at;
        EXPECT_TRUE(in.intact() && out.intact()) << at;
        if (HasFailure()) return;
    }
}

// Lane s * channels + c of row k must get sample k of channel c of stretch s, scaled by 1/32768.
// For stereo, stretch 2's right channel lands in lane 5.
TEST_P(MeterKernels, Turn16PutsEachSampleInItsLane) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        // Eight stretches of stereo in a block of lanes (the vector loops'
        // case) most of the time; other shapes take the plain loop.
        const bool stereo8 = rng() % 3 != 0;
        const unsigned channels = stereo8 ? 2 : 1 + static_cast<unsigned>(rng() % 5);
        // For other shapes, segments is at most kLaneBlock / channels, so every lane written lies
        // within the first block.
        const unsigned segments = stereo8 ? 8 : 1 + static_cast<unsigned>(rng() % (l::kLaneBlock / channels));
        // lanes is the row stride in floats, so a row may be wider than the lanes the kernel
        // writes.
        const size_t lanes = stereo8 ? l::kLaneBlock : l::kLaneBlock * (1 + rng() % 2);
        const size_t rows = fixture::OddLength(rng, 300);
        std::vector<std::unique_ptr<Guarded>> from;
        std::vector<const int16_t*> starts;
        for (unsigned s = 0; s < segments; ++s) {
            from.push_back(std::make_unique<Guarded>(2 * rows * channels, 2 * (rng() % 32), rng));
            starts.push_back(As<const int16_t>(*from.back()));
        }
        Guarded to(4 * rows * lanes, 4 * (rng() % 16), rng);
        // The expected bytes start as the destination's current bytes. Lanes the kernel must not
        // touch keep them, and the whole-buffer comparison catches any stray write.
        std::vector<unsigned char> want = to.bytes();
        for (unsigned s = 0; s < segments; ++s)
            for (size_t k = 0; k < rows; ++k)
                for (unsigned c = 0; c < channels; ++c) {
                    const float v = static_cast<float>(starts[s][k * channels + c]) * (1.0f / 32768.0f);
                    std::memcpy(want.data() + 4 * (k * lanes + s * channels + c), &v, 4);
                }
        kernels().turn16(starts.data(), segments, channels, rows, lanes, As<float>(to));
        const std::string at = "round " + std::to_string(round) + ": " + std::to_string(segments) + " stretches of " +
                               std::to_string(channels) + " channels, " + std::to_string(rows) + " rows of " +
                               std::to_string(lanes) + " lanes";
        EXPECT_EQ(to.bytes(), want) << at;
        EXPECT_TRUE(to.intact()) << at;
        for (auto& f : from) EXPECT_TRUE(f->intact()) << at;
        if (HasFailure()) return;
    }
}

// Rows of a lane block: `history` rows before begin, then end - begin rows,
// stride floats apart, the block at an odd place within the row.
struct LaneRows {
    // Every float is normal noise with a deviation of 0.2. About one sample in fifty is full
    // scale, ±1, so peaks stand out.
    LaneRows(std::mt19937_64& rng, size_t rowCount, size_t strideFloats)
        : stride(strideFloats), buffer(4 * rowCount * strideFloats, 4 * (rng() % 16), rng) {
        std::normal_distribution<float> d(0.0f, 0.2f);
        float* r = As<float>(buffer);
        for (size_t i = 0; i < rowCount * stride; ++i) r[i] = rng() % 50 == 0 ? (rng() % 2 ? 1.0f : -1.0f) : d(rng);
    }
    const float* rows() { return As<const float>(buffer); }
    size_t stride;
    Guarded buffer;
};

// The tolerance is absolute; callers scale it by the magnitude they expect.
bool Near(double got, double want, double tolerance) { return std::fabs(got - want) <= tolerance; }

// The same bits, zeros' signs included.
bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
// Comparing bits tells -0.0 from 0.0, which == would call equal.
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The shelf and high-pass sections are run as transposed biquads over rows begin to end - 1. The
// high pass's numerator is applied unscaled, and energyScale is applied once to the summed z². The
// textbook path scales that numerator by g = sqrt(energyScale), so its tz² equals energyScale ·
// z², and the two energies must agree.
TEST_P(MeterKernels, WeighGivesTheDefinitionsBitsOverEveryLane) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t rate = std::array<uint32_t, 5>{8000, 44100, 48000, 96000, 192000}[rng() % 5];
        const l::KWeighting w = l::DesignKWeighting(rate);
        const size_t rowCount = 1 + fixture::OddLength(rng, 600);
        // end may equal begin; the lane then gets 0 · energyScale and keeps its state. With
        // rowCount 1, begin is 0 and end is 0 or 1.
        const size_t begin = rng() % rowCount, end = begin + rng() % (rowCount - begin + 1);
        LaneRows r(rng, rowCount, l::kLaneBlock * (1 + rng() % 3));
        l::WeighState st{};
        std::normal_distribution<double> start(0.0, 0.01);
        // Nonzero starting state means a kernel that resets the state instead of reading it fails.
        for (auto& s : st.s)
            for (double& v : s) v = start(rng);
        // want is stepped by the definition here, and st goes to the kernel.
        l::WeighState want = st;
        double wantEnergy[l::kLaneBlock], energy[l::kLaneBlock];
        // The definition: each step rounded once, in this order; and, apart,
        // the textbook sections (numerator g (1, -2, 1)) in extended
        // precision, which the energy must stay near.
        const long double g = std::sqrt(static_cast<long double>(w.energyScale));
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            double s0 = want.s[0][lane], s1 = want.s[1][lane], s2 = want.s[2][lane], s3 = want.s[3][lane], e = 0.0;
            // The textbook high-pass state carries the factor g, since its numerator is g (1, -2,
            // 1).
            long double t0 = s0, t1 = s1, t2 = g * s2, t3 = g * s3, te = 0.0L;
            for (size_t i = begin; i < end; ++i) {
                const double x = r.rows()[i * r.stride + lane];
                const double y = w.shelf.b0 * x + s0;
                // The grouping is part of the definition: (b1·x + s1) − a1·y rounds differently
                // from b1·x − a1·y + s1. The kernel must match bit for bit.
                s0 = (w.shelf.b1 * x + s1) - w.shelf.a1 * y;
                s1 = w.shelf.b2 * x - w.shelf.a2 * y;
                const double z = y + s2;
                s2 = (s3 - 2.0 * y) - w.highPass.a1 * z;
                s3 = y - w.highPass.a2 * z;
                e += z * z;

                const long double ty = w.shelf.b0 * x + t0;
                t0 = w.shelf.b1 * x - w.shelf.a1 * ty + t1;
                t1 = w.shelf.b2 * x - w.shelf.a2 * ty;
                const long double tz = g * ty + t2;
                t2 = -2.0L * g * ty - w.highPass.a1 * tz + t3;
                t3 = g * ty - w.highPass.a2 * tz;
                te += tz * tz;
            }
            want.s[0][lane] = s0, want.s[1][lane] = s1, want.s[2][lane] = s2, want.s[3][lane] = s3;
            wantEnergy[lane] = e * w.energyScale;
            const auto near = static_cast<double>(te);
            // The small absolute term covers lanes whose energy is zero or nearly so, as with an
            // empty range.
            EXPECT_TRUE(Near(wantEnergy[lane], near, 1e-9 * (near + 1e-6)))
                << "lane " << lane << ": the definition's energy " << wantEnergy[lane] << ", the textbook filter's "
                << near;
        }
        const std::vector<unsigned char> before = r.buffer.bytes();
        kernels().weigh(r.rows(), r.stride, begin, end, w, st, energy);
        const std::string at = "round " + std::to_string(round) + ", rows " + std::to_string(begin) + " to " +
                               std::to_string(end) + " at " + std::to_string(rate) + " Hz";
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            // Every energy and each of the four state words of every lane must match bit for bit.
            EXPECT_TRUE(Same(energy[lane], wantEnergy[lane]))
                << "energy of lane " << lane << ": " << energy[lane] << ", expected " << wantEnergy[lane] << ", " << at;
            for (int j = 0; j < 4; ++j)
                EXPECT_TRUE(Same(st.s[j][lane], want.s[j][lane]))
                    << "state " << j << " of lane " << lane << ": " << st.s[j][lane] << ", expected "
                    << want.s[j][lane] << ", " << at;
        }
        // The kernel reads the rows and must not write them.
        EXPECT_EQ(r.buffer.bytes(), before) << at;
        EXPECT_TRUE(r.buffer.intact()) << at;
        if (HasFailure()) return;
    }
}

// The weighting's coefficients are what its vector forms' exactness rests
// on: the shelf's numerator times any float is exact in a double.
TEST(MeterWeighting, ShelfNumeratorHasAtMost29Bits) {
    // frexp gives a mantissa in [0.5, 1). If 2^29 times it is whole, the coefficient has at most
    // 29 significant bits. Times a float's 24 bits, that makes at most 53, which fits a double
    // exactly.
    for (uint32_t rate : {8000u, 11025u, 44100u, 48000u, 96000u, 192000u, 2822400u}) {
        const l::KWeighting w = l::DesignKWeighting(rate);
        for (double b : {w.shelf.b0, w.shelf.b1, w.shelf.b2}) {
            int e = 0;
            const double m = std::ldexp(std::frexp(b, &e), 29);
            EXPECT_EQ(m, std::trunc(m)) << b << " at " << rate << " Hz";
        }
        // A high-pass numerator of exactly 1, -2, 1 makes its products exact too.
        EXPECT_EQ(w.highPass.b0, 1.0);
        EXPECT_EQ(w.highPass.b1, -2.0);
        EXPECT_EQ(w.highPass.b2, 1.0);
    }
}

// The folded float filter must match bit for bit, and it must stay within tolerance of the
// unfolded double filter.
TEST_P(MeterKernels, PeakFindsTheLargestSampleAndOversampledValue) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t rate = std::array<uint32_t, 5>{8000, 44100, 48000, 96000, 192000}[rng() % 5];
        const l::TruePeakFilter f = l::DesignTruePeak(rate);
        const size_t rowCount = l::kPeakHistory + 1 + fixture::OddLength(rng, 600);
        // begin is at least kPeakHistory, leaving that many rows before the first measured row for
        // the taps to read backwards.
        const size_t begin = l::kPeakHistory + rng() % (rowCount - l::kPeakHistory);
        const size_t end = begin + rng() % (rowCount - begin + 1);
        LaneRows r(rng, rowCount, l::kLaneBlock * (1 + rng() % 3));
        Guarded out(4 * l::kLaneBlock, 4 * (rng() % 16), rng);
        const std::vector<unsigned char> before = r.buffer.bytes();
        kernels().peak(r.rows(), r.stride, begin, end, f, As<float>(out));
        const std::string at = "round " + std::to_string(round) + ", rows " + std::to_string(begin) + " to " +
                               std::to_string(end) + " at " + std::to_string(rate) + " Hz";
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            // The definition: the folded filter in floats, each step rounded
            // once, in this order.
            float exact = 0.0f;
            // With no phases the filter adds nothing, and only the samples' magnitudes count.
            const unsigned taps = f.phases == 0 ? 0 : f.taps;
            for (size_t i = begin; i < end; ++i) {
                const float* x = r.rows() + i * r.stride + lane;
                float mid = 0.0f, sum = 0.0f, diff = 0.0f;
                // Tap t is paired with tap taps - 1 - t. Their sum feeds middle and pairSum, and
                // their difference feeds pairDiff.
                for (unsigned t = 0; t < taps / 2; ++t) {
                    const float a = x[-static_cast<std::ptrdiff_t>(t * r.stride)];
                    const float b = x[-static_cast<std::ptrdiff_t>((taps - 1 - t) * r.stride)];
                    mid += f.middle[t] * (a + b);
                    if (f.factor == 4) {
                        sum += f.pairSum[t] * (a + b);
                        diff += f.pairDiff[t] * (a - b);
                    }
                }
                // 0.5 · (|sum| + |diff|) equals the larger of |sum + diff| / 2 and |sum − diff| /
                // 2. With sum 0.6 and diff -0.2, both ways give 0.4.
                const float between = std::max(std::fabs(mid), 0.5f * (std::fabs(sum) + std::fabs(diff)));
                // exact starts at zero, so an empty range reads 0.
                exact = std::max(exact, std::max(std::fabs(*x), between));
            }
            EXPECT_TRUE(Same(As<float>(out)[lane], exact))
                << "lane " << lane << ": " << As<float>(out)[lane] << ", expected " << exact << ", " << at;
            // Near the reference: the unfolded phases in double.
            double want = 0.0, largest = 0.0;
            for (size_t i = begin; i < end; ++i) {
                const float* x = r.rows() + i * r.stride + lane;
                want = std::max(want, std::fabs(static_cast<double>(*x)));
                for (unsigned p = 0; p < f.phases; ++p) {
                    double y = 0.0;
                    for (unsigned t = 0; t < f.taps; ++t) {
                        const double v = x[-static_cast<std::ptrdiff_t>(t * r.stride)];
                        y += static_cast<double>(f.c[p][t]) * v;
                        largest = std::max(largest, std::fabs(v));
                    }
                    want = std::max(want, std::fabs(y));
                }
            }
            // Folded in floats: a few units in a float's last place of the
            // taps' sum.
            const double got = As<float>(out)[lane];
            // The tolerance grows with both the peak and the largest input, since the float sums'
            // rounding scales with the terms added.
            EXPECT_TRUE(Near(got, want, 1e-5 * (want + largest))) << "lane " << lane << ": " << got << ", expected " << want << ", " << at;
        }
        // The rows must be unchanged, and no write may cross the guards of either buffer.
        EXPECT_EQ(r.buffer.bytes(), before) << at;
        EXPECT_TRUE(r.buffer.intact() && out.intact()) << at;
        if (HasFailure()) return;
    }
}

}  // namespace
