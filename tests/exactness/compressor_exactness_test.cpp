// The compressor against its plainest form: every fast path must give the
// very same samples, gains, block sums, block averages and result.
#include <fenv.h>
#include <gtest/gtest.h>

#include "support/cpu_levels.h"
#include "support/fp_traps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "level/compressor.h"
#include "level/sample_codec.h"
#include "support/reference_compressor.h"

namespace {

using Samples = std::vector<int16_t>;

constexpr size_t kBlock = 1025;

// More random material when PLENART_EXACTNESS_SOAK asks for it (a long
// offline run); the default keeps the suite quick.
int Soak() {
    const char* e = std::getenv("PLENART_EXACTNESS_SOAK");
    int n = e ? std::atoi(e) : 1;
    return n < 1 ? 1 : n;
}

// Sanitised debug builds run the same cases, thinned.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int kThin = 8;
#else
constexpr int kThin = 1;
#endif

using fixture::FloatingPointTraps;

uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// The fast compressor and the reference, fed the same blocks.
class Twins {
public:
    void setGain(double g) {
        fast_.setGain(g);
        ref_.setGain(g);
    }
    double gain() const { return ref_.gain(); }

    // Runs one block through both; false (with a failure recorded) on the
    // first difference.
    bool block(const Samples& in, const std::string& what) {
        Samples a = in, b = in;
        const double gainBefore = ref_.gain();
        fast_.processBlock(a.data(), a.size());
        ref_.processBlock(b.data(), b.size());
        ++blocks_;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                ADD_FAILURE() << what << ", block " << blocks_ << " of " << in.size() << " at gain "
                              << Show(gainBefore) << ": sample " << i << " (" << in[i] << ") became "
                              << a[i] << ", expected " << b[i];
                return false;
            }
        }
        if (Bits(fast_.gain()) != Bits(ref_.gain()) || Bits(fast_.blockSum()) != Bits(ref_.blockSum())) {
            ADD_FAILURE() << what << ", block " << blocks_ << " of " << in.size() << " at gain "
                          << Show(gainBefore) << ": gain " << Show(fast_.gain()) << " sum "
                          << Show(fast_.blockSum()) << ", expected gain " << Show(ref_.gain())
                          << " sum " << Show(ref_.blockSum());
            return false;
        }
        bool counted = fast_.finishBlock();
        if (counted != ref_.finishBlock() || Bits(fast_.blockAverage()) != Bits(ref_.blockAverage())) {
            ADD_FAILURE() << what << ", block " << blocks_ << ": average " << Show(fast_.blockAverage())
                          << ", expected " << Show(ref_.blockAverage());
            return false;
        }
        return true;
    }

    bool sameResult() const {
        if (ref_.blockCount() == 0) return fast_.blockCount() == 0;
        return fast_.blockCount() == ref_.blockCount() && fast_.result() == ref_.result();
    }

    static std::string Show(double d) {
        char b[64];
        std::snprintf(b, sizeof b, "%.17g (%a)", d, d);
        return b;
    }

private:
    plenart::Compressor fast_;
    reference::Compressor ref_{reference::Steps::Jump};
    long blocks_ = 0;
};

// Every case runs at every processor level: the plain loop and each vector
// loop.
class CompressorExactness : public fixture::AtEachCpuLevel {};

