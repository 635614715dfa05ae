// Loudness normalisation checked by a reader that shares no code with ours:
// ffmpeg's ebur128 filter measures the files plenart-cli wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "level/loudness.h"
#include "support/cli_runner.h"
#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr uint32_t kRate = 48000;

struct Reading {
    double integrated = NAN;  // LUFS
    double truePeak = NAN;    // dBTP
};

// The figure after label in ffmpeg's summary, which it prints with one decimal.
double SummaryFigure(const std::string& summary, const std::string& label) {
    const size_t at = summary.find(label);
    return at == std::string::npos ? NAN : std::strtod(summary.c_str() + at + label.size(), nullptr);
}

Reading ReadWithFfmpeg(const std::string& path) {
    cli::Options o;
    o.program = kFfmpeg;
    o.timeoutSeconds = 120;
    const cli::Result r = cli::Run(
        {"-nostdin", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t summary = r.err.rfind("Summary:");
    if (summary == std::string::npos) {
        ADD_FAILURE() << "no summary from ffmpeg: " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        return {};
    }
    const std::string tail = r.err.substr(summary);
    return {SummaryFigure(tail, " I:"), SummaryFigure(tail, " Peak:")};
}

// ffmpeg's true peak as a ratio to full scale, to its three printed
// decimals: the largest of the running values it attaches to the frames,
// which it writes to `log`.
double TruePeakWithFfmpeg(const std::string& path, const std::string& log) {
    cli::Options o;
    o.program = kFfmpeg;
    o.timeoutSeconds = 120;
    const std::string key = "lavfi.r128.true_peak";
    const cli::Result r =
        cli::Run({"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error", "-i", path, "-af",
                  "ebur128=peak=true:metadata=1,ametadata=mode=print:key=" + key + ":file=" + log, "-f", "null", "-"},
                 o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const fixture::Bytes b = fixture::ReadFile(log);
    const std::string text(b.begin(), b.end());
    double largest = NAN;
    for (size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
        const double v = std::strtod(text.c_str() + at + key.size() + 1, nullptr);
        largest = std::isnan(largest) ? v : std::fmax(largest, v);
    }
    return largest;
}

// A 1 kHz stereo sine of the given peak (dBFS), as samples of full scale 1.
std::vector<double> Sine(double seconds, double dbfs) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<double> s;
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate);
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

struct Width {
    const char* name;
    uint16_t audioFormat;
    uint16_t bits;
};
void PrintTo(const Width& c, std::ostream* os) { *os << c.name; }

Bytes Encode(const std::vector<double>& s, const Width& w) {
    fixture::Format f;
    f.audioFormat = w.audioFormat;
    f.bits = w.bits;
    f.channels = 2;
    f.sampleRate = kRate;
    Bytes data;
    for (double v : s) {
        uint32_t u = 0;
        if (w.audioFormat == 3) {
            const auto x = static_cast<float>(v);
            std::memcpy(&u, &x, 4);
        } else {
            const double full = std::ldexp(1.0, w.bits - 1);
            u = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::fmin(v * full, full - 1))));
            if (w.bits == 8) u = (u + 128) & 0xff;  // 8-bit samples are unsigned
        }
        for (int i = 0; i < w.bits / 8; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    return fixture::Riff({fixture::FmtChunk(f), fixture::Chunk("data", data)});
}

class IndependentReader : public ::testing::TestWithParam<Width> {
protected:
    void SetUp() override {
        if (access(kFfmpeg, X_OK) != 0) GTEST_SKIP() << kFfmpeg << " is not installed (Debian package ffmpeg)";
    }
    fixture::TempDir dir;
};

// The first case of EBU Tech 3341, a -23 dBFS sine that reads -23 LUFS,
// brought to -16 LUFS; then spikes near full scale over it, where the true
// peak ceiling holds the gain back.
TEST_P(IndependentReader, MeasuresTheTargetAndTheCeiling) {
    const Width w = GetParam();
    const std::string path = (dir / "sine.wav").string();
    fixture::WriteFile(path, Encode(Sine(20.0, -23.0), w));
    EXPECT_NEAR(ReadWithFfmpeg(path).integrated, -23.0, 0.11);
    cli::Result r = cli::Run({"normalize", "--loudness", "-16", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Reading after = ReadWithFfmpeg(path);
    EXPECT_NEAR(after.integrated, -16.0, 0.11) << r.out;
    EXPECT_NEAR(after.truePeak, -16.0, 0.11) << r.out;

    std::vector<double> spiky = Sine(20.0, -23.0);
    for (size_t i = 4000; i + 1 < spiky.size(); i += 24000) spiky[i] = spiky[i + 1] = 0.8;
    fixture::WriteFile(path, Encode(spiky, w));
    r = cli::Run({"normalize", "--loudness", "-14", "--true-peak", "-3", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(peak-limited)"), std::string::npos) << r.out;
    const Reading held = ReadWithFfmpeg(path);
    // Each oversamples with its own filter: their true peaks agree to a
    // tenth of a decibel or two, not to the last digit.
    EXPECT_LE(held.truePeak, -3.0 + 0.2) << r.out;
    EXPECT_GT(held.truePeak, -3.0 - 0.3) << r.out;
    EXPECT_LT(held.integrated, -14.0) << r.out;
}

// Broadband material, as music is: coloured noise under louder bursts, so
// that the ceiling rather than the target sets the gain.
std::vector<double> Broadband(double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<double> s;
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const bool burst = i % (kRate / 2) < kRate / 50;
        const double level = burst ? 0.12 : 0.015;
        left = 0.6 * left + noise(random);
        right = 0.6 * right + noise(random);
        const double tone = 0.01 * std::sin(2 * std::numbers::pi * 3000.0 * static_cast<double>(i) / kRate);
        s.push_back(std::clamp(level * left + tone, -0.99, 0.99));
        s.push_back(std::clamp(level * right - tone, -0.99, 0.99));
    }
    return s;
}

// The ceiling is a promise: the written file's true peak is at or under it
// by our meter and by ffmpeg's to its printed step, 8-bit files included,
// whose samples are rounded to a coarse step after the gain.
TEST_P(IndependentReader, KeepsTheCeilingOnBroadbandMaterial) {
    const Width w = GetParam();
    const std::string path = (dir / "broadband.wav").string();
    for (double ceiling : {-3.0, -1.0}) {
        fixture::WriteFile(path, Encode(Broadband(12.0, 7), w));
        std::ostringstream c;
        c << ceiling;
        const cli::Result r = cli::Run({"normalize", "--loudness", "-9", "--true-peak", c.str(), path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("(peak-limited)"), std::string::npos) << r.out;
        const double printedCeiling = std::round(std::pow(10.0, ceiling / 20.0) * 1000.0) / 1000.0;
        EXPECT_LE(TruePeakWithFfmpeg(path, (dir / "peaks.txt").string()), printedCeiling) << c.str();
        EXPECT_LE(plenart::MeasureLoudness(path).truePeakDb(), ceiling) << c.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, IndependentReader,
                         ::testing::Values(Width{"Pcm8", 1, 8}, Width{"Pcm16", 1, 16}, Width{"Pcm24", 1, 24},
                                           Width{"Float32", 3, 32}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
