// The normaliser and the compressor for every sample format, against their
// definitions computed here in extended precision from the samples' values:
// s = 2^(16 - valid bits) for integers and 32768 for floats; P16 = P * s;
// y = round(x * G / 100 + x) clamped to the width (floats: rounded to their
// type, not clamped); v = round(x * gain) with the gain lowered by 0.1 while
// |v| exceeds the limit and the gain is above 0.15, then set to the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core_support.h"
#include "level/compressor.h"
#include "level/normalizer.h"
#include "level/sample_format.h"
#include "support/cpu_levels.h"
#include "support/fp_traps.h"

namespace {

using coretest::PrintTo;
using plenart::Compressor;
using plenart::SampleFormat;
using plenart::SampleType;
using Bytes = std::vector<unsigned char>;
using Values = std::vector<long double>;

// Material changes the kind of passage every kBlock samples, and the compressor test hands the
// core one block of this many samples before each finishBlock call, so each kind of passage fills
// whole blocks.
constexpr size_t kBlock = 1025;

// The format as this test reads and writes it, written apart from the core.
struct Model {
    // The format under test; every member below takes its widths and ranges from its type and
    // validBits only.
    SampleFormat f;

    bool isFloat() const { return f.type == SampleType::Float32 || f.type == SampleType::Float64; }
    // Bits a sample takes in the bytes, whatever its valid bits: an Int24 with 20 valid bits still
    // takes 24.
    unsigned container() const {
        switch (f.type) {
            case SampleType::UInt8: return 8;
            case SampleType::Int16: return 16;
            case SampleType::Int24: return 24;
            case SampleType::Int32: return 32;
            case SampleType::Float32: return 32;
            case SampleType::Float64: return 64;
        }
        return 0;
    }
    size_t bytes() const { return container() / 8; }
    // The factor that moves a value into the container's high bits, 2^(container − valid): Int16
    // with 12 valid bits gives 16, so the value 77 is stored as 1232 with four zero low bits.
    long double unused() const { return std::ldexp(1.0L, static_cast<int>(container() - f.validBits)); }
    // Scale onto the 16-bit range: 2^(16 − valid) gives 1/256 for 24 bits, 16 for 12 bits and 256
    // for 8 bits; floats take 32768, so full scale 1.0 maps to 32768.
    long double s() const { return isFloat() ? 32768.0L : std::ldexp(1.0L, 16 - f.validBits); }
    // Largest positive value, 2^(valid − 1) − 1, such as 2047 for 12 bits; floats use 1.0 for both
    // signs, so their full scale is symmetric.
    long double high() const { return isFloat() ? 1.0L : std::ldexp(1.0L, f.validBits - 1) - 1; }
    long double low() const { return isFloat() ? 1.0L : std::ldexp(1.0L, f.validBits - 1); }

    // A value at the sample's resolution: integers rounded to nearest (halves
    // to even) and clamped, floats rounded to their type.
    long double store(long double r) const {
        if (f.type == SampleType::Float32) return static_cast<float>(r);
        if (f.type == SampleType::Float64) return static_cast<double>(r);
        // llrint rounds in the current rounding mode, nearest with halves to even by default, so
        // 63.5 becomes 64; for 12 bits, 2048.6 becomes 2049 and is clamped to 2047.
        return std::clamp(static_cast<long double>(std::llrint(r)), -low(), high());
    }

    // Little-endian bytes: floats as the bytes of their cast, integers shifted up by unused() and,
    // for UInt8, offset by 128.
    Bytes encode(const Values& values) const {
        Bytes b;
        for (long double v : values) {
            if (f.type == SampleType::Float32 || f.type == SampleType::Float64) {
                unsigned char raw[8];
                if (f.type == SampleType::Float32) {
                    const auto x = static_cast<float>(v);
                    std::memcpy(raw, &x, 4);
                } else {
                    const auto x = static_cast<double>(v);
                    std::memcpy(raw, &x, 8);
                }
                b.insert(b.end(), raw, raw + bytes());
                continue;
            }
            // Values are already whole, so the cast truncates nothing; for 20 valid bits in 24,
            // the value -3 becomes -48.
            auto c = static_cast<int64_t>(v * unused());
            // The unsigned 8-bit offset maps -128 to 0, 0 to 128 and 127 to 255.
            if (f.type == SampleType::UInt8) c += 128;
            // Writes the low byte first, shifting the unsigned form so that a negative code is
            // never shifted right.
            for (size_t i = 0; i < bytes(); ++i) b.push_back(static_cast<unsigned char>(static_cast<uint64_t>(c) >> (8 * i)));
        }
        return b;
    }

