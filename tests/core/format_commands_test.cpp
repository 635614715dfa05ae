// Both commands over whole files of every processed format: the samples come
// out as the level arithmetic gives them in memory, every other byte stays,
// and libsndfile reads the result back as the same kind of file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../support/wav_fixture.h"
#include "commands/file_commands.h"
#include "core_support.h"
#include "level/compressor.h"
#include "level/normalizer.h"
#include "wave/wave_header.h"

namespace {

using coretest::PrintTo;
using fixture::Bytes;
using fixture::operator+;
using plenart::Command;
using plenart::SampleFormat;
using plenart::SampleType;
using Kind = plenart::FileOutcome::Kind;

// Target level in dB handed to both commands; Normalized turns it into an amplitude with
// TargetAmplitude, and the read-back check compares against that same amplitude.
constexpr double kLevel = -6.0;
constexpr size_t kFrames = 1700;  // three compressor blocks in stereo, the last one short
constexpr uint16_t kChannels = 2;

// One processed format: the SampleFormat the core should detect, the fmt header written to the
// file, the libsndfile subtype expected on read-back, and whether the file is wrapped as RF64
// instead of RIFF.
struct FormatCase {
    const char* name;
    SampleFormat format;
    fixture::Format header;
    int sndfileSubtype;
    bool rf64 = false;
};

// A nonzero valid count switches to the extensible layout: tag 0xFFFE, a 40-byte fmt body, and the
// real code moved to subFormat. For example, Header(1, 16, 12) gives a 16-bit container holding 12
// valid bits. Header(3, 32, 32) is extensible too, because only zero keeps the plain layout.
fixture::Format Header(uint16_t code, uint16_t bits, uint16_t valid = 0) {
    fixture::Format f;
    f.channels = kChannels;
    f.sampleRate = 48000;
    f.bits = bits;
    f.audioFormat = code;
    if (valid != 0) {
        f.audioFormat = 0xFFFE;
        f.fmtSize = 40;
        f.subFormat = code;
        f.validBits = valid;
    }
    return f;
}

// Each row is run through both commands. The last row uses the same header as Packed24 and differs
// only in the RF64 wrapping.
const FormatCase kCases[] = {
    {"Unsigned8", {SampleType::UInt8, 8}, Header(1, 8), SF_FORMAT_PCM_U8},
    {"Plain16", {SampleType::Int16, 16}, Header(1, 16), SF_FORMAT_PCM_16},
    {"Valid12In16", {SampleType::Int16, 12}, Header(1, 16, 12), SF_FORMAT_PCM_16},
    {"Packed24", {SampleType::Int24, 24}, Header(1, 24), SF_FORMAT_PCM_24},
    {"Valid20In24", {SampleType::Int24, 20}, Header(1, 24, 20), SF_FORMAT_PCM_24},
    {"Int32", {SampleType::Int32, 32}, Header(1, 32), SF_FORMAT_PCM_32},
    {"Float32", {SampleType::Float32, 32}, Header(3, 32), SF_FORMAT_FLOAT},
    {"ExtensibleFloat", {SampleType::Float32, 32}, Header(3, 32, 32), SF_FORMAT_FLOAT},
    {"Float64", {SampleType::Float64, 64}, Header(3, 64), SF_FORMAT_DOUBLE},
    {"Rf64Packed24", {SampleType::Int24, 24}, Header(1, 24), SF_FORMAT_PCM_24, true},
};

// A quiet sine with one full-scale negative sample (floats: one at 1.5).
Bytes SampleData(SampleFormat f) {
    Bytes b;
    const size_t n = kFrames * kChannels;
    for (size_t i = 0; i < n; ++i) {
        // Amplitude 0.4 stays well under full scale, so sample 77 alone sets the peak the
        // normalizer sees.
        const double wave = 0.4 * std::sin(static_cast<double>(i) * 0.05);
        unsigned char raw[8] = {};
        if (f.type == SampleType::Float32) {
            const float x = i == 77 ? 1.5f : static_cast<float>(wave);
            std::memcpy(raw, &x, 4);
        } else if (f.type == SampleType::Float64) {
            const double x = i == 77 ? 1.5 : wave;
            std::memcpy(raw, &x, 8);
        } else {
            // Integer full scale on the valid bits: 12 valid bits give 2048, so sample 77 becomes
            // -2048, the most negative value that fits.
            const double full = std::ldexp(1.0, f.validBits - 1);
            const int64_t v = i == 77 ? -static_cast<int64_t>(full) : std::lround(wave * full);
            const unsigned unused = f.containerBits() - f.validBits;
            // Shifts the value into the container's top bits. For 12 valid bits in 16, unused is 4
            // and -2048 becomes -32768.
            auto u = static_cast<uint32_t>(static_cast<int32_t>(v) * (int32_t{1} << unused));
            // Unsigned 8-bit stores an offset of 128, so -128 becomes 0 and silence becomes 128.
            if (f.type == SampleType::UInt8) u += 128;
            for (unsigned k = 0; k < 4; ++k) raw[k] = static_cast<unsigned char>(u >> (8 * k));
        }
        b.insert(b.end(), raw, raw + f.bytes());
    }
    return b;
}

// Little-endian 64-bit value, low word first, as the ds64 fields are laid out.
Bytes Put64(uint64_t v) {
    Bytes b;
    fixture::Put32(b, static_cast<uint32_t>(v));
    fixture::Put32(b, static_cast<uint32_t>(v >> 32));
    return b;
}

// The file: fmt, data, and a LIST chunk after the samples.
Bytes File(const FormatCase& c, const Bytes& data) {
    const Bytes list = fixture::Chunk("LIST", Bytes(10, 'l'));
    if (!c.rf64) return fixture::Riff({fixture::FmtChunk(c.header), fixture::Chunk("data", data), list});
    const Bytes fmt = fixture::FmtChunk(c.header);
    Bytes ds64Body = Put64(4 + 36 + fmt.size() + 8 + data.size() + list.size()) + Put64(data.size()) +
                     Put64(kFrames);
    fixture::Put32(ds64Body, 0);
    Bytes b;
    fixture::PutId(b, "RF64");
    // The 32-bit size is the 0xFFFFFFFF marker, so a reader must take the real sizes from ds64.
    fixture::Put32(b, 0xFFFFFFFFu);
    fixture::PutId(b, "WAVE");
    return b + fixture::Chunk("ds64", ds64Body) + fmt + fixture::Chunk("data", data, 0xFFFFFFFFu) + data + list;
}

// Scans from byte 12, just past the RIFF/RF64 header, for the first "data" id and returns the
// offset just after its 8-byte chunk header. If none is found, it records a test failure and
// returns 0.
size_t DataStart(const Bytes& file, const Bytes& data) {
    for (size_t i = 12; i + 8 <= file.size(); ++i)
        if (std::memcmp(&file[i], "data", 4) == 0) return i + 8;
    ADD_FAILURE() << "no data chunk";
    (void)data;
    return 0;
}

// Builds in memory what the normalize command should write: scan the peak, derive the gain from
// the target amplitude and the 16-bit peak, then scale the copy in place.
Bytes Normalized(SampleFormat f, Bytes data) {
    plenart::PeakFinder peak(f);
    peak.scanBytes(data.data(), data.size() / f.bytes());
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(kLevel), peak.peak16());
    plenart::SampleScaler(f, gain).processBytes(data.data(), data.size() / f.bytes());
    return data;
}