INSTANTIATE_TEST_SUITE_P(Levels, CompressorExactness, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

Samples EveryValue() {
    Samples s(65536);
    for (int v = -32768; v <= 32767; ++v) s[static_cast<size_t>(v + 32768)] = static_cast<int16_t>(v);
    return s;
}

// Whether x fits at gain g without lowering it (decided in the reference's
// own arithmetic).
bool Fits(int16_t x, double g) {
    long double v = std::llrint(static_cast<long double>(x) * g);
    return x > 0 ? v <= 32767 : v >= -32768;
}

// Gains across the whole range, several of them on or next to a power of
// two, where a step of 0.1 changes its size.
std::vector<double> Gains() {
    std::vector<double> g = {0.9000000000000002, 0.95, 0.99999, 1.0, 1.0000152, 1.00002, 1.06,
                             1.5, 3.3, 81.9, 99.9, 100.0, 106.0, 1000.3, 12345.678, 3.0e13,
                             plenart::Compressor::kMaxGain};
    for (int k : {1, 2, 7, 20}) {
        double p = std::ldexp(1.0, k);
        g.push_back(p);
        g.push_back(std::nextafter(p, 0.0));
        g.push_back(std::nextafter(p, 1e300));
    }
    return g;
}

TEST_P(CompressorExactness, EveryValueAtManyGains) {
    RecordProperty("level", plenart::CpuLevelName(plenart::ActiveCpuLevel()));
    FloatingPointTraps traps;
    std::mt19937_64 rng(2050);
    const Samples all = EveryValue();
    for (double g : Gains()) {
        const std::string at = "gain " + Twins::Show(g);
        Twins t;
        // Every value that fits at g, evaluated at exactly g in full blocks.
        Samples fit;
        for (size_t i = 0; i < all.size(); i += kThin)
            if (Fits(all[i], g)) fit.push_back(all[i]);
        std::shuffle(fit.begin(), fit.end(), rng);
        for (size_t i = 0; i < fit.size(); i += kBlock) {
            t.setGain(g);
            Samples b(fit.begin() + static_cast<long>(i),
                      fit.begin() + static_cast<long>(std::min(fit.size(), i + kBlock)));
            ASSERT_TRUE(t.block(b, "fitting values at " + at));
        }
        // Every other value met at exactly g, lowering it mid-block: first in
        // a short block of values that fit, then whatever follows.
        std::uniform_int_distribution<size_t> pick(0, fit.empty() ? 0 : fit.size() - 1);
        std::uniform_int_distribution<size_t> where(0, 15);
        // Lowering a large gain takes many steps: every value up to 2^7, a
        // sample of them above.
        const size_t stride = static_cast<size_t>(kThin) * (g <= 128.0 ? 1 : 61);
        for (size_t i = 0; i < all.size(); i += stride) {
            if (Fits(all[i], g)) continue;
            Samples b;
            size_t before = fit.empty() ? 0 : where(rng);
            for (size_t k = 0; k < before; ++k) b.push_back(fit[pick(rng)]);
            b.push_back(all[i]);
            for (size_t k = 0; k < 24; ++k) b.push_back(static_cast<int16_t>(rng()));
            t.setGain(g);
            ASSERT_TRUE(t.block(b, "lowering at " + at));
        }
        // All values in random order and random block lengths.
        Samples mixed = all;
        std::shuffle(mixed.begin(), mixed.end(), rng);
        std::uniform_int_distribution<size_t> length(1, kBlock);
        for (size_t i = 0; i < mixed.size();) {
            size_t n = std::min(mixed.size() - i, length(rng));
            t.setGain(g);
            ASSERT_TRUE(t.block(Samples(mixed.begin() + static_cast<long>(i),
                                        mixed.begin() + static_cast<long>(i + n)),
                                "shuffled at " + at));
            i += n * static_cast<size_t>(kThin);
        }
    }
}

// Material of many kinds, the compressor carrying its gain from block to
// block as over a file.
struct Material {
    const char* name;
    Samples (*make)(std::mt19937_64& rng, size_t n, double t0);
};

Samples Sine(std::mt19937_64& rng, size_t n, double t0, double amp) {
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    Samples s(n);
    for (size_t i = 0; i < n; ++i) {
        double v = amp * (std::sin((t0 + static_cast<double>(i)) * 0.031) + noise(rng));
        s[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return s;
}

Samples Uniform(std::mt19937_64& rng, size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    Samples s(n);
    for (auto& v : s) v = static_cast<int16_t>(d(rng));
    return s;
}

const Material kMaterials[] = {
    {"quiet sine", [](std::mt19937_64& r, size_t n, double t) { return Sine(r, n, t, 900.0); }},
    {"moderate sine", [](std::mt19937_64& r, size_t n, double t) { return Sine(r, n, t, 8000.0); }},
    {"loud sine", [](std::mt19937_64& r, size_t n, double t) { return Sine(r, n, t, 33000.0); }},
    {"full-scale noise", [](std::mt19937_64& r, size_t n, double) { return Uniform(r, n, -32768, 32767); }},
    {"moderate noise", [](std::mt19937_64& r, size_t n, double) { return Uniform(r, n, -6000, 6000); }},
    {"small values", [](std::mt19937_64& r, size_t n, double) { return Uniform(r, n, -3, 3); }},
    {"silence", [](std::mt19937_64&, size_t n, double) { return Samples(n); }},
    {"silence with clicks",
     [](std::mt19937_64& r, size_t n, double) {
         Samples s(n);
         if (n == 0) return s;
         std::uniform_int_distribution<size_t> at(0, n - 1);
         for (int k = 0; k < 3; ++k) s[at(r)] = static_cast<int16_t>(r());
         return s;
     }},
    {"one repeated value",
     [](std::mt19937_64& r, size_t n, double) { return Samples(n, static_cast<int16_t>(r())); }},
    {"extremes",
     [](std::mt19937_64& r, size_t n, double) {
         static const int16_t v[] = {-32768, 32767, -32767, 32766, 0, 1, -1};
         Samples s(n);
         for (auto& x : s) x = v[r() % 7];
         return s;
     }},
};

TEST_P(CompressorExactness, RandomMaterialOverManyBlocks) {
    FloatingPointTraps traps;
    std::mt19937_64 rng(1049);
    const int runs = 60 * Soak() / kThin;
    for (int run = 0; run < runs; ++run) {
        Twins t;
        if (run % 3 == 1) t.setGain(std::ldexp(1.0, static_cast<int>(rng() % 48)) * (1.0 + 0x1p-45 * static_cast<double>(rng() % 9)));
        std::uniform_int_distribution<size_t> material(0, std::size(kMaterials) - 1);
        std::uniform_int_distribution<size_t> shortBlock(0, kBlock);
        double time = 0;
        for (int block = 0; block < 400; ++block) {
            const Material& m = kMaterials[material(rng)];
            // Stay a while with one kind of material, as music does.
            size_t span = 1 + rng() % 12;
            for (size_t k = 0; k < span; ++k, ++block) {
                size_t n = rng() % 16 == 0 ? shortBlock(rng) : kBlock;
                Samples b = m.make(rng, n, time);
                time += static_cast<double>(n);
                ASSERT_TRUE(t.block(b, std::string(m.name) + " in run " + std::to_string(run)));
            }
        }
        ASSERT_TRUE(t.sameResult()) << "run " << run;
    }
}

// Gains just around every power of two, where each step of 0.1 and the
// block sums cross a binary exponent, with loud samples lowering them
// mid-block.
TEST_P(CompressorExactness, GainsAroundBinadeBoundariesLoweredMidBlock) {
    FloatingPointTraps traps;
    std::mt19937_64 rng(4099);
    for (int k = 0; k <= 47; k += (kThin > 1 ? 4 : 1)) {
        for (int ulps = -3; ulps <= 3; ++ulps) {
            double g = std::ldexp(1.0, k);
            for (int u = 0; u < std::abs(ulps); ++u) g = std::nextafter(g, ulps < 0 ? 0.0 : 1e300);
            if (g > plenart::Compressor::kMaxGain || g < 0.95) continue;
            Twins t;
            for (int rep = 0; rep < 6; ++rep) {
                Samples b = Uniform(rng, kBlock, -2, 2);
                size_t loud = rng() % kBlock;
                b[loud] = static_cast<int16_t>(rng());
                t.setGain(g);
                ASSERT_TRUE(t.block(b, "around 2^" + std::to_string(k)));
            }
        }
    }
}

// One ratio that outweighs the whole sum so far, at every place in a block:
// zeros (each adding exactly 1) with a single loud sample, at gains that
// keep it or lower the gain for it, so that the sum meets ratios far too
// large for its binade's units.
TEST_P(CompressorExactness, OneLargeRatioAtEveryPlace) {
    FloatingPointTraps traps;
    struct Case {
        double gain;
        int16_t loud;
    };
    const Case cases[] = {{1000.0, 30}, {1000.0, -7}, {100.0, 327}, {3.0e5, 1}, {1.5, 21845}};
    for (const Case& c : cases) {
        Twins t;
        for (size_t at = 0; at < kBlock; at += static_cast<size_t>(kThin)) {
            Samples b(kBlock);
            b[at] = c.loud;
            t.setGain(c.gain);
            ASSERT_TRUE(t.block(b, "one sample of " + std::to_string(c.loud) + " at " + std::to_string(at) +
                                       ", gain " + Twins::Show(c.gain)));
        }
    }
}

// ---- Other formats: the vectorised loop against the plain one ------------

struct WideCase {
    const char* name;
    plenart::SampleFormat format;
    friend void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }
};

const WideCase kWideCases[] = {
    {"Packed24", {plenart::SampleType::Int24, 24}},
    {"Valid20In24", {plenart::SampleType::Int24, 20}},
    {"Int32", {plenart::SampleType::Int32, 32}},
    {"Float32", {plenart::SampleType::Float32, 32}},
};

// Each format at each vector level, against the plain level.
class WideExactness : public ::testing::TestWithParam<std::tuple<WideCase, plenart::CpuLevel>> {
protected:
    void SetUp() override {
        if (!level_.ok()) GTEST_SKIP() << plenart::CpuLevelName(level()) << ": not at this level in this run";
    }
    const WideCase& wideCase() const { return std::get<0>(GetParam()); }
    plenart::CpuLevel level() const { return std::get<1>(GetParam()); }

private:
    fixture::AtCpuLevel level_{std::get<1>(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Formats, WideExactness,
                         ::testing::Combine(::testing::ValuesIn(kWideCases),
                                            ::testing::Values(plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2)),
                         [](const ::testing::TestParamInfo<std::tuple<WideCase, plenart::CpuLevel>>& c) {
                             return std::string(std::get<0>(c.param).name) + "_" +
                                    plenart::CpuLevelName(std::get<1>(c.param));
                         });

// Values of one integer block for a format of `bits` valid bits, by kind.
std::vector<int64_t> WideValues(std::mt19937_64& rng, size_t n, unsigned bits, int kind) {
    const int64_t top = plenart::codec::PositiveLimit(bits), bottom = -plenart::codec::NegativeLimit(bits);
    std::vector<int64_t> v(n);
    std::uniform_int_distribution<int64_t> any(bottom, top), small(-3, 3), tenth(bottom / 10, top / 10);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
            case 0: v[i] = any(rng); break;
            case 1: v[i] = tenth(rng); break;
            case 2: v[i] = small(rng); break;
            case 3: v[i] = 0; break;
            case 4: {
                const int64_t edges[] = {bottom, top, bottom + 1, top - 1, 0, 1, -1};
                v[i] = edges[rng() % 7];
                break;
            }
            default:
                v[i] = std::llround(0.6 * static_cast<double>(top) * std::sin(0.031 * static_cast<double>(i)));
        }
    }
    // Now and then one loud sample, which lowers a high gain mid-block.
    if (n > 0 && rng() % 3 == 0) v[rng() % n] = any(rng);
    return v;
}

// Values of one float block, by kind: across the range, quiet, tiny and
// subnormal, above full scale (the gain falls to its floor for those far
// above, infinities and NaN), zeros of either sign, and odd significands, which a gain of 1.5
// puts exactly half-way between two floats.
std::vector<float> FloatValues(std::mt19937_64& rng, size_t n, int kind) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-150, 10);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
            case 0: v[i] = unit(rng); break;
            case 1: v[i] = unit(rng) * 1e-3f; break;
            case 2: v[i] = std::ldexp(unit(rng), exponent(rng)); break;
            case 3: v[i] = rng() % 2 ? 0.0f : -0.0f; break;
            case 4: {
                const float edges[] = {1.0f, -1.0f, 0.99999994f, 1.0000001f, 2.0f, -3.0e30f, 1e-45f,
                                       -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
                v[i] = edges[rng() % 9];
                break;
            }
            default:
                v[i] = std::ldexp(static_cast<float>((rng() % (1u << 23)) | 1u | (1u << 23)), -24 - static_cast<int>(rng() % 12)) *
                       (rng() % 2 ? 1.0f : -1.0f);
        }
    }
    if (n > 0 && rng() % 3 == 0) v[rng() % n] = unit(rng) * 4.0f;
    return v;
}