    // The values back; an integer's unused low bits must be zero.
    Values decode(const Bytes& b) const {
        Values v;
        // Reads whole samples only; any bytes left over at the end are ignored.
        for (size_t at = 0; at + bytes() <= b.size(); at += bytes()) {
            if (f.type == SampleType::Float32) {
                float x;
                std::memcpy(&x, &b[at], 4);
                v.push_back(x);
            } else if (f.type == SampleType::Float64) {
                double x;
                std::memcpy(&x, &b[at], 8);
                v.push_back(x);
            } else {
                uint64_t u = 0;
                for (size_t i = 0; i < bytes(); ++i) u |= static_cast<uint64_t>(b[at + i]) << (8 * i);
                // UInt8 removes the offset; the others shift the container's top bit up to bit 63
                // and shift back arithmetically, so the 24-bit 0xFFFFFF reads as -1.
                int64_t c = f.type == SampleType::UInt8 ? static_cast<int64_t>(u) - 128
                                                        : static_cast<int64_t>(u << (64 - container())) >> (64 - container());
                // A remainder means the core wrote below the valid bits; the failure is reported
                // and decoding goes on.
                EXPECT_EQ(std::fmod(static_cast<long double>(c), unused()), 0.0L) << "unused bits set at " << at;
                v.push_back(static_cast<long double>(c) / unused());
            }
        }
        return v;
    }
};

struct FormatCase {
    const char* name;
    SampleFormat format;
};

// Every container type, plus 16-, 24- and 32-bit containers that hold fewer valid bits.
const FormatCase kFormats[] = {
    {"Unsigned8", {SampleType::UInt8, 8}},
    {"Plain16", {SampleType::Int16, 16}},
    {"Valid12In16", {SampleType::Int16, 12}},
    {"Packed24", {SampleType::Int24, 24}},
    {"Valid20In24", {SampleType::Int24, 20}},
    {"Int32", {SampleType::Int32, 32}},
    {"Valid24In32", {SampleType::Int32, 24}},
    {"Float32", {SampleType::Float32, 32}},
    {"Float64", {SampleType::Float64, 64}},
};

// Full scale of both signs, quiet and loud passages, zeros and, for floats,
// values above full scale; from a fixed seed.
Values Material(const Model& m, size_t count, uint32_t seed) {
    Values v(count);
    for (size_t i = 0; i < count; ++i) {
        // A fixed multiply-and-add on the seed, so the same seed always yields the same material.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed, mapped from [0, 1) onto [-1, 1).
        const long double r = (static_cast<long double>(seed >> 8) / 16777216.0L) * 2 - 1;  // [-1, 1)
        long double x = 0;
        // The passage kind follows the block index modulo 4: full scale of both signs mixed with
        // loud noise, noise at 1/300 of full scale, loud noise with a zero every 50th sample, and
        // a square wave at 1/80 of full scale.
        switch ((i / kBlock) % 4) {
            case 0: x = i % 3 == 0 ? -m.low() : i % 3 == 1 ? m.high() : r * m.high(); break;
            case 1: x = r * m.high() / 300; break;
            case 2: x = i % 50 == 0 ? 0 : r * m.high(); break;
            default: x = i % 2 ? m.high() / 80 : -m.high() / 80; break;
        }
        if (m.isFloat() && i % 97 == 5) x = r * 7;       // above full scale
        if (m.isFloat() && i % 389 == 11) x = -1.0L;
        // Floats are rounded to their type and integers to whole numbers, so encoding them loses
        // nothing.
        v[i] = m.isFloat() ? m.store(x) : std::nearbyint(x);
    }
    return v;
}

// Checks only the invalid, divide-by-zero and overflow flags raised since the last feclearexcept;
// inexact and underflow are allowed.
bool NoFaults() { return !std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }

// ---- Normaliser ----------------------------------------------------------

struct Normalised {
    long double peak16;
    // 20·log10(peak16) − 90 rounded to an integer, so a peak16 of 10^4.5 reads as level 0.
    int level;
    Values out;
};

// Works in long double but rounds every step to double, so the expectation follows one chain of
// double operations. The target is 10^((level/2 + 45)/10), and the gain in percent is (target −
// peak16)·100/peak16.
Normalised NormaliseByDefinition(const Model& m, const Values& in, double level) {
    long double p = 0;
    for (long double x : in) p = std::max(p, std::fabs(x));
    const long double p16 = p * m.s();
    Normalised n{p16, static_cast<int>(std::llrint(static_cast<double>((10 * std::log10(p16) - 45) * 2))), {}};
    const auto e1 = static_cast<double>(level / 2.0L);
    const auto e2 = static_cast<double>(e1 + 45.0L);
    const auto e3 = static_cast<double>(e2 / 10.0L);
    // For level -6: -3, then 42, then 4.2, so the target is 10^4.2, about 15849 on the 16-bit
    // range.
    const auto t = static_cast<double>(std::pow(10.0L, static_cast<long double>(e3)));
    const auto g1 = static_cast<double>(t - p16);
    const auto g2 = static_cast<double>(g1 * 100.0L);
    const auto g = static_cast<double>(g2 / p16);
    for (long double x : in) n.out.push_back(m.store(x * g / 100 + x));
    return n;
}

struct NormaliseCase {
    const char* name;
    SampleFormat format;
    Values samples;
    double level;
};

// Covers each type at its most negative full scale and with tiny quiet inputs at level 0.1. For
// floats it adds values above full scale, one that is subnormal as a float, and huge doubles.
const NormaliseCase kNormaliseCases[] = {
    {"Unsigned8FullScaleNegative", {SampleType::UInt8, 8}, {-128, 127, 64, -64, 1, 0, -1, 100, 3}, -6.0},
    {"Unsigned8Quiet", {SampleType::UInt8, 8}, {2, -3, 1, 0}, 0.1},
    {"Plain16", {SampleType::Int16, 16}, {-32768, 32767, 1000, -333, 1, 0}, -6.0},
    {"Valid12In16", {SampleType::Int16, 12}, {-2048, 2047, 77, -1, 0}, 0.1},
    {"Packed24", {SampleType::Int24, 24}, {-8388608, 8388607, 4194304, -12345, 1, 0}, -10.0},
    {"Packed24Quiet", {SampleType::Int24, 24}, {700, -701, 3, -2, 1}, 0.1},
    {"Valid20In24", {SampleType::Int24, 20}, {-524288, 1000, -3, 524287}, -3.0},
    {"Int32", {SampleType::Int32, 32}, {-2147483648.0L, 2147483647, 123456789, -7, 0}, -6.0},
    {"Valid24In32", {SampleType::Int32, 24}, {1000, -1001, 1, 8388607}, 0.1},
    {"Float32AboveFullScale", {SampleType::Float32, 32}, {1.5L, -2.0L, 0.25L, -0.0L, 1e-40L, 0.1L}, -6.0},
    {"Float32Quiet", {SampleType::Float32, 32}, {0.001L, -0.0005L, 3e-7L}, 0.1},
    {"Float64", {SampleType::Float64, 64}, {3.0L, -0.5L, 1e-300L, 0.123456789L}, -1.0},
    {"Float64Huge", {SampleType::Float64, 64}, {1e300L, -2e299L, 1.0L}, 0.1},
};

class NormaliseFormat : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseFormat, PeakLevelAndEverySampleAsDefined) {
    const NormaliseCase& c = GetParam();
    const Model m{c.format};
    // Stored once, so that the input holds exactly the values of the format.
    const Values in = m.decode(m.encode(c.samples));
    // The expectation is computed from the stored values, not from the table's literals.
    const Normalised want = NormaliseByDefinition(m, in, c.level);