Bytes Compressed(SampleFormat f, Bytes data, int* result) {
    plenart::Compressor c(f);
    const size_t n = data.size() / f.bytes();
    // Feeds pieces of 1025 samples and closes each one with finishBlock, the same cut
    // NaiveCompress uses; the result is read only after every piece is done.
    for (size_t at = 0; at < n; at += 1025) {
        c.processBytes(data.data() + at * f.bytes(), std::min<size_t>(1025, n - at));
        c.finishBlock();
    }
    *result = c.result();
    return data;
}

class FormatCommands : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCommands, SamplesAsInMemoryOtherBytesKeptSndfileReadsTheSameFile) {
    const FormatCase& c = GetParam();
    const Bytes data = SampleData(c.format);
    const Bytes before = File(c, data);
    const size_t start = DataStart(before, data);
    // Each command starts from a fresh copy of the same bytes in its own temporary directory, so
    // normalize leaves nothing behind for compress to see.
    for (Command command : {Command::Normalize, Command::Compress}) {
        const bool normalize = command == Command::Normalize;
        SCOPED_TRACE(normalize ? "normalize" : "compress");
        fixture::TempDir dir;
        const auto path = dir / "a.wav";
        fixture::WriteFile(path, before);
        coretest::RecordingListener l;
        const plenart::FileOutcome o = plenart::ProcessFile(path.string(), command, kLevel, l);
        ASSERT_EQ(o.kind, Kind::Done) << plenart::English(o.row);

        int result = 0;
        const Bytes want = normalize ? Normalized(c.format, data) : Compressed(c.format, data, &result);
        const Bytes after = fixture::ReadFile(path);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after, before);
        // Everything before the samples (header, ds64, fmt, data chunk header) must come back byte
        // for byte.
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<long>(start), before.begin()));
        // The LIST chunk after the samples must also be untouched.
        EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(start + data.size()), after.end(),
                               before.begin() + static_cast<long>(start + data.size())));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), after.begin() + static_cast<long>(start)))
            << "samples differ from the arithmetic in memory";
        if (!normalize) {
            // The compress row shows the compressor's own result followed by " dB".
            EXPECT_EQ(plenart::English(o.row), std::to_string(result) + " dB");
        }

        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // libsndfile must still see the same subtype, channel count, rate and frame count, so the
        // header still describes the rewritten samples.
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sndfileSubtype);
        EXPECT_EQ(info.channels, kChannels);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
        std::vector<double> back(kFrames * kChannels);
        EXPECT_EQ(sf_read_double(f, back.data(), static_cast<sf_count_t>(back.size())),
                  static_cast<sf_count_t>(back.size()));
        sf_close(f);
        if (normalize) {
            double peak = 0;
            for (double v : back) peak = std::max(peak, std::fabs(v));
            // On the 16-bit range, within one step of the file's own resolution.
            const double step = c.format.isFloat() ? 1e-3 : static_cast<double>(c.format.scaleTo16());
            // libsndfile reads samples as doubles in ±1, so multiplying by 32768 puts the peak on
            // the same 16-bit scale as TargetAmplitude.
            EXPECT_NEAR(peak * 32768.0, plenart::TargetAmplitude(kLevel), step);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatCommands, ::testing::ValuesIn(kCases), coretest::ByName());