// One block's bytes of format f, by kind.
std::vector<unsigned char> WideBlock(std::mt19937_64& rng, size_t n, plenart::SampleFormat f, int kind) {
    const size_t bytes = f.bytes();
    std::vector<unsigned char> out(n * bytes);
    if (f.isFloat()) {
        const std::vector<float> values = FloatValues(rng, n, kind);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }
    const std::vector<int64_t> values = WideValues(rng, n, f.validBits, kind);
    for (size_t i = 0; i < n; ++i) {
        const auto u = static_cast<uint32_t>(values[i]) << f.unusedBits();
        for (size_t k = 0; k < bytes; ++k) out[i * bytes + k] = static_cast<unsigned char>(u >> (8 * k));
    }
    return out;
}

// Random material in blocks of random length, each in a buffer of its own
// exact size, at gains around powers of two up to the ceiling, and at 1.5.
TEST_P(WideExactness, SamplesGainsAndSumsOfThePlainLoop) {
    using plenart::Compressor;
    FloatingPointTraps traps;
    const plenart::SampleFormat f = wideCase().format;
    const int maxExponent = static_cast<int>(std::log2(Compressor::MaxGain(f)));
    std::mt19937_64 rng(2411);
    const int runs = 24 * Soak() / kThin;
    for (int run = 0; run < runs; ++run) {
        Compressor fast(f), plain(f);
        for (int block = 0; block < 60; ++block) {
            if (block % 20 == 0) {
                double g = std::ldexp(1.0, static_cast<int>(rng() % static_cast<uint64_t>(maxExponent + 1)));
                for (uint64_t u = rng() % 4; u > 0; --u) g = std::nextafter(g, rng() % 2 ? 0.0 : 1e300);
                g = rng() % 4 == 0 ? 1.5 : std::min(g, Compressor::MaxGain(f));
                fast.setGain(g);
                plain.setGain(g);
            }
            const size_t n = rng() % 8 == 0 ? rng() % (kBlock + 1) : kBlock;
            std::vector<unsigned char> a = WideBlock(rng, n, f, static_cast<int>(rng() % 6)), b = a;
            const double gainBefore = plain.gain();
            fixture::AtLevel(level(), [&] { fast.processBytes(a.data(), n); });
            fixture::AtLevel(plenart::CpuLevel::Plain, [&] { plain.processBytes(b.data(), n); });
            const std::string at = "run " + std::to_string(run) + ", block " + std::to_string(block) + " of " +
                                   std::to_string(n) + " at gain " + Twins::Show(gainBefore);
            ASSERT_EQ(a, b) << at;
            ASSERT_EQ(Bits(fast.gain()), Bits(plain.gain())) << at;
            ASSERT_EQ(Bits(fast.blockSum()), Bits(plain.blockSum())) << at;
        }
    }
}