    // Clears the flags so that NoFaults sees only what the core raises.
    std::feclearexcept(FE_ALL_EXCEPT);
    Bytes bytes = m.encode(in);
    plenart::PeakFinder peak(c.format);
    peak.scanBytes(bytes.data(), 2);  // in two pieces, as blocks come
    // The second piece starts two samples' worth of bytes in.
    peak.scanBytes(bytes.data() + 2 * m.bytes(), in.size() - 2);
    ASSERT_TRUE(peak.finite());
    EXPECT_EQ(peak.samples(), in.size());
    // An exact comparison: peak16 must be the exact peak times s(), not a rounded peak.
    EXPECT_EQ(static_cast<long double>(peak.peak16()), want.peak16);
    EXPECT_EQ(plenart::PeakLevel(peak.peak16()), want.level);
    // The gain in percent that takes this peak16 to the level's target amplitude.
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(c.level), peak.peak16());
    plenart::SampleScaler(c.format, gain).processBytes(bytes.data(), in.size());
    EXPECT_TRUE(NoFaults());
    const Values out = m.decode(bytes);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], want.out[i]) << "sample " << i << ": " << in[i];
    if (m.isFloat()) {
        // The largest level here is 0.1, whose target 10^4.505 (about 31989) is below 32768, so
        // every normalised float stays under 1.0.
        for (long double y : out) EXPECT_LT(std::fabs(y), 1.0L);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NormaliseFormat, ::testing::ValuesIn(kNormaliseCases), coretest::ByName());

