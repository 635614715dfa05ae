// Loudness normalisation through plenart-cli, end to end, on files made here
// and measured again when read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <ebur128.h>

#include "commands/file_commands.h"
#include "commands/loudness_text.h"
#include "level/cpu_level.h"
#include "level/loudness.h"
#include "support/cli_runner.h"
#include "support/cpu_levels.h"
#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;

// One rate for every generated file and for the meters that measure them, so Measure and the CLI
// read the same timing.
constexpr uint32_t kRate = 48000;

// A 1 kHz sine of the given peak (dBFS) in both channels, 16-bit.
std::vector<int16_t> StereoSine(double seconds, double dbfs) {
    // Frames are truncated from seconds times the rate, so 0.3 s gives 14400 frames.
    const auto frames = static_cast<size_t>(seconds * kRate);
    // A peak of -23 dBFS gives 10^(-23/20) ≈ 0.0708 of 32767, about 2320.
    const double amplitude = std::pow(10.0, dbfs / 20.0) * 32767.0;
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i) {
        // The same value goes to both channels, interleaved left then right.
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// Only the channel count and the rate are set; the fixture's other format fields keep their
// defaults, which Measure reads as 16-bit samples.
Bytes StereoWav(const std::vector<int16_t>& samples, uint32_t rate = kRate) {
    fixture::Format f;
    f.channels = 2;
    f.sampleRate = rate;
    return fixture::Wav(samples, f);
}

plenart::Loudness Measure(const Bytes& wav) {
    // Assumes the 44-byte header that fixture::Wav writes and reads every following byte pair as
    // one sample, so it fits only files built by StereoWav.
    const std::vector<int16_t> s = fixture::Samples(wav, 44, (wav.size() - 44) / 2);
    plenart::LoudnessMeter meter(kRate, 2);
    // The interleaved sample count halves to stereo frames.
    meter.addFrames(s.data(), s.size() / 2);
    return meter.result();
}

class LoudnessCli : public ::testing::Test {
protected:
    // Writes into the test's temporary folder and returns the full path the CLI is given.
    std::string write(const std::string& name, const Bytes& b) {
        fixture::WriteFile(dir / name, b);
        return (dir / name).string();
    }
    fixture::TempDir dir;
};

TEST_F(LoudnessCli, MovesTheLoudnessOntoTheTarget) {
    const std::string path = write("sine.wav", StereoWav(StereoSine(3.0, -23.0)));
    // The fixture must read -23 LUFS before the command, or the target check below means nothing.
    ASSERT_NEAR(Measure(fixture::ReadFile(path)).integrated, -23.0, 0.1);

    const cli::Result r = cli::Run({"normalize", "--loudness", "-16", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The row shows the loudness measured before the gain, not after.
    EXPECT_EQ(r.out, path + "\t-23.0 LUFS\n");
    const plenart::Loudness after = Measure(fixture::ReadFile(path));
    ASSERT_TRUE(after.measurable);
    EXPECT_NEAR(after.integrated, -16.0, 0.1);

    const cli::Result info = cli::Run({"info", "--loudness", path});
    EXPECT_EQ(info.exitCode, 0);
    // A sine's true peak matches its loudness here, so after the +7 dB gain both read -16.
    EXPECT_NE(info.out.find("\nLoudness: -16.0 LUFS\nTrue peak: -16.0 dBTP\n"), std::string::npos) << info.out;
}

// Spikes near full scale over a quiet sine: the target would lift the true
// peak past the ceiling, so the gain stops short of it.
// An album: its files' blocks gated together as one programme, as
// libebur128 measures several states at once; every file takes the one gain
// that moves that loudness onto the target, so the files keep their levels
// to each other; a file that cannot join is named by its own row.
TEST_F(LoudnessCli, AlbumMovesItsFilesAsOneProgramme) {
    // The files differ in level and length (3 s against 5 s), so gating them together differs from
    // averaging their two loudnesses.
    const Bytes loud = StereoWav(StereoSine(3.0, -23.0)), quiet = StereoWav(StereoSine(5.0, -35.0));
    const std::string a = write("a.wav", loud), b = write("b.wav", quiet), bad = write("bad.wav", Bytes(60, 'x'));

    const plenart::Loudness la = Measure(loud), lb = Measure(quiet);
    const std::optional<double> album = plenart::AlbumLoudness({la, lb});
    ASSERT_TRUE(album);
    // The reference comes from libebur128 with one state per file over the same samples, measured
    // together by ebur128_loudness_global_multiple.
    ebur128_state* states[2];
    for (int i = 0; i < 2; ++i) {
        const Bytes& wav = i == 0 ? loud : quiet;
        const std::vector<int16_t> s = fixture::Samples(wav, 44, (wav.size() - 44) / 2);
        states[i] = ebur128_init(2, kRate, EBUR128_MODE_I);
        ebur128_add_frames_short(states[i], s.data(), s.size() / 2);
    }
    double reference = 0;
    ASSERT_EQ(ebur128_loudness_global_multiple(states, 2, &reference), EBUR128_SUCCESS);
    // ebur128_destroy takes the pointer's address, so each entry of the array is freed in place.
    for (ebur128_state*& st : states) ebur128_destroy(&st);
    EXPECT_NEAR(*album, reference, 0.05);
    // Not the mean of the two, nor either file's own.
    EXPECT_GT(std::abs(*album - la.integrated), 1.0);

    // The non-wave file sits between the two wave files; one refused file makes the exit code 1,
    // while the others are still processed.
    const cli::Result r = cli::Run({"normalize", "--album", "--loudness", "-16", "--json", a, bad, b});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> lines;
    // Splits the output at each newline, giving one JSON line per file in argument order.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[1].find("\"outcome\":\"refused\""), std::string::npos) << lines[1];
    const std::string gain = "\"applied_gain_db\":";
    // An absent gain key gives NaN, so the comparisons that follow fail instead of passing on a
    // default.
    const auto gainOf = [&](const std::string& line) {
        const size_t at = line.find(gain);
        return at == std::string::npos ? std::nan("") : std::stod(line.substr(at + gain.size()));
    };
    // The applied gain is the target minus the album loudness, not minus each file's own.
    EXPECT_NEAR(gainOf(lines[0]), -16.0 - *album, 1e-9) << lines[0];
    // Both files take exactly the same gain, compared without tolerance.
    EXPECT_EQ(gainOf(lines[0]), gainOf(lines[2]));
    const plenart::Loudness afterA = Measure(fixture::ReadFile(a)), afterB = Measure(fixture::ReadFile(b));
    EXPECT_NEAR(*plenart::AlbumLoudness({afterA, afterB}), -16.0, 0.1);
    // The two files stay the same distance apart in loudness, to within 0.05 LU.
    EXPECT_NEAR(afterA.integrated - afterB.integrated, la.integrated - lb.integrated, 0.05);
}

TEST_F(LoudnessCli, TheCeilingHoldsTheGainBack) {
    std::vector<int16_t> s = StereoSine(3.0, -23.0);
    // Every 24000 interleaved samples (0.25 s), one frame is set to 26000 in both channels, about
    // -2 dBFS.
    for (size_t i = 4000; i + 1 < s.size(); i += 24000) s[i] = s[i + 1] = 26000;
    const Bytes before = StereoWav(s);
    const plenart::Loudness measured = Measure(before);
    const std::string path = write("spiky.wav", before);

    // The target of -14 would lift the sine by about 9 dB and the spikes well above both ceilings,
    // so the gain is limited in each pass.
    for (double ceiling : {-1.0, -6.0}) {
        // The file is restored before each ceiling, because the previous pass rewrote it.
        fixture::WriteFile(path, before);
        // std::to_string gives "-1.000000", which the CLI must accept as a number.
        const std::string c = std::to_string(ceiling);
        const cli::Result r = cli::Run({"normalize", "--loudness=-14", "--true-peak", c, path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The row is the measured loudness marked as peak-limited.
        EXPECT_EQ(r.out, path + "\t" + plenart::LoudnessText(measured.integrated, true) + "\n");
        const plenart::Loudness after = Measure(fixture::ReadFile(path));
        // The true peak lands at the ceiling or just under it: no more than 0.01 over and no more
        // than 0.1 short.
        EXPECT_LE(after.truePeakDb(), ceiling + 0.01) << c;
        EXPECT_GT(after.truePeakDb(), ceiling - 0.1) << c;
        // Held back by the ceiling, the result stays quieter than the target.
        EXPECT_LT(after.integrated, -14.0) << c;
    }
}

TEST_F(LoudnessCli, WhatCannotBeMeasuredIsLeftUntouched) {
    struct Case {
        const char* name;
        Bytes wav;
        std::string row;
        int exitCode;
    };
    // A 0.3 s file is shorter than one 400 ms gating block, and -80 dBFS lies under the -70 LUFS
    // absolute gate, so those read Silent with exit 0. A 4000 Hz rate is outside the meter's range
    // and fails with exit 1.
    const Case cases[] = {
        {"short", StereoWav(StereoSine(0.3, -23.0)), "Silent", 0},
        {"silent", StereoWav(std::vector<int16_t>(2 * kRate * 2, 0)), "Silent", 0},
        {"quiet", StereoWav(StereoSine(2.0, -80.0)), "Silent", 0},
        {"low rate", StereoWav(StereoSine(2.0, -23.0), 4000),
         "Loudness cannot be measured at 4000 Hz (8000 to 2822400 Hz)", 1},
    };
    for (const Case& k : cases) {
        const std::string path = write(std::string(k.name) + ".wav", k.wav);
        const cli::Result r = cli::Run({"normalize", "--loudness", "-16", path});
        EXPECT_EQ(r.exitCode, k.exitCode) << k.name;
        EXPECT_EQ(r.out, path + "\t" + k.row + "\n") << k.name;
        // In every case the file's bytes are left exactly as written.
        EXPECT_EQ(fixture::ReadFile(path), k.wav) << k.name;
    }
}

// The figures a script needs travel with the outcome, as numbers.
TEST_F(LoudnessCli, TheOutcomeCarriesTheFigures) {
    const std::string path = write("sine.wav", StereoWav(StereoSine(2.0, -23.0)));
    plenart::ProcessOptions options;
    options.loudnessTarget = -16.0;
    options.dryRun = true;  // a dry run reports the same figures
    plenart::Listener quiet;
    // The file is processed in-process. The 0.0 level argument goes unused once a loudness target
    // is set.
    const plenart::FileOutcome o = plenart::ProcessFile(path, plenart::Command::Normalize, 0.0, quiet, options);
    ASSERT_EQ(o.kind, plenart::FileOutcome::Kind::Done) << plenart::English(o.row);
    ASSERT_TRUE(o.loudnessLufs && o.truePeakDbtp && o.gainDb);
    EXPECT_NEAR(*o.loudnessLufs, -23.0, 0.1);
    EXPECT_NEAR(*o.truePeakDbtp, -23.0, 0.1);
    // Without a ceiling, the gain is exactly the target minus the measured loudness.
    EXPECT_DOUBLE_EQ(*o.gainDb, -16.0 - *o.loudnessLufs);
    EXPECT_FALSE(o.peakLimited);

    // The unlimited gain would put the true peak at about -16 dBTP, above -20, so this call must
    // be limited.
    options.truePeakCeiling = -20.0;
    const plenart::FileOutcome limited = plenart::ProcessFile(path, plenart::Command::Normalize, 0.0, quiet, options);
    ASSERT_TRUE(limited.gainDb && limited.truePeakDbtp);
    EXPECT_TRUE(limited.peakLimited);
    // Aimed under the ceiling by the margin for the rounding to 16 bits.
    const double margin = plenart::CeilingMargin(kRate, 16, -20.0);
    EXPECT_GT(margin, plenart::kOtherMetersDb);
    // The limited gain aims the true peak at the ceiling minus the margin.
    EXPECT_DOUBLE_EQ(*limited.gainDb, -20.0 - margin - *limited.truePeakDbtp);
}

TEST_F(LoudnessCli, DryRunWritesNothing) {
    const Bytes wav = StereoWav(StereoSine(2.0, -23.0));
    const std::string path = write("sine.wav", wav);
    // A dry run still measures and prints the row, but the bytes must stay the same.
    const cli::Result r = cli::Run({"normalize", "--loudness", "-16", "--dry-run", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, path + "\t-23.0 LUFS\n");
    EXPECT_EQ(fixture::ReadFile(path), wav);
}

TEST_F(LoudnessCli, OptionsOutOfRangeAreUsageErrors) {
    const std::string path = write("sine.wav", StereoWav(StereoSine(1.0, -23.0)));
    // Each argument set must be a usage error with exit 2. The cases are targets of -71 and 1,
    // ceilings of 0.5 and -21, a ceiling without a target, and --loudness followed by a path
    // instead of a number. args[2] names the case that failed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"normalize", "--loudness", "-71", path},
             {"normalize", "--loudness", "1", path},
             {"normalize", "--loudness", "-16", "--true-peak", "0.5", path},
             {"normalize", "--loudness", "-16", "--true-peak", "-21", path},
             {"normalize", "--true-peak", "-2", path},
             {"normalize", "--loudness", path}})
        EXPECT_EQ(cli::Run(args).exitCode, 2) << args[2];
}

}  // namespace

namespace {

// The same sine as 32-bit float samples.
Bytes FloatWav(const std::vector<int16_t>& samples) {
    fixture::Format f;
    f.audioFormat = 3;
    f.bits = 32;
    f.channels = 2;
    f.sampleRate = kRate;
    Bytes data;
    for (int16_t s : samples) {
        // Dividing by 32768 maps full scale to 1, so the sine keeps its -23 dBFS peak.
        const float v = static_cast<float>(s) / 32768.0f;
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    return fixture::Riff({fixture::FmtChunk(f), fixture::Chunk("data", data)});
}

plenart::Loudness MeasureFloat(const Bytes& wav) {
    std::vector<double> v;
    // Reads 4-byte little-endian floats from offset 44 to the end, assuming the header FloatWav's
    // fixture builds is that long.
    for (size_t i = 44; i + 4 <= wav.size(); i += 4) {
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(wav[i + k]) << (8 * k);
        float f;
        std::memcpy(&f, &u, 4);
        v.push_back(f);
    }
    plenart::LoudnessMeter meter(kRate, 2);
    // The interleaved values halve to stereo frames.
    meter.addFrames(v.data(), v.size() / 2);
    return meter.result();
}

}  // namespace

// Float samples are measured and scaled as well, and the JSON line carries
// the figures as numbers.
TEST_F(LoudnessCli, FloatFilesAndTheirJsonLine) {
    const std::string path = write("sine-float.wav", FloatWav(StereoSine(3.0, -23.0)));
    ASSERT_NEAR(MeasureFloat(fixture::ReadFile(path)).integrated, -23.0, 0.1);

    const cli::Result r = cli::Run({"normalize", "--json", "--loudness", "-16", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The key is followed by a closing quote and a colon; with the opening quote that makes 3
    // characters to skip. A key not found yields NaN.
    auto number = [&](const std::string& key) {
        const size_t at = r.out.find("\"" + key + "\":");
        return at == std::string::npos ? NAN : std::strtod(r.out.c_str() + at + key.size() + 3, nullptr);
    };
    // The outcome and its text row must be adjacent in the JSON line.
    EXPECT_NE(r.out.find("\"outcome\":\"done\",\"row\":\"-23.0 LUFS\""), std::string::npos) << r.out;
    EXPECT_NEAR(number("loudness_lufs"), -23.0, 0.1) << r.out;
    EXPECT_NEAR(number("applied_gain_db"), -16.0 - number("loudness_lufs"), 1e-9) << r.out;
    EXPECT_NEAR(number("true_peak_dbtp"), -23.0, 0.1) << r.out;
    EXPECT_NE(r.out.find("\"peak_limited\":false"), std::string::npos) << r.out;
    EXPECT_NEAR(MeasureFloat(fixture::ReadFile(path)).integrated, -16.0, 0.1);
}

// info --loudness shows the loudness range and the loudest momentary and
// short-term blocks as the meter reads them, in its lines and in JSON; a
// file shorter than a short-term block has neither range nor short-term
// figure, and a silent one none of the three.
TEST_F(LoudnessCli, InfoShowsTheRangeAndTheLoudestBlocks) {
    // 10 s at -20 dBFS followed by 10 s at -30 dBFS give a loudness range near 10 LU.
    std::vector<int16_t> steps = StereoSine(10.0, -20.0);
    const std::vector<int16_t> quieter = StereoSine(10.0, -30.0);
    steps.insert(steps.end(), quieter.begin(), quieter.end());
    const Bytes wav = StereoWav(steps);
    // brief.wav, at 2 s, is shorter than a 3 s short-term block; silent.wav holds 4 s of zeros.
    const std::string path = write("steps.wav", wav), brief = write("brief.wav", StereoWav(StereoSine(2.0, -20.0))),
                      silent = write("silent.wav", StereoWav(std::vector<int16_t>(2 * kRate * 4, 0)));
    const plenart::Loudness l = Measure(wav);
    ASSERT_TRUE(l.range && l.maxMomentary && l.maxShortTerm);
    EXPECT_NEAR(*l.range, 10.0, 1.0);

    const cli::Result info = cli::Run({"info", "--loudness", path, brief, silent});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // The expected lines are built with the same text helpers the CLI uses, from this test's own
    // measurement.
    const std::string lines = "\nTrue peak: " + plenart::TruePeakText(l.truePeakDb()) +
                              "\nLoudness range: " + plenart::LoudnessRangeText(*l.range) +
                              "\nMax momentary: " + plenart::LoudnessText(*l.maxMomentary) +
                              "\nMax short-term: " + plenart::LoudnessText(*l.maxShortTerm) + "\n";
    EXPECT_NE(info.out.find(lines), std::string::npos) << info.out;
    // The loudest momentary and short-term blocks both come from the -20 dBFS half.
    EXPECT_NE(info.out.find("Max momentary: -20.0 LUFS\nMax short-term: -20.0 LUFS\n"), std::string::npos) << info.out;
    // Only steps.wav has a range and a short-term figure; brief.wav has the momentary.
    const size_t briefAt = info.out.find("brief.wav"), silentAt = info.out.find("silent.wav");
    // The last range and short-term lines come before brief.wav's section, so only steps.wav has
    // them.
    EXPECT_LT(info.out.rfind("Loudness range:"), briefAt) << info.out;
    EXPECT_LT(info.out.rfind("Max short-term:"), briefAt) << info.out;
    // The last -20 momentary line lies between brief.wav and silent.wav, so it belongs to
    // brief.wav.
    const size_t lastMomentary = info.out.rfind("Max momentary: -20.0 LUFS\n");
    EXPECT_GT(lastMomentary, briefAt) << info.out;
    EXPECT_LT(lastMomentary, silentAt) << info.out;

    const cli::Result json = cli::Run({"info", "--loudness", "--json", path, brief, silent});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(json.out.substr(at, end - at));
    // Each file gives exactly one JSON row, in argument order.
    ASSERT_EQ(rows.size(), 3u) << json.out;
    auto number = [](const std::string& row, const std::string& key) {
        const size_t at = row.find("\"" + key + "\":");
        return at == std::string::npos ? NAN : std::strtod(row.c_str() + at + key.size() + 3, nullptr);
    };
    EXPECT_DOUBLE_EQ(number(rows[0], "loudness_range_lu"), *l.range) << rows[0];
    EXPECT_DOUBLE_EQ(number(rows[0], "max_momentary_lufs"), *l.maxMomentary) << rows[0];
    EXPECT_DOUBLE_EQ(number(rows[0], "max_short_term_lufs"), *l.maxShortTerm) << rows[0];
    // brief.wav's row leaves out the range and the short-term keys, so the lookups return NaN.
    EXPECT_TRUE(std::isnan(number(rows[1], "loudness_range_lu"))) << rows[1];
    EXPECT_TRUE(std::isnan(number(rows[1], "max_short_term_lufs"))) << rows[1];
    EXPECT_NEAR(number(rows[1], "max_momentary_lufs"), -20.0, 0.1) << rows[1];
    // silent.wav's row carries none of the three keys.
    for (const char* key : {"loudness_range_lu", "max_momentary_lufs", "max_short_term_lufs"})
        EXPECT_EQ(rows[2].find(key), std::string::npos) << rows[2];
}

// An extensible file's speaker mask reaches the meter from its header: a
// 3.1 file (L R LFE, back centre) leaves its loud LFE out, where the count
// alone would weigh that channel as a surround; the same samples in a plain
// file, or under a mask of no defined speaker, take the count's weights.
TEST_F(LoudnessCli, TheSpeakerMaskWeighsTheChannels) {
    constexpr unsigned kChannels = 4;
    // The third channel is 20 dB louder than the others; the 3.1 mask places it on the LFE.
    const double dbfs[kChannels] = {-26.0, -28.0, -6.0, -30.0};
    std::vector<int16_t> s;
    for (size_t i = 0; i < 5 * kRate; ++i)
        for (double d : dbfs)
            s.push_back(static_cast<int16_t>(std::lround(std::pow(10.0, d / 20.0) * 32767.0 *
                                                         std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate))));
    // Plain files get a 16-byte fmt chunk and extensible ones 40 bytes, the size that carries the
    // channel mask.
    auto wav = [&](uint16_t format, uint32_t mask) {
        fixture::Format f;
        f.channels = kChannels;
        f.sampleRate = kRate;
        f.audioFormat = format;
        f.fmtSize = format == 1 ? 16 : 40;
        f.channelMask = mask;
        return fixture::Wav(s, f);
    };
    const std::string masked = write("three-one.wav", wav(0xFFFE, 0x1 | 0x2 | 0x8 | 0x100)),
                      plain = write("plain.wav", wav(1, 0)), undefined = write("undefined.wav", wav(0xFFFE, 0x80000000));

    // The reference is libebur128 with the mask's speaker map: the LFE is unused and the fourth
    // channel is the back centre, Mp180.
    ebur128_state* st = ebur128_init(kChannels, kRate, EBUR128_MODE_I);
    const int speakers[kChannels] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_UNUSED, EBUR128_Mp180};
    for (unsigned c = 0; c < kChannels; ++c) ebur128_set_channel(st, c, speakers[c]);
    ebur128_add_frames_short(st, s.data(), s.size() / kChannels);
    double reference = 0.0;
    ebur128_loudness_global(st, &reference);
    ebur128_destroy(&st);

    const plenart::Loudness got = plenart::MeasureLoudness(masked);
    ASSERT_TRUE(got.measurable);
    EXPECT_NEAR(got.integrated, reference, 0.001);
    plenart::LoudnessMeter byCount(kRate, kChannels);
    byCount.addFrames(s.data(), s.size() / kChannels);
    const double count = byCount.result().integrated;
    // Counted as a surround, the loud third channel lifts the count's figure more than 5 LU above
    // the masked one.
    EXPECT_GT(count - got.integrated, 5.0);
    // The plain file and the undefined mask must equal the count's figure exactly, not merely
    // closely.
    EXPECT_EQ(plenart::MeasureLoudness(plain).integrated, count);
    EXPECT_EQ(plenart::MeasureLoudness(undefined).integrated, count);

    // The command line reads the mask too, and normalises by it.
    const cli::Result info = cli::Run({"info", "--loudness", masked});
    EXPECT_NE(info.out.find("\nLoudness: " + plenart::LoudnessText(got.integrated) + "\n"), std::string::npos) << info.out;
    // A ceiling of 0 dBTP keeps the -20 target from being limited here.
    const cli::Result r = cli::Run({"normalize", "--loudness", "-20", "--true-peak", "0", masked});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(plenart::MeasureLoudness(masked).integrated, -20.0, 0.05);
}

namespace {

struct WidthCase {
    const char* name;
    uint16_t audioFormat;  // 1 integers, 3 floats
    uint16_t bits;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

// Music-like material (tones under a swell, noise, a few spikes near full
// scale) of an odd length, 44.1 kHz stereo, in the width's own samples.
Bytes MaterialWav(const WidthCase& w) {
    // A fixed seed gives the same material to every width and every level.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.03);
    // 44100·2 + 4099 = 92299 frames, an odd length.
    const size_t frames = 44100 * 2 + 4099;
    Bytes data;
    auto put = [&](uint64_t u, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
    };
    for (size_t i = 0; i < 2 * frames; ++i) {
        // Both samples of a frame share a time, taken from i / 2.
        const double t = static_cast<double>(i / 2) / 44100.0;
        double v = (0.5 + 0.4 * std::sin(2 * std::numbers::pi * 0.9 * t)) *
                   (0.3 * std::sin(2 * std::numbers::pi * 220.0 * t + static_cast<double>(i % 2)) +
                    0.15 * std::sin(2 * std::numbers::pi * 1871.0 * t) + noise(random));
        // Every 30011th interleaved sample is a spike of 0.93.
        if (i % 30011 == 0) v = 0.93;
        v = std::clamp(v, -1.0, 1.0);
        if (w.audioFormat == 3 && w.bits == 32) {
            put(std::bit_cast<uint32_t>(static_cast<float>(v)), 4);
        } else if (w.audioFormat == 3) {
            put(std::bit_cast<uint64_t>(v), 8);
        } else {
            // For integers, top is 2^(bits-1) - 1; 24 bits gives 8388607. The rounded value's low
            // bits/8 bytes are its two's-complement little-endian form.
            const double top = std::ldexp(1.0, w.bits - 1) - 1.0;
            put(static_cast<uint64_t>(std::llrint(v * top)), w.bits / 8u);
        }
    }
    fixture::Format f;
    f.audioFormat = w.audioFormat;
    f.bits = w.bits;
    f.channels = 2;
    f.sampleRate = 44100;
    return fixture::Riff({fixture::FmtChunk(f), fixture::Chunk("data", data)});
}

class LoudnessAtEveryLevel : public testing::TestWithParam<WidthCase> {
protected:
    fixture::TempDir dir;
};

// The same file normalised at every processor level this run reaches, to
// targets that lift it, lower it and meet the true-peak ceiling: the rows
// and the written bytes are the same at each.
TEST_P(LoudnessAtEveryLevel, WritesTheSameBytes) {
    const WidthCase& w = GetParam();
    const Bytes original = MaterialWav(w);
    // A level is kept when its enum value is at most the run's starting level's.
    std::vector<plenart::CpuLevel> levels;
    for (plenart::CpuLevel l : {plenart::CpuLevel::Avx512, plenart::CpuLevel::Avx2, plenart::CpuLevel::Plain})
        if (static_cast<int>(l) <= static_cast<int>(fixture::StartingLevel())) levels.push_back(l);
    // A comparison needs at least two levels.
    if (levels.size() < 2) GTEST_SKIP() << "one processor level in this run";
    for (const char* target : {"-31", "-16", "-9"}) {
        SCOPED_TRACE(std::string("target ") + target);
        Bytes first;
        std::string firstRow;
        for (plenart::CpuLevel level : levels) {
            const std::string name = plenart::CpuLevelName(level);
            const std::filesystem::path path = dir / (name + target + ".wav");
            // Each level gets its own copy of the original file, named by level and target.
            fixture::WriteFile(path, original);
            cli::Options o;
            // Runs through /usr/bin/env so that PLENART_CPU reaches the child's environment.
            o.program = "/usr/bin/env";
            const cli::Result r = cli::Run({"PLENART_CPU=" + name, PLENART_CLI, "normalize", "--json", "--no-sync",
                                            "--loudness", target, path.string()},
                                           o);
            ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
            // The row without its path: measured loudness, gain, true peak.
            const std::string row = r.out.substr(r.out.find("\"outcome\""));
            const Bytes written = fixture::ReadFile(path);
            // Every target must actually change the file.
            ASSERT_NE(written, original) << name;
            // The first level's bytes and row become what the other levels are held against.
            if (first.empty()) {
                first = written;
                firstRow = row;
                continue;
            }
            EXPECT_EQ(row, firstRow) << name << " against " << plenart::CpuLevelName(levels[0]);
            EXPECT_TRUE(written == first) << name << " wrote other bytes than " << plenart::CpuLevelName(levels[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LoudnessAtEveryLevel,
                         testing::Values(WidthCase{"Int16", 1, 16}, WidthCase{"Int24", 1, 24},
                                         WidthCase{"Int32", 1, 32}, WidthCase{"Float32", 3, 32},
                                         WidthCase{"Float64", 3, 64}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// On a terminal, measuring for info shows the same status and progress bar
// as normalize --loudness's measuring pass, and clears it before the rows.
TEST_F(LoudnessCli, InfoShowsTheMeasuringProgressOnATerminal) {
    // script(1) supplies the terminal, and the test is skipped where it is not installed.
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give the program a terminal";
    const std::string a = write("a.wav", StereoWav(StereoSine(2.0, -20.0)));
    const std::string b = write("b.wav", StereoWav(StereoSine(2.0, -20.0)));
    auto onTerminal = [](const std::string& args) {
        cli::Options o;
        o.program = "/usr/bin/script";
        // script -q quiets its own messages, -e returns the child's exit code, and -c runs the
        // quoted command line; its typescript goes to /dev/null.
        return cli::Run({"-qec", std::string("'") + PLENART_CLI + "' " + args, "/dev/null"}, o);
    };
    const cli::Result info = onTerminal("info --loudness '" + a + "'");
    const cli::Result normalize = onTerminal("normalize --loudness -23 '" + b + "'");
    ASSERT_EQ(info.exitCode, 0) << info.out;
    // The text must match the program's output exactly, spelling included.
    const std::string analysing = "] 100% Analizing file... ";
    // The bar at 100% is followed by a carriage return and erase-line, which clear it before the
    // first row.
    EXPECT_NE(info.out.find(analysing + "a.wav\r\033[KFile: " + a), std::string::npos) << info.out;
    EXPECT_NE(normalize.out.find("Analizing file... b.wav"), std::string::npos) << normalize.out;
    // A terminal also gets the run's summary.
    EXPECT_NE(normalize.out.find("LUFS\r\nplenart-cli: 1 file: 1 normalised\r\n"), std::string::npos) << normalize.out;
    size_t steps = 0;
    // Counts every progress line for a.wav; advancing `at` by one steps past each match.
    for (size_t at = 0; (at = info.out.find("% Analizing file... a.wav", at)) != std::string::npos; ++at) ++steps;
    EXPECT_GE(steps, 10u) << "a bar that grows as the file is read";
    // Without a terminal: nothing but the rows.
    const cli::Result plain = cli::Run({"info", "--loudness", a});
    // Without a terminal, standard error stays empty: no status or progress is written.
    EXPECT_EQ(plain.err, "");
}