// Gains at which x * gain rounds in doubles to exactly half-way between two
// floats while the extended product lies beside it: the float must be the
// one the extended product rounds to, on either side, and at the edge of
// fitting (1 + 2^-24).
class WideFloatExactness : public fixture::AtEachCpuLevel {};

INSTANTIATE_TEST_SUITE_P(Levels, WideFloatExactness,
                         ::testing::Values(plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2),
                         fixture::CpuLevelTestName);

TEST_P(WideFloatExactness, ProductsHalfWayInDoublesOnlyRoundAsExtended) {
    using plenart::Compressor;
    FloatingPointTraps traps;
    const plenart::SampleFormat f{plenart::SampleType::Float32, 32};
    int differing = 0;
    for (float x : {3.0f, 5.0f, 7.0f, 11.0f, 13.0f, 0.375f, -0.625f}) {
        for (double half : {0.75 + 0x1p-25, 0.5 + 0x1p-25, 0.875 + 3 * 0x1p-25, 1.0 + 0x1p-24, 0.25 + 0x1p-27}) {
            const double gain = half / std::fabs(x);
            if (static_cast<long double>(x) * gain != static_cast<long double>(std::copysign(half, x))) ++differing;
            std::vector<float> samples(kBlock, x);
            std::vector<unsigned char> a(kBlock * 4);
            std::memcpy(a.data(), samples.data(), a.size());
            std::vector<unsigned char> b = a;
            Compressor fast(f), plain(f);
            fast.setGain(gain);
            plain.setGain(gain);
            fixture::AtLevel(GetParam(), [&] { fast.processBytes(a.data(), kBlock); });
            fixture::AtLevel(plenart::CpuLevel::Plain, [&] { plain.processBytes(b.data(), kBlock); });
            const std::string at = "x " + Twins::Show(x) + " at gain " + Twins::Show(gain);
            ASSERT_EQ(a, b) << at;
            ASSERT_EQ(Bits(fast.gain()), Bits(plain.gain())) << at;
            ASSERT_EQ(Bits(fast.blockSum()), Bits(plain.blockSum())) << at;
        }
    }
    // The cases are what they claim: most extended products miss the half.
    EXPECT_GT(differing, 20);
}