TEST(NormaliseFormat, TwentyFourBitPeakBetweenTwoWholeDbOnTheSixteenBitRange) {
    // 3830363 / 256 = 14962.355...: its level is -6.5002, shown -7, where the
    // whole 16-bit peak 14962 or 14963 would also show -7 and -6. The level
    // and the gain come from the exact fraction.
    const Model m{{SampleType::Int24, 24}};
    const Values in = {3830363, -1000000, 5};
    plenart::PeakFinder peak(m.f);
    Bytes bytes = m.encode(in);
    peak.scanBytes(bytes.data(), in.size());
    // The raw 24-bit peak; peak16 divides it by 256, since s() is 2^-8 for 24 valid bits.
    EXPECT_EQ(peak.peak(), 3830363.0);
    EXPECT_EQ(peak.peak16(), 3830363.0 / 256);
    const Normalised want = NormaliseByDefinition(m, in, -3.0);
    EXPECT_EQ(plenart::PeakLevel(peak.peak16()), want.level);
    // Rounding the peak down or up to a whole value gives different levels, so only the exact
    // fraction yields the expected one.
    EXPECT_NE(plenart::PeakLevel(std::floor(peak.peak16())), plenart::PeakLevel(std::ceil(peak.peak16())));
    plenart::SampleScaler(m.f, plenart::GainPercent(plenart::TargetAmplitude(-3.0), peak.peak16()))
        .processBytes(bytes.data(), in.size());
    EXPECT_EQ(m.decode(bytes), want.out);
}

// Every sample on or next to a rounding boundary, under gains that put many
// results exactly on one (50 % makes every odd integer, and every float with
// its last bit set, a half) or a hair beside it: each as defined, at every
// processor level.
class NormaliseFormatAtLevel : public fixture::AtEachCpuLevel {};

// One instance of the test for each processor level the fixture lists.
INSTANTIATE_TEST_SUITE_P(Levels, NormaliseFormatAtLevel, fixture::AllCpuLevels(), fixture::CpuLevelTestName);