// A float sample that is NaN or infinite: refused, the file untouched.
TEST(FormatCommands, NotFiniteFloatRefusedUntouched) {
    // Quiet NaN, infinity and signaling NaN each get their own file. The bad sample sits after a
    // whole clean first block, yet nothing may be written and no block or peak level may reach the
    // listener.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::signaling_NaN()}) {
        FormatCase c{"f", {SampleType::Float32, 32}, Header(3, 32), SF_FORMAT_FLOAT};
        Bytes data = SampleData(c.format);
        std::memcpy(&data[4 * 2000], &bad, 4);  // in the second compressor block
        const Bytes before = File(c, data);
        for (Command command : {Command::Normalize, Command::Compress}) {
            fixture::TempDir dir;
            fixture::WriteFile(dir / "a.wav", before);
            coretest::RecordingListener l;
            const plenart::FileOutcome o = plenart::ProcessFile((dir / "a.wav").string(), command, kLevel, l);
            EXPECT_EQ(o.kind, Kind::Refused);
            EXPECT_EQ(plenart::English(o.row), "Not finite samples");
            EXPECT_EQ(fixture::ReadFile(dir / "a.wav"), before);
            EXPECT_TRUE(l.blockLevels.empty());
            EXPECT_TRUE(l.peakLevels.empty());
        }
    }
}

