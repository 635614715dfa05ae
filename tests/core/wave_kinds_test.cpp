// What a file is: the formats taken, the reasons for refusal, RF64 and BW64
// sizes, streamed headers, hostile chunk sizes and files of many chunks.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../support/wav_fixture.h"
#include "core_support.h"
#include "wave/file_io.h"
#include "wave/wave_header.h"

namespace {

using coretest::PrintTo;
using fixture::Bytes;
using fixture::Chunk;
using fixture::FmtChunk;
using fixture::Format;
using fixture::Put32;
using fixture::PutId;
using fixture::Riff;
using fixture::operator+;
using plenart::SampleType;
using plenart::WaveClass;
using plenart::WaveHeader;
using plenart::WaveVerdict;

// 24 bytes hold a whole number of samples at 1, 2, 3, 4 and 8 bytes each (24, 12, 8, 6 and 3 of
// them), so no width leaves a partial sample.
const Bytes kSamples(24, 0x11);  // whole samples of every width
// The data chunk every classification case uses unless it builds its own; each processed case is
// expected to report these 24 bytes.
const Bytes kData = Chunk("data", kSamples);

// Sets only the format code and bits per sample; every other field keeps the fixture's Format
// default, which the classification test expects to be one channel at 44100 Hz.
Format Fmt(uint16_t code, uint16_t bits) {
    Format f;
    f.audioFormat = code;
    f.bits = bits;
    return f;
}

// Extensible layout: code 0xFFFE, a 40-byte fmt body, the sub-format code and the valid-bits
// field; valid defaults to 0, which the cases expect to read as every bit of the container.
Format Extensible(uint16_t sub, uint16_t bits, uint16_t valid = 0) {
    Format f = Fmt(0xFFFE, bits);
    f.fmtSize = 40;
    f.subFormat = sub;
    f.validBits = valid;
    return f;
}

// Little-endian 64-bit value as two 32-bit halves, low half first, as ds64 stores it; 1 << 40
// gives a low half of 0 and a high half of 0x100.
Bytes Put64(uint64_t v) {
    Bytes b;
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
    return b;
}

// Body is the riff size, the data size and a zero sample count (8 bytes each) plus a zero table
// length, 28 bytes; a smaller bodySize cuts the tail, so 20 keeps both sizes and half the sample
// count. With its 8-byte header a full ds64 takes 36 bytes, which puts data after ds64 and a
// 24-byte fmt chunk at 12 + 36 + 24 + 8 = 80.
Bytes Ds64(uint64_t riffSize, uint64_t dataSize, uint32_t bodySize = 28) {
    Bytes body = Put64(riffSize) + Put64(dataSize) + Put64(0);
    Put32(body, 0);
    body.resize(bodySize);
    return Chunk("ds64", body);
}

// An RF64 (or BW64) file; its 32-bit sizes say "see ds64".
Bytes Rf64(const std::vector<Bytes>& chunks, const char* id = "RF64") {
    // The riff size is all ones and the chunks follow in the order given with nothing added, so a
    // case that wants ds64 must pass it first.
    Bytes b;
    PutId(b, id);
    Put32(b, 0xFFFFFFFFu);
    PutId(b, "WAVE");
    for (const auto& c : chunks) b = b + c;
    return b;
}

// A data chunk whose size field is all ones, so its real size can only come from ds64 or from the
// end of the file; the body is still written in full.
Bytes AllOnesData(const Bytes& samples) { return Chunk("data", samples, 0xFFFFFFFFu); }

// Overwrites the riff size at bytes 4 to 7, least significant byte first; 36 becomes 24 00 00 00
// in hex.
Bytes WithRiffSize(Bytes b, uint32_t size) {
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    return b;
}

// Writes the bytes to a.wav in a new temporary directory, opens it read-only and parses it; the
// expected status texts name this a.wav.
WaveHeader HeaderOf(const Bytes& bytes) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "a.wav", bytes);
    plenart::WaveFile file((dir / "a.wav").string(), plenart::Access::ReadOnly);
    return plenart::ReadWaveHeader(file);
}

// ---- The classification --------------------------------------------------