// A short block whose sum stays below 1, where one loud sample's ratio lies
// far below 1: in the sum's units that ratio less 1 exceeds 2^51 in
// magnitude, where its split into a whole number and a fraction no longer
// bounds the fraction, and it must take the exact step.
TEST_P(WideFloatExactness, SmallSumWithARatioFarBelowOne) {
    using plenart::Compressor;
    FloatingPointTraps traps;
    const plenart::SampleFormat f{plenart::SampleType::Float32, 32};
    const std::vector<float> samples = {0x1.3d9642p-11f, 0x1.ed501ap-11f, -0x1.51dbc8p+1f, -0x1.f369f6p-11f,
                                        -0x1.af4572p-11f, 0x1.3d9642p-11f, -0x1.f369f6p-11f, 0x1.ed501ap-11f,
                                        -0x1.51dbc8p+1f};
    for (size_t n : {size_t{5}, size_t{9}}) {
        std::vector<unsigned char> a(n * 4);
        std::memcpy(a.data(), samples.data(), a.size());
        std::vector<unsigned char> b = a;
        Compressor fast(f), plain(f);
        fast.setGain(0x1.aec73b40a96dcp-4);
        plain.setGain(0x1.aec73b40a96dcp-4);
        fixture::AtLevel(GetParam(), [&] { fast.processBytes(a.data(), n); });
        fixture::AtLevel(plenart::CpuLevel::Plain, [&] { plain.processBytes(b.data(), n); });
        ASSERT_EQ(a, b) << n << " samples";
        ASSERT_EQ(Bits(fast.gain()), Bits(plain.gain())) << n << " samples";
        ASSERT_EQ(Bits(fast.blockSum()), Bits(plain.blockSum())) << n << " samples";
    }
}