// ---- Refusals: the row and the information say the same -------------------

struct RefusalCase {
    const char* name;
    Bytes bytes;
    const char* row;
    const char* status;
};

std::vector<RefusalCase> RefusalCases() {
    // 96 bytes of 0x40 serve as the sample data for every refused file.
    const Bytes samples(96, 0x40);
    // The remaining Format fields keep their defaults; only the format code and the bit depth vary
    // between cases.
    const auto wav = [&](uint16_t code, uint16_t bits) {
        fixture::Format f;
        f.audioFormat = code;
        f.bits = bits;
        return fixture::Riff({fixture::FmtChunk(f), fixture::Chunk("data", samples)});
    };
    const Bytes plain = wav(1, 16);
    Bytes rifx = plain;
    // Changing the fourth byte turns the "RIFF" id into "RIFX" and leaves the rest of a valid file
    // unchanged.
    rifx[3] = 'X';
    // A 120-byte zeroed buffer with one 16-byte identifier at offset 0 and another at offset 24,
    // copied byte for byte.
    Bytes wave64(120, 0);
    std::copy_n("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16, wave64.begin());
    std::copy_n("wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16, wave64.begin() + 24);
    Bytes aiff;
    fixture::PutId(aiff, "FORM");
    fixture::Put32(aiff, 4);
    fixture::PutId(aiff, "AIFF");
    aiff = aiff + fixture::Chunk("COMM", Bytes(18, 0)) + fixture::Chunk("SSND", samples);
    // Each case gives the short row text and the longer status the listener's info must carry for
    // the same file.
    return {
        {"MuLaw", wav(7, 8), "Not a PCM file", "a.wav is not a PCM file"},
        {"ALaw", wav(6, 8), "Not a PCM file", "a.wav is not a PCM file"},
        {"Adpcm", wav(2, 4), "Not a PCM file", "a.wav is not a PCM file"},
        {"Pcm12", wav(1, 12), "12 Bits file", "Operations not supported at 12 Bit resolution"},
        {"Pcm20", wav(1, 20), "20 Bits file", "Operations not supported at 20 Bit resolution"},
        {"Pcm48", wav(1, 48), "48 Bits file", "Operations not supported at 48 Bit resolution"},
        {"Wave64", wave64, "Not a wave file", "a.wav is not a wave file"},
        {"Rifx", rifx, "Not a wave file", "a.wav is not a wave file"},
        {"Aiff", aiff, "Not a wave file", "a.wav is not a wave file"},
    };
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, RowAndInformationAgreeFileUntouched) {
    const RefusalCase& c = GetParam();
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    fixture::WriteFile(path, c.bytes);
    for (Command command : {Command::Normalize, Command::Compress}) {
        coretest::RecordingListener l;
        const plenart::FileOutcome o = plenart::ProcessFile(path.string(), command, kLevel, l);
        EXPECT_EQ(o.kind, Kind::Refused);
        EXPECT_EQ(plenart::English(o.row), c.row);
        // A refusal must report exactly one info. Its resolutionRefused flag must be set exactly
        // when a resolution text is present.
        ASSERT_EQ(l.infos.size(), 1u);
        EXPECT_EQ(plenart::English(l.infos[0].status), c.status);
        EXPECT_EQ(l.infos[0].resolutionRefused, !l.infos[0].resolution.empty());
    }
    // Reading the header directly with ReadWaveInfo must give the same status as the commands
    // report.
    EXPECT_EQ(plenart::English(plenart::ReadWaveInfo(path.string()).status), c.status);
    // The file must be unchanged after both commands have refused it.
    EXPECT_EQ(fixture::ReadFile(path), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(RefusalCases()), coretest::ByName());

}  // namespace