struct KindCase {
    const char* name;
    Bytes bytes;
    // The verdict expected from ClassifyWave; the fields below are only checked for the verdicts
    // that use them.
    WaveVerdict verdict;
    SampleType type = SampleType::Int16;
    // Expected valid bits, equal to the container width unless an extensible header narrows it, as
    // with 20 in 24.
    unsigned validBits = 0;
    unsigned width = 0;  // the width named for a refusal
    const char* status = "";  // what the information shows
};

std::vector<KindCase> KindCases() {
    // A plain RIFF file: the fmt chunk first, then the shared 24-byte data chunk.
    const auto wav = [](Format f) { return Riff({FmtChunk(f), kData}); };
    // ds64 carries a data size of 24 while the data chunk's own field is all ones, so a Processed
    // verdict with 24 bytes shows the size came from ds64.
    const Bytes rf64 = Rf64({Ds64(1000, kSamples.size()), FmtChunk(Fmt(1, 24)), AllOnesData(kSamples)});
    // The fmt chunk's body starts at 20: valid bits at 38, the GUID at 44.
    Bytes badGuid = wav(Extensible(1, 24));
    // Flipping one bit six bytes into the GUID leaves the sub-format argument at 1, yet the case
    // expects NotPcm, so the whole GUID has to match a known one.
    badGuid[50] ^= 0x01;
    Bytes validZero = wav(Extensible(1, 24));
    // Zeroes the two valid-bits bytes at 38 in the file itself; the case expects 24, so zero is
    // read as the full container width.
    validZero[38] = validZero[39] = 0;
    // The file starts with lower-case "riff" where "RIFF" is expected, and the eight bytes between
    // the two 16-byte ids stay zero.
    Bytes wave64(40, 0);  // "riff" and its GUID, then "wave" and its GUID
    // copy_n takes exactly 16 bytes, so the literal's terminating null is left out.
    std::copy_n("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16, wave64.begin());
    std::copy_n("wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16, wave64.begin() + 24);
    const Bytes plain = wav(Fmt(1, 16));
    // Same bytes as a plain 16-bit file with only the first id changed, so the refusal can come
    // from the id alone.
    const Bytes rifx = Bytes{'R', 'I', 'F', 'X'} + Bytes(plain.begin() + 4, plain.end());
    // An AIFF container with a zeroed COMM body and the shared samples as SSND; the case expects
    // NotWave.
    Bytes aiff;
    PutId(aiff, "FORM");
    Put32(aiff, 4);
    PutId(aiff, "AIFF");
    aiff = aiff + Chunk("COMM", Bytes(18, 0)) + Chunk("SSND", kSamples);
    const std::string notPcm = "a.wav is not a PCM file";
    return {
        {"Unsigned8", wav(Fmt(1, 8)), WaveVerdict::Processed, SampleType::UInt8, 8},
        {"Plain16", wav(Fmt(1, 16)), WaveVerdict::Processed, SampleType::Int16, 16},
        {"Packed24", wav(Fmt(1, 24)), WaveVerdict::Processed, SampleType::Int24, 24},
        {"Int32", wav(Fmt(1, 32)), WaveVerdict::Processed, SampleType::Int32, 32},
        {"Float32", wav(Fmt(3, 32)), WaveVerdict::Processed, SampleType::Float32, 32},
        {"Float64", wav(Fmt(3, 64)), WaveVerdict::Processed, SampleType::Float64, 64},
        {"ExtensibleValid20In24", wav(Extensible(1, 24, 20)), WaveVerdict::Processed, SampleType::Int24, 20},
        {"ExtensibleValid12In16", wav(Extensible(1, 16, 12)), WaveVerdict::Processed, SampleType::Int16, 12},
        {"ExtensibleValidZeroIsAll", validZero, WaveVerdict::Processed, SampleType::Int24, 24},
        {"ExtensibleFloat", wav(Extensible(3, 32)), WaveVerdict::Processed, SampleType::Float32, 32},
        {"ExtensibleDouble", wav(Extensible(3, 64)), WaveVerdict::Processed, SampleType::Float64, 64},
        {"Rf64", rf64, WaveVerdict::Processed, SampleType::Int24, 24},
        {"MuLaw", wav(Fmt(7, 8)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"ALaw", wav(Fmt(6, 8)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"MsAdpcm", wav(Fmt(2, 4)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"ImaAdpcm", wav(Fmt(0x11, 4)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"Gsm", wav(Fmt(0x31, 0)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"Mpeg", wav(Fmt(0x55, 16)), WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"ExtensibleUnknownGuid", badGuid, WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"ExtensibleShortFmt", wav([] {
             // Format code 0xFFFE with an 18-byte fmt body, too short to hold a sub-format, so the
             // case expects NotPcm rather than a guess at PCM.
             Format f = Fmt(0xFFFE, 16);
             f.fmtSize = 18;
             return f;
         }()),
         WaveVerdict::NotPcm, {}, 0, 0, "a.wav is not a PCM file"},
        {"Pcm12", wav(Fmt(1, 12)), WaveVerdict::UnsupportedWidth, {}, 0, 12,
         "Operations not supported at 12 Bit resolution"},
        {"Pcm20", wav(Fmt(1, 20)), WaveVerdict::UnsupportedWidth, {}, 0, 20,
         "Operations not supported at 20 Bit resolution"},
        {"Pcm48", wav(Fmt(1, 48)), WaveVerdict::UnsupportedWidth, {}, 0, 48,
         "Operations not supported at 48 Bit resolution"},
        {"Pcm0", wav(Fmt(1, 0)), WaveVerdict::UnsupportedWidth, {}, 0, 0,
         "Operations not supported at 0 Bit resolution"},
        {"Float16", wav(Fmt(3, 16)), WaveVerdict::UnsupportedWidth, {}, 0, 16,
         "Operations not supported at 16 Bit resolution"},
        {"ExtensibleValidAboveContainer", wav(Extensible(1, 16, 20)), WaveVerdict::UnsupportedWidth, {}, 0, 20,
         "Operations not supported at 20 Bit resolution"},
        {"Wave64", wave64, WaveVerdict::NotWave, {}, 0, 0, "a.wav is not a wave file"},
        {"Rifx", rifx, WaveVerdict::NotWave, {}, 0, 0, "a.wav is not a wave file"},
        {"Aiff", aiff, WaveVerdict::NotWave, {}, 0, 0, "a.wav is not a wave file"},
        {"Rf64NotWave", Rf64({Ds64(100, 24)}), WaveVerdict::NotWave, {}, 0, 0, "a.wav is not a wave file"},
    };
}

class WaveKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(WaveKind, FormatOrReasonAndInformation) {
    const KindCase& c = GetParam();
    const WaveHeader h = HeaderOf(c.bytes);
    const WaveClass k = plenart::ClassifyWave(h);
    // Stops the case on a wrong verdict, since the checks below assume the expected one.
    ASSERT_EQ(k.verdict, c.verdict);
    if (c.verdict == WaveVerdict::Processed) {
        EXPECT_EQ(k.format.type, c.type);
        EXPECT_EQ(k.format.validBits, c.validBits);
        EXPECT_EQ(k.validBits, c.validBits);
        // Every processed case, RF64 included, must report the 24 bytes of kSamples, whatever its
        // data size field holds.
        EXPECT_EQ(k.dataBytes, kSamples.size());
        EXPECT_EQ(k.channels, 1);
        EXPECT_EQ(k.sampleRate, 44100u);
        // One channel at 44100 Hz times whole bytes per container sample: 24 bits round up to (24
        // + 7) / 8 = 3 bytes, giving 132300; the 12-in-16 case uses its 16-bit container, giving
        // 88200.
        EXPECT_EQ(k.byteRate, 44100u * ((k.bits + 7) / 8));
    }
    if (c.verdict == WaveVerdict::UnsupportedWidth) {
        // The width named in the refusal text, for example 20 for a 16-bit container that claims
        // 20 valid bits.
        EXPECT_EQ(k.width(), c.width);
    }
    // The path has directories, yet the expected status names only a.wav.
    const plenart::WaveInfo info = plenart::MakeWaveInfo("/x/a.wav", h);
    EXPECT_EQ(plenart::English(info.status), c.status);
    // The refusal flag is expected for both refusals of the sample format, and not for files that
    // are no wave at all.
    EXPECT_EQ(info.resolutionRefused, c.verdict == WaveVerdict::NotPcm || c.verdict == WaveVerdict::UnsupportedWidth);
    if (c.verdict == WaveVerdict::Processed) {
        EXPECT_EQ(info.format, k.format.isFloat() ? "float" : "PCM");
        // Valid bits appear in the information only for extensible headers; a plain 24-bit file
        // shows 0 there.
        EXPECT_EQ(info.validBits, h.extensible ? c.validBits : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveKind, ::testing::ValuesIn(KindCases()), coretest::ByName());

// ---- Sizes: RF64, streamed headers, files cut short, hostile sizes -------

struct SizeCase {
    const char* name;
    Bytes bytes;
    bool isWave;
    // Offset of the first sample byte, just past the data chunk's 8-byte header.
    uint64_t dataStart = 0;
    // The data size the header reports, from ds64 or from the 32-bit field.
    uint64_t dataSize = 0;
    uint64_t dataBytes = 0;  // what is in the file
    // Expected where the size on record is all ones with no usable ds64, or zero with more bytes
    // after it and a riff size that counts none of them.
    bool streamed = false;
    bool rf64 = false;
};

std::vector<SizeCase> SizeCases() {
    // A 24-byte fmt chunk, so fmt then data puts the samples at 12 + 24 + 8 = 44.
    const Bytes fmt = FmtChunk(Fmt(1, 16));
    // In the streamed zero-size cases these 100 bytes follow the empty data chunk and are all
    // expected to count; an empty data chunk followed by another chunk counts none.
    const Bytes some(100, 0x22);
    // An 18-byte LIST chunk, placed after data in several cases so the walk must go on past the
    // data.
    const Bytes list = Chunk("LIST", Bytes(10, 'l'));
    // Both 64-bit sizes all ones: as a data size it is accepted with the 100 bytes present, but
    // with fmt placed after that data the file is expected not to be a wave.
    const Bytes bigDs64 = Ds64(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull);
    // RF64 offsets: ds64, fmt, data give 12 + 36 + 24 + 8 = 80; data right after ds64 gives 56;
    // without ds64 it is 44, with the size left all ones and streamed; a 20-byte ds64 is ignored,
    // giving 12 + 28 + 24 + 8 = 72 and the same streamed result. A data field that is not all ones
    // (24 against ds64's 7) wins. Data before fmt starts at 20, and three data bytes are padded to
    // four before fmt.
    return {
        {"Rf64Ds64", Rf64({Ds64(200, 100), fmt, AllOnesData(some)}), true, 80, 100, 100, false, true},
        {"Bw64Ds64", Rf64({Ds64(200, 100), fmt, AllOnesData(some)}, "BW64"), true, 80, 100, 100, false, true},
        {"Rf64FmtAfterData", Rf64({Ds64(200, 100), AllOnesData(some), fmt, list}), true, 56, 100, 100, false, true},
        {"Rf64ChunkAfterData", Rf64({Ds64(200, 40), fmt, AllOnesData(Bytes(40, 1)), list}), true, 80, 40, 40, false,
         true},
        {"Rf64SizeInTheField", Rf64({Ds64(200, 7), fmt, kData}), true, 80, 24, 24, false, true},
        {"Rf64Ds64BeyondTheFile", Rf64({Ds64(200, 1ull << 40), fmt, AllOnesData(some)}), true, 80, 1ull << 40, 100,
         false, true},
        {"Rf64WithoutDs64", Rf64({fmt, AllOnesData(some)}), true, 44, 0xFFFFFFFFu, 100, true, true},
        {"Rf64ShortDs64Ignored", Rf64({Ds64(200, 100, 20), fmt, AllOnesData(some)}), true, 72, 0xFFFFFFFFu, 100,
         true, true},
        {"Rf64HugeDs64", Rf64({bigDs64, fmt, AllOnesData(some)}), true, 80, 0xFFFFFFFFFFFFFFFFull, 100, false, true},
        {"Rf64HugeDs64FmtAfter", Rf64({bigDs64, AllOnesData(some), fmt}), false},
        {"StreamedAllOnes", WithRiffSize(Riff({fmt, AllOnesData(some)}), 0xFFFFFFFFu), true, 44, 0xFFFFFFFFu, 100,
         true},
        {"StreamedZeroWithHeaderOnlyRiffSize", WithRiffSize(Riff({fmt, Chunk("data", {})}) + some, 36), true, 44, 0,
         100, true},
        {"StreamedZeroWithZeroRiffSize", WithRiffSize(Riff({fmt, Chunk("data", {})}) + some, 0), true, 44, 0, 100,
         true},
        {"EmptyDataThenList", Riff({fmt, Chunk("data", {}), list}), true, 44, 0, 0},
        {"EmptyDataBeforeFmt", WithRiffSize(Riff({Chunk("data", {}), fmt}) + some, 4), true, 20, 0, 0},
        {"CutShort", Riff({fmt, Chunk("data", some, 1000)}), true, 44, 1000, 100},
        {"OddDataIsPaddedBeforeFmt", Riff({Chunk("data", Bytes(3, 1)), fmt}), true, 20, 3, 3},
        {"ChunkOfAllOnesBeforeData", Riff({fmt, Chunk("LIST", {}, 0xFFFFFFFFu), kData}), false},
    };
}

class WaveSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WaveSizes, DataStartSizeAndWhatIsThere) {
    const SizeCase& c = GetParam();
    const WaveHeader h = HeaderOf(c.bytes);
    ASSERT_EQ(h.isWave, c.isWave);
    // Refused files have no sizes to check.
    if (!c.isWave) return;
    EXPECT_EQ(h.rf64, c.rf64);
    EXPECT_EQ(h.dataStart, c.dataStart);
    EXPECT_EQ(h.dataSize, c.dataSize);
    EXPECT_EQ(h.streamed, c.streamed);
    // DataEnd is expected to stop at what is in the file: 80 + 100, not 80 + 2^40, when ds64
    // claims more.
    EXPECT_EQ(plenart::DataEnd(h), c.dataStart + c.dataBytes);
    const WaveClass k = plenart::ClassifyWave(h);
    EXPECT_EQ(k.dataBytes, c.dataBytes);
    EXPECT_EQ(k.rf64, c.rf64);
    // Every wave case here is 16-bit PCM, so the sizes alone must not change the verdict.
    EXPECT_EQ(k.verdict, WaveVerdict::Processed);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveSizes, ::testing::ValuesIn(SizeCases()), coretest::ByName());

// ---- Many chunks ---------------------------------------------------------

size_t gReads = 0;
// Counts each call made while the hook is installed, then makes the real pread with the same
// arguments.
ssize_t CountingPread(int fd, void* buf, size_t count, off_t offset) {
    ++gReads;
    return ::pread(fd, buf, count, offset);
}

TEST(WaveChunks, FourMillionEmptyChunksAreWalkedInLargeReads) {
    fixture::TempDir dir;
    const auto path = dir / "many.wav";
    // Four million empty chunks of 8 bytes: 32,000,000 bytes of chunk headers between fmt and
    // data.
    constexpr size_t kChunks = 4'000'000;
    {
        std::ofstream out(path, std::ios::binary);
        Bytes head;
        PutId(head, "RIFF");
        // The riff size counts WAVE (4), the fmt chunk (24), the junk chunks and the 32-byte data
        // chunk.
        Put32(head, static_cast<uint32_t>(4 + 24 + 8 * kChunks + kData.size()));
        PutId(head, "WAVE");
        head = head + FmtChunk(Fmt(1, 24));
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        Bytes junk;
        // One 65,536-byte block of 8192 empty junk chunks, written repeatedly so the 32 MB never
        // sit in memory at once.
        for (size_t i = 0; i < 8192; ++i) {
            PutId(junk, "junk");
            Put32(junk, 0);
        }
        // 4,000,000 / 8192 = 488 full blocks, or 3,997,696 chunks.
        for (size_t i = 0; i < kChunks / 8192; ++i)
            out.write(reinterpret_cast<const char*>(junk.data()), static_cast<std::streamsize>(junk.size()));
        // The remaining 2304 chunks, 18,432 bytes, taken from the front of the same block.
        out.write(reinterpret_cast<const char*>(junk.data()), static_cast<std::streamsize>(8 * (kChunks % 8192)));
        out.write(reinterpret_cast<const char*>(kData.data()), static_cast<std::streamsize>(kData.size()));
        ASSERT_TRUE(out.good());
    }
    gReads = 0;
    // Installs the counting pread so every read of the header walk is counted.
    plenart::Sys().pread = &CountingPread;
    WaveHeader h;
    {
        // The file is closed at the end of this scope, before the hook is removed.
        plenart::WaveFile file(path.string(), plenart::Access::ReadOnly);
        h = plenart::ReadWaveHeader(file);
    }
    // Restored before any ASSERT, which would return early and leave the counting hook in place
    // for later tests.
    plenart::ResetSystemCalls();
    ASSERT_TRUE(h.isWave);
    // 12 + 24 + 32,000,000 + 8 = 32,000,044; the whole file is 32,000,068 bytes, so the read bound
    // below allows at most 976 reads.
    EXPECT_EQ(h.dataStart, 12 + 24 + 8 * kChunks + 8);
    // The data chunk behind all those headers still yields its 24 bytes.
    EXPECT_EQ(plenart::ClassifyWave(h).dataBytes, kSamples.size());
    // 32 MB of chunk headers: reads of 32 KiB and more on average.
    EXPECT_LE(gReads, h.fileSize / 32768) << gReads << " reads";
}

// ---- Files written by libsndfile -----------------------------------------

struct SndCase {
    const char* name;
    int format;
    SampleType type;
    // Bytes per sample, used for the expected valid bits and data size.
    unsigned bytes;
    bool rf64;
};

const SndCase kSndCases[] = {
    {"Unsigned8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SampleType::UInt8, 1, false},
    {"Pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleType::Int16, 2, false},
    {"Pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SampleType::Int24, 3, false},
    {"Pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, SampleType::Int32, 4, false},
    {"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SampleType::Float32, 4, false},
    {"Double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, SampleType::Float64, 8, false},
    {"ExtensiblePcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, SampleType::Int24, 3, false},
    {"ExtensibleFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, SampleType::Float32, 4, false},
    {"Rf64Pcm24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, SampleType::Int24, 3, true},
    {"Rf64Float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, SampleType::Float32, 4, true},
};

class WrittenBySndfile : public ::testing::TestWithParam<SndCase> {};

TEST_P(WrittenBySndfile, ReadAsTheWriterMeantIt) {
    const SndCase& c = GetParam();
    fixture::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    // An odd frame count, so the data size is 2 channels × 1001 × bytes per sample rather than a
    // round number.
    constexpr sf_count_t kFrames = 1001;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = c.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // With a null handle, sf_strerror reports the error left by the failed open.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<double> samples(2 * kFrames);
    // A sine at half scale stays inside [-0.5, 0.5], so no integer format clips it.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<double>(i) / 10) * 0.5;
    // sf_writef_double returns the frames written; fewer would make the expected data size wrong.
    ASSERT_EQ(sf_writef_double(f, samples.data(), kFrames), kFrames);
    // Closing lets libsndfile write the final sizes into the header before it is read back.
    ASSERT_EQ(sf_close(f), 0);

    plenart::WaveFile file(path, plenart::Access::ReadOnly);
    const WaveHeader h = plenart::ReadWaveHeader(file);
    const WaveClass k = plenart::ClassifyWave(h);
    ASSERT_EQ(k.verdict, WaveVerdict::Processed);
    EXPECT_EQ(k.format.type, c.type);
    // The whole container is expected to be valid, so valid bits equal 8 × bytes, 24 for PCM_24.
    EXPECT_EQ(k.format.validBits, 8 * c.bytes);
    EXPECT_EQ(k.rf64, c.rf64);
    EXPECT_EQ(k.channels, 2);
    EXPECT_EQ(k.sampleRate, 48000u);
    // For PCM_24: 1001 × 2 × 3 = 6006 bytes.
    EXPECT_EQ(k.dataBytes, static_cast<uint64_t>(kFrames) * 2 * c.bytes);
    // The sizes were written on close, so none of these files may read as streamed.
    EXPECT_FALSE(k.streamed);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenBySndfile, ::testing::ValuesIn(kSndCases), coretest::ByName());

}  // namespace