// Infinite samples have a ratio of 0, so a block that opens with them has a
// sum of exactly 0 for as long as they last: past the plainly summed start,
// across a group, and to a short block's end.
TEST_P(WideFloatExactness, BlockSumZeroWhileSamplesAreInfinite) {
    using plenart::Compressor;
    FloatingPointTraps traps;
    const plenart::SampleFormat f{plenart::SampleType::Float32, 32};
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t n : {size_t{3}, size_t{5}, size_t{9}, size_t{40}, kBlock}) {
        for (size_t infinite : {size_t{1}, size_t{4}, size_t{33}, size_t{38}, n}) {
            if (infinite > n) continue;
            std::vector<float> samples(n, 0.25f);
            for (size_t i = 0; i < infinite; ++i) samples[i] = i % 2 ? -inf : inf;
            std::vector<unsigned char> a(n * 4);
            std::memcpy(a.data(), samples.data(), a.size());
            std::vector<unsigned char> b = a;
            Compressor fast(f), plain(f);
            fixture::AtLevel(GetParam(), [&] { fast.processBytes(a.data(), n); });
            fixture::AtLevel(plenart::CpuLevel::Plain, [&] { plain.processBytes(b.data(), n); });
            const std::string at = std::to_string(infinite) + " infinite of " + std::to_string(n);
            ASSERT_EQ(a, b) << at;
            ASSERT_EQ(Bits(fast.gain()), Bits(plain.gain())) << at;
            ASSERT_EQ(Bits(fast.blockSum()), Bits(plain.blockSum())) << at;
        }
    }
}

}  // namespace
