// Every entry of the meter's table of kernels (loudness_kernels.h) against
// its reference, at every level this run reaches, in buffers at odd
// addresses between guard bytes that must stay as they were, over odd
// lengths, from a printed seed. The conversions must give the very floats;
// the weighting and the true peak, whose vector forms fuse multiplications
// and fold the filter, the reference's values within a rounding's reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

class MeterKernels : public fixture::AtEachCpuLevel {
protected:
    const l::Kernels& kernels() const { return plenart::ActiveKernels().meter; }
};

INSTANTIATE_TEST_SUITE_P(Levels, MeterKernels, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

constexpr int kRounds = 120;

template <class T>
T* As(Guarded& g) {
    return reinterpret_cast<T*>(g.data());
}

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
            ASSERT_EQ(As<float>(out)[i], static_cast<float>(static_cast<int32_t>(u)) * 0x1p-31f) << "sample " << i << ", " << at;
        }
        EXPECT_EQ(in.bytes(), bytes) << at;
        EXPECT_TRUE(in.intact() && out.intact()) << at;
        if (HasFailure()) return;
    }
}

TEST_P(MeterKernels, Turn16PutsEachSampleInItsLane) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        // Eight stretches of stereo in a block of lanes (the vector loops'
        // case) most of the time; other shapes take the plain loop.
        const bool stereo8 = rng() % 3 != 0;
        const unsigned channels = stereo8 ? 2 : 1 + static_cast<unsigned>(rng() % 5);
        const unsigned segments = stereo8 ? 8 : 1 + static_cast<unsigned>(rng() % (l::kLaneBlock / channels));
        const size_t lanes = stereo8 ? l::kLaneBlock : l::kLaneBlock * (1 + rng() % 2);
        const size_t rows = fixture::OddLength(rng, 300);
        std::vector<std::unique_ptr<Guarded>> from;
        std::vector<const int16_t*> starts;
        for (unsigned s = 0; s < segments; ++s) {
            from.push_back(std::make_unique<Guarded>(2 * rows * channels, 2 * (rng() % 32), rng));
            starts.push_back(As<const int16_t>(*from.back()));
        }
        Guarded to(4 * rows * lanes, 4 * (rng() % 16), rng);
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

bool Near(double got, double want, double tolerance) { return std::fabs(got - want) <= tolerance; }

TEST_P(MeterKernels, WeighRunsTheTwoSectionsOverEveryLane) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    const bool plain = GetParam() == plenart::CpuLevel::Plain;
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t rate = std::array<uint32_t, 4>{8000, 44100, 48000, 192000}[rng() % 4];
        const l::KWeighting w = l::DesignKWeighting(rate);
        const size_t rowCount = 1 + fixture::OddLength(rng, 600);
        const size_t begin = rng() % rowCount, end = begin + rng() % (rowCount - begin + 1);
        LaneRows r(rng, rowCount, l::kLaneBlock * (1 + rng() % 3));
        l::WeighState st{};
        std::normal_distribution<double> start(0.0, 0.01);
        for (auto& s : st.s)
            for (double& v : s) v = start(rng);
        l::WeighState want = st;
        double wantEnergy[l::kLaneBlock], energy[l::kLaneBlock];
        // The reference: the sections in double, lane by lane, unfused.
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            double s0 = want.s[0][lane], s1 = want.s[1][lane], s2 = want.s[2][lane], s3 = want.s[3][lane], e = 0.0;
            for (size_t i = begin; i < end; ++i) {
                const double x = r.rows()[i * r.stride + lane];
                const double y = w.shelf.b0 * x + s0;
                s0 = w.shelf.b1 * x - w.shelf.a1 * y + s1;
                s1 = w.shelf.b2 * x - w.shelf.a2 * y;
                const double z = w.highPass.b0 * y + s2;
                s2 = w.highPass.b1 * y - w.highPass.a1 * z + s3;
                s3 = w.highPass.b2 * y - w.highPass.a2 * z;
                e += z * z;
            }
            want.s[0][lane] = s0, want.s[1][lane] = s1, want.s[2][lane] = s2, want.s[3][lane] = s3;
            wantEnergy[lane] = e;
        }
        const std::vector<unsigned char> before = r.buffer.bytes();
        kernels().weigh(r.rows(), r.stride, begin, end, w, st, energy);
        const std::string at = "round " + std::to_string(round) + ", rows " + std::to_string(begin) + " to " +
                               std::to_string(end) + " at " + std::to_string(rate) + " Hz";
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            // The plain loop is the reference's arithmetic; the vector loops
            // fuse its multiplications with their additions.
            const double tolerance = plain ? 0.0 : 1e-12 * (1.0 + static_cast<double>(end - begin));
            EXPECT_TRUE(Near(energy[lane], wantEnergy[lane], tolerance * (1.0 + wantEnergy[lane])))
                << "energy of lane " << lane << ": " << energy[lane] << ", expected " << wantEnergy[lane] << ", " << at;
            for (int j = 0; j < 4; ++j)
                EXPECT_TRUE(Near(st.s[j][lane], want.s[j][lane], tolerance))
                    << "state " << j << " of lane " << lane << ": " << st.s[j][lane] << ", expected "
                    << want.s[j][lane] << ", " << at;
        }
        EXPECT_EQ(r.buffer.bytes(), before) << at;
        EXPECT_TRUE(r.buffer.intact()) << at;
        if (HasFailure()) return;
    }
}

TEST_P(MeterKernels, PeakFindsTheLargestSampleAndOversampledValue) {
    fixture::SeededTest seeded;
    std::mt19937_64 rng(seeded.seed());
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t rate = std::array<uint32_t, 5>{8000, 44100, 48000, 96000, 192000}[rng() % 5];
        const l::TruePeakFilter f = l::DesignTruePeak(rate);
        const size_t rowCount = l::kPeakHistory + 1 + fixture::OddLength(rng, 600);
        const size_t begin = l::kPeakHistory + rng() % (rowCount - l::kPeakHistory);
        const size_t end = begin + rng() % (rowCount - begin + 1);
        LaneRows r(rng, rowCount, l::kLaneBlock * (1 + rng() % 3));
        Guarded out(4 * l::kLaneBlock, 4 * (rng() % 16), rng);
        const std::vector<unsigned char> before = r.buffer.bytes();
        kernels().peak(r.rows(), r.stride, begin, end, f, As<float>(out));
        const std::string at = "round " + std::to_string(round) + ", rows " + std::to_string(begin) + " to " +
                               std::to_string(end) + " at " + std::to_string(rate) + " Hz";
        for (size_t lane = 0; lane < l::kLaneBlock; ++lane) {
            // The reference: the unfolded phases in double.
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
            EXPECT_TRUE(Near(got, want, 1e-5 * (want + largest))) << "lane " << lane << ": " << got << ", expected " << want << ", " << at;
        }
        EXPECT_EQ(r.buffer.bytes(), before) << at;
        EXPECT_TRUE(r.buffer.intact() && out.intact()) << at;
        if (HasFailure()) return;
    }
}

}  // namespace