TEST_P(NormaliseFormatAtLevel, SamplesOnAndBesideRoundingBoundariesAsDefined) {
    // 50 and -50 put odd integers on halves. 300, 1234.5678 and 1e7 push loud samples past full
    // scale into the clamp. 1e-9 and -99.99 sit near the two ends.
    const double gains[] = {50.0, 50.000000001, -50.0, 25.0, -75.0, 0.1, 1e-9, -99.99, 300.0, 1234.5678, 1e7};
    for (const SampleFormat f : {SampleFormat{SampleType::Int24, 24}, SampleFormat{SampleType::Int24, 20}, SampleFormat{SampleType::Int32, 32},
                                 SampleFormat{SampleType::Int16, 12}, SampleFormat{SampleType::Float32, 32}}) {
        const Model m{f};
        Values in;
        // Every 12-bit integer value, or for floats the same values divided by 4096.
        for (int x = -2048; x <= 2047; ++x) in.push_back(m.isFloat() ? x / 4096.0L : x);
        uint32_t seed = 7;
        for (int i = 0; i < 30000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const long double r = (static_cast<long double>(seed) / 4294967296.0L) * 2 - 1;
            // Odd draws are loud; even draws are random values at full range for integers, and
            // near 1e-30 for floats.
            in.push_back(m.isFloat() ? m.store(r * (i % 2 ? 1.0L : 1e-30L)) : std::nearbyint(r * m.high()));
        }
        in.push_back(m.high());
        in.push_back(-m.low());
        if (m.isFloat()) in.push_back(0x1p-149L);  // the smallest float
        // Gains aimed, one sample each, at a boundary: the result lands
        // within a unit in a double's last place of it, on either side.
        for (size_t i = 0; i < 4000; ++i) {
            // Picks samples spread over the end of the sweep and the random values by stepping the
            // index by 7 modulo 30000.
            const long double x = in[3000 + i * 7 % 30000];
            // Zero and near-zero samples are skipped, since no gain aims them usefully at a
            // boundary.
            if (x == 0 || std::fabs(x) < 1e-20L) continue;
            long double target = x * 1.37L;
            if (m.isFloat()) {
                const long double lower = static_cast<float>(target);
                const long double upper = std::nextafter(static_cast<float>(lower), target > lower ? 2.0f * lower : 0.0f);
                // For floats, the boundary is the midpoint between the float nearest the target
                // and its neighbour.
                target = (lower + upper) / 2;
            } else {
                // For integers, the boundary is a half: 1000 aims at 1370.5.
                target = std::floor(target) + 0.5L;
                // Halves that would be clamped are skipped, since the clamp hides which way they
                // round.
                if (target >= m.high() || target <= -m.low()) continue;
            }
            // Rounding this gain to double leaves the result within a double's last place of the
            // boundary, on one side or the other.
            const auto gain = static_cast<double>(100 * (target / x - 1));
            Bytes bytes = m.encode({x});
            plenart::SampleScaler(f, gain).processBytes(bytes.data(), 1);
            const long double want = m.store(x * gain / 100 + x);
            ASSERT_EQ(m.decode(bytes)[0], want) << f.containerBits() << "/" << int{f.validBits} << " gain " << gain
                                                << ": " << x;
        }
        for (double gain : gains) {
            Bytes bytes = m.encode(in);
            std::feclearexcept(FE_ALL_EXCEPT);
            plenart::SampleScaler(f, gain).processBytes(bytes.data(), in.size());
            // Floats under a gain of 1e7 may overflow, so their flags are not checked.
            if (!m.isFloat() || gain < 1e6) {
                EXPECT_TRUE(NoFaults()) << gain;
            }
            const Values out = m.decode(bytes);
            size_t wrong = 0;
            // Reports at most five wrong samples for each gain.
            for (size_t i = 0; i < in.size() && wrong < 5; ++i) {
                const long double want = m.store(in[i] * gain / 100 + in[i]);
                // A NaN where NaN is expected counts as right.
                if (out[i] != want && !(std::isnan(out[i]) && std::isnan(want))) {
                    ++wrong;
                    ADD_FAILURE() << f.containerBits() << "/" << int{f.validBits} << " gain " << gain << ": "
                                  << in[i] << " gave " << out[i] << ", not " << want;
                }
            }
        }
    }
}

TEST(NormaliseFormat, Unsigned8BytesAroundTheOffset) {
    // Bytes 0x00, 0x80 and 0xFF are -128, 0 and 127; halved they are -64, 0
    // and 64 (63.5 to even), stored as 0x40, 0x80 and 0xC0.
    Bytes b = {0x00, 0x80, 0xFF, 0x81, 0x7F};
    // Five bytes are five samples: 0x81 is 1, halved to 0.5, and 0x7F is -1, halved to -0.5; both
    // round to 0, stored as 0x80.
    plenart::SampleScaler({SampleType::UInt8, 8}, -50.0).processBytes(b.data(), b.size());
    EXPECT_EQ(b, (Bytes{0x40, 0x80, 0xC0, 0x80, 0x80}));
}

TEST(PeakFinder, FloatsThatCannotBeScaledAreReported) {
    struct Case {
        const char* name;
        SampleType type;
        long double value;
        bool finite;
    };
    // Flags NaN and infinities as not finite, along with doubles of magnitude 2^1000 and above;
    // the largest float and the double just below 2^1000 still count as finite.
    const Case cases[] = {
        {"Nan32", SampleType::Float32, std::numeric_limits<float>::quiet_NaN(), false},
        {"Infinity32", SampleType::Float32, -std::numeric_limits<float>::infinity(), false},
        {"Largest32", SampleType::Float32, std::numeric_limits<float>::max(), true},
        {"Nan64", SampleType::Float64, std::numeric_limits<double>::quiet_NaN(), false},
        {"Infinity64", SampleType::Float64, std::numeric_limits<double>::infinity(), false},
        {"Below2To1000", SampleType::Float64, std::nextafter(std::ldexp(1.0, 1000), 0.0), true},
        {"2To1000", SampleType::Float64, -std::ldexp(1.0, 1000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::feclearexcept(FE_ALL_EXCEPT);
        fixture::FloatingPointTraps traps;
        const Model m{{c.type, static_cast<uint8_t>(c.type == SampleType::Float32 ? 32 : 64)}};
        // Among 19 samples, so that it is met both where samples are taken
        // eight at a time and in the rest.
        for (size_t at : {1, 10, 17}) {
            // Background samples of -0.25 with 0.5 first, so the peak is 0.5 whenever the odd
            // value is left out.
            Values v(19, -0.25L);
            v[0] = 0.5L;
            v[at] = c.value;
            const Bytes b = m.encode(v);
            plenart::PeakFinder peak(m.f);
            peak.scanBytes(b.data(), v.size());
            EXPECT_EQ(peak.finite(), c.finite) << at;
            // The peak is that of the finite samples that can be scaled.
            EXPECT_EQ(peak.peak(), c.finite ? static_cast<double>(std::fabs(c.value)) : 0.5) << at;
        }
    }
}

TEST(PeakFinder, SilenceAndDustReadAsNoPeak) {
    const Model f64{{SampleType::Float64, 64}};
    plenart::PeakFinder dust(f64.f);
    // 2^-976 * 32768 = 2^-961 on the 16-bit range: no finite gain lifts it.
    const Bytes tiny = f64.encode({std::ldexp(1.0L, -976), -0.0L});
    dust.scanBytes(tiny.data(), 2);
    // 2^-976 reads as no peak while 2^-975 is kept, so the cut lies between them.
    EXPECT_EQ(dust.peak16(), 0.0);
    plenart::PeakFinder quiet(f64.f);
    const Bytes small = f64.encode({std::ldexp(1.0L, -975)});
    quiet.scanBytes(small.data(), 1);
    EXPECT_EQ(quiet.peak16(), std::ldexp(1.0, -960));
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(0.3), quiet.peak16());
    // Even the smallest kept peak gives a finite gain.
    EXPECT_TRUE(std::isfinite(gain));
    const Model u8{{SampleType::UInt8, 8}};
    plenart::PeakFinder silent(u8.f);
    // 0x80 is zero for unsigned 8-bit, so these bytes are pure silence.
    const Bytes zeros(10, 0x80);
    silent.scanBytes(zeros.data(), zeros.size());
    EXPECT_EQ(silent.peak16(), 0.0);
}

// ---- Compressor ----------------------------------------------------------

class CompressFormat : public ::testing::TestWithParam<FormatCase> {};

// Runs the core and reference::Compressor side by side, one block at a time, and compares gain and
// block average exactly after every block, then the samples and the result.
TEST_P(CompressFormat, SamplesGainsAveragesAndResultAsDefined) {
    const Model m{GetParam().format};
    // Nine full blocks and a partial one of 333 samples.
    Values want = Material(m, 9 * kBlock + 333, 11);
    // Some silence in the middle lets the gain grow for a while.
    std::fill(want.begin() + 4 * kBlock, want.begin() + 7 * kBlock, 0.0L);
    Bytes bytes = m.encode(want);
    // The material survives an encode and decode exactly, so any later change comes from
    // processing.
    ASSERT_EQ(m.decode(bytes), want);

    Compressor comp(m.f);
    reference::Compressor naive(reference::ModelOf(m.f));
    std::feclearexcept(FE_ALL_EXCEPT);
    for (size_t at = 0; at < want.size(); at += kBlock) {
        const size_t n = std::min(kBlock, want.size() - at);
        comp.processBytes(bytes.data() + at * m.bytes(), n);
        ASSERT_TRUE(comp.finishBlock());
        naive.block(want.data() + at, n);
        ASSERT_EQ(comp.gain(), naive.gain()) << "block " << at / kBlock;
        ASSERT_EQ(comp.blockAverage(), naive.blockAverage()) << "block " << at / kBlock;
    }
    EXPECT_TRUE(NoFaults());
    const Values got = m.decode(bytes);
    // After the reference has processed want block by block, the core's bytes must decode to want
    // sample for sample.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
    EXPECT_EQ(comp.result(), naive.result());
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressFormat, ::testing::ValuesIn(kFormats), coretest::ByName());

TEST(CompressFormat, FullScaleOfEitherSignAndTheLimits) {
    struct Case {
        const char* name;
        SampleFormat format;
        double gain;
        long double in, out;
    };
    // At gain 1.004, 127 gives 127.508, above 127, so the gain drops to 0.904 and the sample
    // becomes 115. The 24-bit 8388607 likewise drops to 0.9000001 and gives 7549747. For Float64,
    // -3 at 0.375 is -1.125, so the gain drops to 0.275 and the sample becomes -0.825. Full-scale
    // negatives at gain 1.0 fit and are unchanged.
    const Case cases[] = {
        {"Unsigned8Negative", {SampleType::UInt8, 8}, 1.0, -128, -128},
        {"Unsigned8Positive", {SampleType::UInt8, 8}, 1.004, 127, 115},
        {"Packed24Negative", {SampleType::Int24, 24}, 1.0, -8388608, -8388608},
        {"Packed24Positive", {SampleType::Int24, 24}, 1.0000001, 8388607, 7549747},
        {"Valid20In24Negative", {SampleType::Int24, 20}, 1.0, -524288, -524288},
        {"Int32Negative", {SampleType::Int32, 32}, 1.0, -2147483648.0L, -2147483648.0L},
        {"Float32MinusOne", {SampleType::Float32, 32}, 1.0, -1, -1},
        // 1.25 * 0.8 (as a double) rounds to 1.0 as a float, which fits.
        {"Float32AboveOne", {SampleType::Float32, 32}, 1.0, 1.25L, 1.0L},
        {"Float64AboveOne", {SampleType::Float64, 64}, 0.375, -3,
         static_cast<double>(-3 * static_cast<long double>(static_cast<double>(0.375L - 0.1L)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m{c.format};
        Compressor comp(c.format);
        comp.setGain(c.gain);
        Bytes b = m.encode({c.in});
        comp.processBytes(b.data(), 1);
        const Values got = m.decode(b);
        reference::Compressor naive(reference::ModelOf(m.f));
        naive.setGain(c.gain);
        // The reference must agree with the table, as well as the core.
        EXPECT_EQ(naive.ride(c.in), c.out);
        EXPECT_EQ(got[0], c.out);
    }
}

TEST(CompressFormat, LongSilenceThenLoudAndHugeSamplesEnd) {
    // After long silence the gain stands at its ceiling; samples far above
    // full scale, infinities and NaN then take the gain down to 0.15 at
    // most and are set to full scale with their sign.
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Model m{f.format};
        Compressor comp(f.format);
        Bytes silence = m.encode(Values(kBlock, 0.0L));
        // 700 silent blocks give the gain time to climb to its ceiling.
        for (int b = 0; b < 700; ++b) {
            Bytes block = silence;
            comp.processBytes(block.data(), kBlock);
            ASSERT_TRUE(comp.finishBlock());
        }
        EXPECT_EQ(comp.gain(), Compressor::MaxGain(f.format));
        Values loud = {m.high(), -m.low(), 1, -1};
        if (m.isFloat()) {
            const long double big = f.format.type == SampleType::Float32 ? std::numeric_limits<float>::max()
                                                                         : std::numeric_limits<double>::max();
            loud.insert(loud.end(), {big, -big, 1e30L, std::numeric_limits<long double>::infinity(),
                                     -std::numeric_limits<long double>::infinity(),
                                     std::numeric_limits<long double>::quiet_NaN()});
        }
        Bytes b = m.encode(loud);
        {
            std::feclearexcept(FE_ALL_EXCEPT);  // left by the NaN compared below, last round
            fixture::FloatingPointTraps traps;
            comp.processBytes(b.data(), loud.size());
        }
        const Values got = m.decode(b);
        for (size_t i = 0; i < loud.size(); ++i) {
            // The limit depends on the sign: high() for positives and low() for negatives.
            const long double lim = loud[i] > 0 ? m.high() : m.low();
            EXPECT_LE(std::fabs(got[i]), lim) << i;
            // A NaN has no sign to keep, so only its bound is checked.
            if (!std::isnan(loud[i])) {
                EXPECT_EQ(got[i] < 0, loud[i] < 0) << i;
            }
        }
        if (m.isFloat()) {
            // The largest value and +infinity become 1, while minus the largest value, -infinity
            // and NaN become -1.
            EXPECT_EQ(got[4], 1.0L);
            EXPECT_EQ(got[5], -1.0L);
            EXPECT_EQ(got[7], 1.0L);
            EXPECT_EQ(got[8], -1.0L);
            EXPECT_EQ(got[9], -1.0L);
            EXPECT_LE(comp.gain(), 0.15 * 1.06);
        } else {
            EXPECT_GT(comp.gain(), 0.9 * 1.06);
        }
    }
}

TEST(CompressFormat, GainCeilingKeepsProductsInSixtyFourBitsAndStepsMoving) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const double cap = Compressor::MaxGain(f.format);
        const Model m{f.format};
        // The ceiling times the most negative magnitude stays within 2^63, so a product fits in 64
        // bits: for Int24, 2^39 · 2^23 = 2^62.
        EXPECT_LE(cap * static_cast<double>(m.low()), 0x1p63);
        // A step of 0.1 still lowers the gain there.
        EXPECT_LT(static_cast<double>(cap - 0.1L), cap);
    }
    EXPECT_EQ(Compressor::MaxGain({SampleType::Int16, 16}), Compressor::kMaxGain);
    EXPECT_EQ(Compressor::MaxGain({SampleType::Int24, 24}), 0x1p39);
    EXPECT_EQ(Compressor::MaxGain({SampleType::Int32, 32}), 0x1p31);
    EXPECT_EQ(Compressor::MaxGain({SampleType::Float64, 64}), 0x1p47);
}

}  // namespace
