// The per-file procedure: outcomes and rows, what a command may touch, the
// progress and status it reports, and read-back through libsndfile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/wav_fixture.h"
#include "commands/file_check.h"
#include "commands/file_commands.h"
#include "core_support.h"
#include "level/normalizer.h"

namespace {

using coretest::PrintTo;
using fixture::Bytes;
using fixture::Chunk;
using fixture::FmtChunk;
using fixture::Format;
using fixture::Riff;
using fixture::SampleBytes;
using fixture::operator+;
using plenart::Command;
using plenart::FileOutcome;
using Kind = plenart::FileOutcome::Kind;

// Hands the path to ProcessFile as a string, so tests can build paths with std::filesystem. The
// caller's listener keeps every status, progress, info and level the run reports so the test can
// inspect them afterwards.
FileOutcome Process(const std::filesystem::path& path, Command command, double level,
                    coretest::RecordingListener& listener) {
    return plenart::ProcessFile(path.string(), command, level, listener);
}

// For tests that only look at the outcome: the listener lives only for this call and its records
// are dropped. A level of 0.1 is used when the level does not matter to the test.
FileOutcome Process(const std::filesystem::path& path, Command command, double level = 0.1) {
    coretest::RecordingListener listener;
    return Process(path, command, level, listener);
}

// Only the bit depth differs from Format's defaults, so fixture::Wav with this format differs from
// the plain file in the fmt fields alone.
Format WithBits(uint16_t bits) {
    Format f;
    f.bits = bits;
    return f;
}

Format WithFormat(uint16_t format, uint16_t bits = 16) {
    Format f;
    f.audioFormat = format;
    f.bits = bits;
    return f;
}

// Audio format 0xFFFE with a 40-byte fmt chunk is the WAVE_FORMAT_EXTENSIBLE layout, in which the
// sub-format carries the real format code. Below, sub 1 is processed as PCM and sub 2 is refused.
Format Extensible(uint16_t sub, uint16_t channels = 1) {
    Format f;
    f.audioFormat = 0xFFFE;
    f.fmtSize = 40;
    f.subFormat = sub;
    f.channels = channels;
    return f;
}

// Truncates a copy. Cut(wav, 43) stops one byte short of the 44 header bytes that the other tests
// index past to reach the samples.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// The peak magnitude is 20000, at index 2. Every other sample is much smaller.
const std::vector<int16_t> kSome = {100, -2000, 20000, 3, -5, 7};

// ---- Outcomes ------------------------------------------------------------

enum class Setup { File, ReadOnlyFile, Directory, Missing };

// One file shape with the outcome kind and the English row expected from each command. The rows
// differ only for Silent: normalize reports "Silent" and compress reports "0 dB".
struct OutcomeCase {
    const char* name;
    Setup setup;
    Bytes bytes;
    Kind normalize, compress;
    const char* normalizeRow;
    const char* compressRow;
};

std::vector<OutcomeCase> OutcomeCases() {
    // Built once and reused by the NotRiff, truncation and ReadOnly cases, so those differ from a
    // valid file only in what each case changes.
    const Bytes wav = fixture::Wav(kSome);
    return {
        {"TwentyBits", Setup::File, fixture::Wav(kSome, WithBits(20)), Kind::Refused, Kind::Refused,
         "20 Bits file", "20 Bits file"},
        {"TwelveBits", Setup::File, fixture::Wav(kSome, WithBits(12)), Kind::Refused,
         Kind::Refused, "12 Bits file", "12 Bits file"},
        {"FortyEightBits", Setup::File, fixture::Wav(kSome, WithBits(48)), Kind::Refused,
         Kind::Refused, "48 Bits file", "48 Bits file"},
        {"HalfFloat", Setup::File, fixture::Wav(kSome, WithFormat(3, 16)), Kind::Refused,
         Kind::Refused, "16 Bits file", "16 Bits file"},
        {"MuLaw", Setup::File, fixture::Wav(kSome, WithFormat(7, 8)), Kind::Refused,
         Kind::Refused, "Not a PCM file", "Not a PCM file"},
        {"Adpcm16", Setup::File, fixture::Wav(kSome, WithFormat(2)), Kind::Refused, Kind::Refused,
         "Not a PCM file", "Not a PCM file"},
        {"ExtensibleAdpcm", Setup::File, fixture::Wav(kSome, Extensible(2)), Kind::Refused,
         Kind::Refused, "Not a PCM file", "Not a PCM file"},
        {"NotRiff", Setup::File, Bytes{'R', 'I', 'F', 'X'} + Bytes(wav.begin() + 4, wav.end()),
         Kind::Refused, Kind::Refused, "Not a wave file", "Not a wave file"},
        {"Empty", Setup::File, {}, Kind::Refused, Kind::Refused, "Not a wave file",
         "Not a wave file"},
        {"ElevenBytes", Setup::File, Cut(wav, 11), Kind::Refused, Kind::Refused,
         "Not a wave file", "Not a wave file"},
        {"FortyThreeBytes", Setup::File, Cut(wav, 43), Kind::Refused, Kind::Refused,
         "Not a wave file", "Not a wave file"},
        {"NoFmt", Setup::File, Riff({Chunk("data", SampleBytes(kSome))}), Kind::Refused,
         Kind::Refused, "Not a wave file", "Not a wave file"},
        {"NoData", Setup::File, Riff({FmtChunk({}), Chunk("LIST", Bytes(4, 'l'))}), Kind::Refused,
         Kind::Refused, "Not a wave file", "Not a wave file"},
        {"DataEmpty", Setup::File, fixture::Wav({}), Kind::NoAudio, Kind::NoAudio,
         "No audio data", "No audio data"},
        {"DataOneByte", Setup::File, Riff({FmtChunk({}), Chunk("data", Bytes{0x7F})}),
         Kind::NoAudio, Kind::NoAudio, "No audio data", "No audio data"},
        {"EndsAtDataStart", Setup::File,
         Riff({FmtChunk({}), Chunk("data", {}, 4000)}), Kind::NoAudio, Kind::NoAudio,
         "No audio data", "No audio data"},
        {"DataIsOnlyTheTag", Setup::File,
         Riff({FmtChunk({}), Chunk("data", fixture::Tag())}), Kind::NoAudio, Kind::NoAudio,
         "No audio data", "No audio data"},
        {"Silent", Setup::File, fixture::Wav(std::vector<int16_t>(5000, 0)), Kind::Silent,
         Kind::Done, "Silent", "0 dB"},
        {"ReadOnly", Setup::ReadOnlyFile, wav, Kind::Unopenable, Kind::Unopenable,
         "Unable to open file", "Unable to open file"},
        {"Directory", Setup::Directory, {}, Kind::Unopenable, Kind::Unopenable,
         "Unable to open file", "Unable to open file"},
        {"Missing", Setup::Missing, {}, Kind::Missing, Kind::Missing, "File doesn,t exist",
         "File doesn,t exist"},
    };
}

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

// Each case runs under both commands in a fresh directory. No command may change or create the
// file, whatever the kind: a refusal, a failure to open, or a success such as Silent or NoAudio
// that writes nothing.
TEST_P(Outcome, RowKindAndUntouchedFile) {
    const OutcomeCase& c = GetParam();
    for (Command command : {Command::Normalize, Command::Compress}) {
        SCOPED_TRACE(command == Command::Normalize ? "normalize" : "compress");
        fixture::TempDir dir;
        const auto path = dir / "song.wav";
        switch (c.setup) {
            case Setup::File: fixture::WriteFile(path, c.bytes); break;
            case Setup::ReadOnlyFile:
                fixture::WriteFile(path, c.bytes);
                // Mode 0444 leaves the file readable but not writable, so opening it for writing
                // fails. The case expects Unopenable, while the byte comparison below can still
                // read the file.
                ASSERT_EQ(chmod(path.c_str(), 0444), 0);
                break;
            case Setup::Directory: std::filesystem::create_directory(path); break;
            case Setup::Missing: break;
        }
        coretest::RecordingListener listener;
        FileOutcome o = Process(path, command, 0.1, listener);
        const bool normalize = command == Command::Normalize;
        EXPECT_EQ(o.kind, normalize ? c.normalize : c.compress);
        EXPECT_EQ(plenart::English(o.row), normalize ? c.normalizeRow : c.compressRow);
        // ok() must be true for exactly three kinds: Done, Silent and NoAudio. Refused, Unopenable
        // and Missing must report failure.
        EXPECT_EQ(o.ok(), o.kind == Kind::Done || o.kind == Kind::Silent || o.kind == Kind::NoAudio);
        if (c.setup == Setup::File || c.setup == Setup::ReadOnlyFile) {
            EXPECT_EQ(fixture::ReadFile(path), c.bytes) << "the file was changed";
        }
        if (c.setup == Setup::Missing) {
            EXPECT_FALSE(std::filesystem::exists(path)) << "a file was created";
        }
        // When the file cannot be reached, the failure row must also be the last status, and no
        // file information may be sent. normalizeRow serves both commands because the two rows are
        // equal in these cases.
        if (o.kind == Kind::Missing || o.kind == Kind::Unopenable) {
            ASSERT_FALSE(listener.statuses.empty());
            EXPECT_EQ(listener.statuses.back(), c.normalizeRow);
            EXPECT_TRUE(listener.infos.empty());
        }
    }
}

// ByName gives each instance the name field of its case.
INSTANTIATE_TEST_SUITE_P(Cases, Outcome, ::testing::ValuesIn(OutcomeCases()), coretest::ByName());

// A silent file stops after analysis. The last status names the file as silent, no peak level is
// reported, and the progress bar is reset to position 0.
TEST(Outcome, SilentFileSaysSoInTheStatus) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "quiet.wav", fixture::Wav(std::vector<int16_t>(9000, 0)));
    coretest::RecordingListener l;
    Process(dir / "quiet.wav", Command::Normalize, -6.0, l);
    ASSERT_FALSE(l.statuses.empty());
    EXPECT_EQ(l.statuses.front(), "Analizing file... quiet.wav");
    EXPECT_EQ(l.statuses.back(), "quiet.wav is silent");
    EXPECT_TRUE(l.peakLevels.empty());
    ASSERT_FALSE(l.progresses.empty());
    EXPECT_EQ(l.progresses.back().first, 0u);
}

// A 12-bit file still sends one block of file information. The resolution is flagged as refused
// and a status explains the refusal, and no progress is reported because no sample is read.
TEST(Outcome, TwelveBitFileInformationIsRedWithTheStatus) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "old.wav", fixture::Wav(kSome, WithBits(12)));
    coretest::RecordingListener l;
    Process(dir / "old.wav", Command::Compress, 0.1, l);
    ASSERT_EQ(l.infos.size(), 1u);
    EXPECT_EQ(plenart::English(l.infos[0].resolution), "12 Bits");
    EXPECT_TRUE(l.infos[0].resolutionRefused);
    EXPECT_EQ(plenart::English(l.infos[0].status), "Operations not supported at 12 Bit resolution");
    EXPECT_TRUE(l.progresses.empty());
}

// ---- Processed files, read back through libsndfile ------------------------

void ExpectSndfileSamples(const std::filesystem::path& path, const std::vector<int16_t>& expected,
                          int channels = 1) {
    // Reading the result through libsndfile, rather than through the code under test, checks that
    // the header still describes the samples that were written.
    coretest::SndContents c = coretest::ReadWithSndfile(path.string());
    ASSERT_TRUE(c.opened) << sf_strerror(nullptr);
    EXPECT_EQ(c.channels, channels);
    // The frame count is the number of interleaved samples divided by the channel count, for
    // example 20000 / 2 = 10000 for the stereo test.
    EXPECT_EQ(c.frames, static_cast<int64_t>(expected.size()) / channels);
    EXPECT_EQ(c.samples, expected);
}

std::vector<int16_t> Halved(const std::vector<int16_t>& s) {
    std::vector<int16_t> h;
    // Under the default rounding mode, nearbyint rounds halves to even: 3 becomes 1.5 and then 2,
    // -5 becomes -2.5 and then -2, and 7 becomes 3.5 and then 4.
    for (int16_t v : s) h.push_back(static_cast<int16_t>(std::nearbyint(v / 2.0)));
    return h;
}

// A peak of exactly 20000: normalised to -10 every sample is halved.
std::vector<int16_t> PeakAt20000(size_t n, size_t peakAt) {
    std::vector<int16_t> s(n);
    // i * 7919 % 30001 lies in [0, 30000], so every filler sample lies in [-15000, 15000]. The
    // sample set next is therefore the only one of magnitude 20000.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>((static_cast<int>(i * 7919 % 30001) - 15000));
    // The peak is negative at odd indexes and positive at even ones, so tests cover peaks of both
    // signs.
    s[peakAt] = static_cast<int16_t>(peakAt % 2 ? -20000 : 20000);
    return s;
}

// The peak of 1000 is 20·log10(1000/32767) ≈ -30.3 dB, reported as -30. The expected samples are
// the originals times 10^(24/20) ≈ 15.849, the 24 dB from -30 to -6: 1000 gives 15849, 333 gives
// 5278 and 1 gives 16.
TEST(Normalize, DocumentedExampleToMinus6) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";
    fixture::WriteFile(path, fixture::Wav({0, 1000, -1000, 333, 1, 0}));
    coretest::RecordingListener l;
    FileOutcome o = Process(path, Command::Normalize, -6.0, l);
    EXPECT_EQ(o.kind, Kind::Done);
    EXPECT_EQ(plenart::English(o.row), "-30 dB");
    EXPECT_EQ(o.value, -30);
    EXPECT_EQ(l.peakLevels, std::vector<int>{-30});
    const std::vector<std::string> statuses = {"Analizing file... song.wav",
                                               "Normalizing file song.wav to -6dB",
                                               "song.wav normalized to -6dB"};
    EXPECT_EQ(l.statuses, statuses);
    ExpectSndfileSamples(path, {0, 15849, -15849, 5278, 16, 0});
}

TEST(Normalize, PeakOf10000ToMinus10ChangesNothing) {
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    std::vector<int16_t> s = PeakAt20000(3000, 5);
    // Halving keeps every filler sample within ±7500. The line after makes 10000 the only peak, at
    // 20·log10(10000/32767) ≈ -10.3 dB, which rounds to the -10 target, so the file's bytes must
    // stay as they were.
    for (auto& v : s) v = static_cast<int16_t>(v / 2);
    s[5] = 10000;
    const Bytes bytes = fixture::Wav(s);
    fixture::WriteFile(path, bytes);
    EXPECT_EQ(plenart::English(Process(path, Command::Normalize, -10.0).row), "-10 dB");
    EXPECT_EQ(fixture::ReadFile(path), bytes);
}

TEST(Normalize, AdjustToZeroDb) {
    fixture::TempDir dir;
    const auto path = dir / "full.wav";
    fixture::WriteFile(path, fixture::Wav({32767, -32767, 16384, 0, -1}));
    coretest::RecordingListener l;
    EXPECT_EQ(plenart::English(Process(path, Command::Normalize, 0.1, l).row), "0 dB");
    // A level of 0.1 ends in a "0dB" status, and the full-scale peak is pulled down from 32767 to
    // 31989, with the other samples scaled alike.
    ExpectSndfileSamples(path, {31989, -31989, 15995, 0, -1});
    EXPECT_EQ(l.statuses.back(), "full.wav normalized to 0dB");
}

// The peak stands as the first sample of the second block, after a small one.
TEST(Normalize, PeakAtTheStartOfABlockIsFound) {
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    std::vector<int16_t> s(9000, 0);
    // The filler lies in [-100, 99]. A block of 8198 bytes holds 4099 samples, so index 4099 is
    // the first sample of the second block.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i % 200) - 100;
    s[4099] = -20000;
    fixture::WriteFile(path, fixture::Wav(s));
    // A peak of 20000 is 20·log10(20000/32767) ≈ -4.3 dB, which rounds to the -4 row.
    EXPECT_EQ(plenart::English(Process(path, Command::Normalize, -10.0).row), "-4 dB");
    ExpectSndfileSamples(path, Halved(s));
}

TEST(Normalize, StereoOverSeveralBlocksWithOddByte) {
    fixture::TempDir dir;
    const auto path = dir / "st.wav";
    std::vector<int16_t> s = PeakAt20000(10000, 7777);
    Format f;
    f.channels = 2;
    Bytes data = SampleBytes(s);
    // The 10000 samples take 20000 bytes after the 44-byte header, so this byte sits at offset 44
    // + 20000. It must come through unchanged because it is not part of a whole sample.
    data.push_back(0x3C);
    fixture::WriteFile(path, Riff({FmtChunk(f), Chunk("data", data)}));
    EXPECT_EQ(plenart::English(Process(path, Command::Normalize, -10.0).row), "-4 dB");
    ExpectSndfileSamples(path, Halved(s), 2);
    Bytes after = fixture::ReadFile(path);
    EXPECT_EQ(after[44 + 20000], 0x3C);
}

// ---- Chunk walking, end to end --------------------------------------------

struct LayoutCase {
    const char* name;
    // Builds a whole file around the given data body, so every layout is fed the same samples.
    std::function<Bytes(const Bytes& data)> build;  // from the data chunk's body
};

const LayoutCase kLayouts[] = {
    {"Canonical", [](const Bytes& d) { return Riff({FmtChunk({}), Chunk("data", d)}); }},
    {"ListBeforeData",
     [](const Bytes& d) {
         return Riff({FmtChunk({}), Chunk("LIST", Bytes(33, 'i')), Chunk("data", d)});
     }},
    {"Fmt18", [](const Bytes& d) {
         Format f;
         f.fmtSize = 18;
         return Riff({FmtChunk(f), Chunk("data", d)});
     }},
    {"Fmt40ExtensiblePcm",
     [](const Bytes& d) { return Riff({FmtChunk(Extensible(1)), Chunk("data", d)}); }},
    {"ChunksAfterData",
     [](const Bytes& d) {
         return Riff({FmtChunk({}), Chunk("data", d), Chunk("LIST", Bytes(15, 'z'))}) +
                fixture::Tag();
     }},
    {"ShorterThan128Bytes",
     [](const Bytes& d) {
         // Only the first 20 bytes, 10 samples, go into the data chunk. The peak at index 2 is
         // among them, so the row stays -4 dB.
         return Riff({FmtChunk({}), Chunk("data", Bytes(d.begin(), d.begin() + 20))});
     }},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ProcessedOnlyInsideTheSamples) {
    const LayoutCase& c = GetParam();
    const std::vector<int16_t> s = PeakAt20000(3000, 2);
    const Bytes original = c.build(SampleBytes(s));
    // Only the ShorterThan128Bytes layout keeps fewer samples than it was given.
    const size_t count = std::string(c.name) == "ShorterThan128Bytes" ? 10 : s.size();
    const std::vector<int16_t> used(s.begin(), s.begin() + static_cast<long>(count));
    fixture::TempDir dir;
    const auto path = dir / "a.wav";

    fixture::WriteFile(path, original);
    FileOutcome o = Process(path, Command::Normalize, -10.0);
    ASSERT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
    EXPECT_EQ(plenart::English(o.row), "-4 dB");
    ExpectSndfileSamples(path, Halved(used));
    Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), original.size());
    // The samples start 8 bytes after the first "data" id, past the id and the size field.
    // std::end("data") - 1 leaves out the string's terminating null.
    const auto dataStart = static_cast<size_t>(
        std::search(original.begin(), original.end(), std::begin("data"), std::end("data") - 1) -
        original.begin() + 8);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<long>(dataStart),
                           after.begin()));
    // Everything after the processed samples must stay byte for byte, including the trailing
    // chunks and the tag.
    EXPECT_TRUE(std::equal(original.begin() + static_cast<long>(dataStart + 2 * count),
                           original.end(), after.begin() + static_cast<long>(dataStart + 2 * count)));

    // The original is written again so that compression starts from the same bytes as
    // normalisation did, not from the normalised file.
    fixture::WriteFile(path, original);
    std::vector<int16_t> expected = used;
    // NaiveCompress rewrites expected in place and returns the dB figure the row must show.
    int result = coretest::NaiveCompress(expected);
    o = Process(path, Command::Compress);
    EXPECT_EQ(plenart::English(o.row), std::to_string(result) + " dB");
    ExpectSndfileSamples(path, expected);
    after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<long>(dataStart),
                           after.begin()));
    EXPECT_TRUE(std::equal(original.begin() + static_cast<long>(dataStart + 2 * count),
                           original.end(), after.begin() + static_cast<long>(dataStart + 2 * count)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(kLayouts), coretest::ByName());

TEST(Layout, DataSizePastTheEndProcessesWhatIsThere) {
    fixture::TempDir dir;
    const auto path = dir / "cut.wav";
    const std::vector<int16_t> s = PeakAt20000(1500, 40);
    // Each declared data size lies beyond the end of the file, including one with the top bit set
    // and the largest 32-bit value.
    for (uint32_t declared : {90000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        const Bytes original = Riff({FmtChunk({}), Chunk("data", SampleBytes(s), declared)});
        for (Command command : {Command::Normalize, Command::Compress}) {
            fixture::WriteFile(path, original);
            coretest::RecordingListener l;
            FileOutcome o = Process(path, command, -10.0, l);
            ASSERT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
            Bytes after = fixture::ReadFile(path);
            ASSERT_EQ(after.size(), original.size());
            // The first 44 bytes, including the declared size that is too large, must be left as
            // found.
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + 44, after.begin()));
            std::vector<int16_t> expected = s;
            if (command == Command::Normalize) {
                expected = Halved(s);
            } else {
                coretest::NaiveCompress(expected);
                // The progress maximum is the declared size; the position
                // climbs by what was there.
                EXPECT_EQ(l.progresses.front(), std::make_pair(uint64_t{0}, uint64_t{declared}));
                // 1500 samples take 3000 bytes. That is the last position reported before the bar
                // is reset to 0.
                EXPECT_EQ(l.progresses[l.progresses.size() - 2].first, 3000u);
            }
            EXPECT_EQ(l.progresses.back().first, 0u);
            ExpectSndfileSamples(path, expected);
        }
    }
}

// A "TAG" block inside the declared data is left alone; look-alikes are samples.
class TagInsideData : public ::testing::TestWithParam<const char*> {};

TEST_P(TagInsideData, OnlyCapitalTagIsKept) {
    // Exactly three characters are taken, so kTaZero yields "TA" followed by a null character
    // rather than a shorter string.
    const std::string first3(GetParam(), 3);
    const bool isTag = first3 == "TAG";
    fixture::TempDir dir;
    const auto path = dir / "tagged.wav";
    const std::vector<int16_t> s = PeakAt20000(2000, 11);
    const Bytes tag = fixture::Tag(first3.c_str());
    const Bytes original = Riff({FmtChunk({}), Chunk("data", SampleBytes(s) + tag)});
    // The 128-byte tag, read as 16-bit samples, gives 64 values. These are the samples a
    // look-alike tag is processed as.
    const std::vector<int16_t> tagSamples = fixture::Samples(tag, 0, 64);

    for (Command command : {Command::Normalize, Command::Compress}) {
        fixture::WriteFile(path, original);
        FileOutcome o = Process(path, command, -10.0);
        ASSERT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
        Bytes after = fixture::ReadFile(path);
        ASSERT_EQ(after.size(), original.size()) << "the file's length changed";
        std::vector<int16_t> all = s;
        all.insert(all.end(), tagSamples.begin(), tagSamples.end());
        std::vector<int16_t> expected;
        if (isTag) {
            expected = s;
            if (command == Command::Normalize) expected = Halved(s);
            else coretest::NaiveCompress(expected);
            expected.insert(expected.end(), tagSamples.begin(), tagSamples.end());
            // For a real tag, the last 128 bytes of the file must equal the tag.
            EXPECT_TRUE(std::equal(tag.begin(), tag.end(), after.end() - 128)) << "tag touched";
        } else {
            // The look-alike's letters are samples larger than 20000: the peak
            // moves, so the scaling is the arithmetic's (tested on its own).
            expected = all;
            if (command == Command::Normalize) {
                uint32_t peak = 0;
                for (int16_t v : all) peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(v)));
                // The expected result comes from the same gain arithmetic the normaliser uses,
                // applied to the peak of the samples together with the tag bytes read as samples.
                const double gain = plenart::GainPercent(plenart::TargetAmplitude(-10.0), peak);
                for (auto& v : expected) v = plenart::ScaleSample(v, gain);
            } else {
                coretest::NaiveCompress(expected);
            }
        }
        ExpectSndfileSamples(path, expected);
    }
}

// Carries a null as its third character, so the comparison with "TAG" has to look at all three
// bytes.
const char kTaZero[] = {'T', 'A', '\0'};
INSTANTIATE_TEST_SUITE_P(Cases, TagInsideData, ::testing::Values("TAG", "tag", "Tag", kTaZero));

// ---- Everything outside the samples stays --------------------------------

TEST(Untouched, EveryByteOutsideTheSamplesAfterEveryCommand) {
    // RIFF, an odd LIST chunk, fmt of 18, data with an odd size, a chunk after
    // the data, and a trailing tag.
    fixture::TempDir dir;
    const auto path = dir / "busy.wav";
    Format f;
    f.fmtSize = 18;
    f.channels = 2;
    std::vector<int16_t> s = PeakAt20000(6001, 3);
    Bytes data = SampleBytes(s);
    data.push_back(0xEE);
    const Bytes original = Riff({Chunk("LIST", Bytes(7, 'L')), FmtChunk(f), Chunk("data", data),
                                 Chunk("id3 ", Bytes(21, 'I'))}) +
                           fixture::Tag();
    fixture::WriteFile(path, original);
    // 12 bytes of RIFF header, 16 for the LIST chunk (8 of header, 7 of body and a pad byte), 26
    // for the fmt chunk (8 + 18) and 8 for the data header give 62. The ASSERT below confirms that
    // the data id lies where this sum puts it.
    const size_t begin = 12 + 16 + 26 + 8;
    // The odd trailing 0xEE byte lies at or after this offset, so the check after each run covers
    // it.
    const size_t end = begin + 2 * s.size();
    ASSERT_EQ(std::string(original.begin() + begin - 8, original.begin() + begin - 4), "data");

    // The runs act on the same file one after another. Each result is compared with the original
    // outside the samples, so a change that builds up over runs is caught.
    const std::pair<Command, double> runs[] = {{Command::Normalize, -10.0},
                                               {Command::Compress, 0.1},
                                               {Command::Normalize, 0.1},
                                               {Command::Normalize, -40.0},
                                               {Command::Compress, 0.1}};
    for (auto [command, level] : runs) {
        FileOutcome o = Process(path, command, level);
        ASSERT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
        Bytes after = fixture::ReadFile(path);
        ASSERT_EQ(after.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + begin, after.begin()));
        EXPECT_TRUE(std::equal(original.begin() + end, original.end(), after.begin() + end));
    }
}

// ---- Progress and status --------------------------------------------------

using Progresses = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(Progress, NormaliserClimbsTwiceThroughTheFileInBlocksOf8198) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";
    // The 8198 samples fill 16396 data bytes, which is exactly two 8198-byte blocks.
    std::vector<int16_t> s(8198, 5);  // 16396 bytes: exactly two blocks
    s[100] = 1000;
    fixture::WriteFile(path, fixture::Wav(s));
    coretest::RecordingListener l;
    Process(path, Command::Normalize, -6.0, l);
    // 32880 is twice the whole file length, 2 × (16396 + 44). The positions step by 8198 through
    // the data twice, reaching 32792, and the bar then resets to 0.
    const uint64_t max = 32880;
    const Progresses expected = {{0, max},     {8198, max},  {16396, max},
                                 {24594, max}, {32792, max}, {0, max}};
    EXPECT_EQ(l.progresses, expected);
}

TEST(Progress, CompressorClimbsToDataSizeInBlocksOf2050) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";
    std::vector<int16_t> s = PeakAt20000(2500, 0);  // 5000 bytes
    // The appended tag lies outside the data chunk, so the maximum stays at the 5000 data bytes.
    fixture::WriteFile(path, fixture::Wav(s) + fixture::Tag());
    coretest::RecordingListener l;
    FileOutcome o = Process(path, Command::Compress, 0.1, l);
    const Progresses expected = {{0, 5000}, {2050, 5000}, {4100, 5000}, {5000, 5000}, {0, 5000}};
    EXPECT_EQ(l.progresses, expected);
    const std::vector<std::string> statuses = {"Compressing audio data... song.wav",
                                               "song.wav audio data compressed"};
    EXPECT_EQ(l.statuses, statuses);
    // One level is reported per block: two full blocks of 2050 bytes and the final block of 900
    // bytes.
    EXPECT_EQ(l.blockLevels.size(), 3u);

    std::vector<int16_t> naive = s;
    reference::Compressor nc;
    std::vector<int64_t> levels;
    // The reference is fed the same 1025-sample blocks (2050 bytes). Each block's average is
    // rounded to the nearest integer, as the listener is expected to receive it.
    for (size_t at = 0; at < naive.size(); at += 1025) {
        nc.block(naive.data() + at, std::min<size_t>(1025, naive.size() - at));
        levels.push_back(std::llrint(static_cast<long double>(nc.blockAverage())));
    }
    EXPECT_EQ(l.blockLevels, levels);
    EXPECT_EQ(o.value, nc.result());
}

TEST(Progress, OddLastByteCountsAndEndsAtZero) {
    fixture::TempDir dir;
    const auto path = dir / "odd.wav";
    Bytes data = SampleBytes(PeakAt20000(1025, 9));
    data.push_back(0x11);
    fixture::WriteFile(path, Riff({FmtChunk({}), Chunk("data", data)}));
    coretest::RecordingListener l;
    Process(path, Command::Compress, 0.1, l);
    // 1025 samples and one extra byte make 2051 data bytes: one full block, then a single byte
    // that still moves the position to 2051.
    const Progresses expected = {{0, 2051}, {2050, 2051}, {2051, 2051}, {0, 2051}};
    EXPECT_EQ(l.progresses, expected);
    EXPECT_EQ(l.blockLevels.size(), 1u) << "a block with no whole sample shows no level";
    EXPECT_EQ(fixture::ReadFile(path)[44 + 2050], 0x11);
}

// ---- Compressor on a file --------------------------------------------------

TEST(Compress, SilenceThenLoudMatchesTheSingleStepReference) {
    fixture::TempDir dir;
    const auto path = dir / "late.wav";
    // 100 silent blocks of 1025 samples come first. The loud part follows with a full-scale first
    // sample and ends 77 samples into a sixth block.
    std::vector<int16_t> s(100 * 1025, 0);
    std::vector<int16_t> loud = PeakAt20000(5 * 1025 + 77, 3);
    loud[0] = 32767;
    s.insert(s.end(), loud.begin(), loud.end());
    fixture::WriteFile(path, fixture::Wav(s));
    std::vector<int16_t> expected = s;
    int result = coretest::NaiveCompress(expected);
    FileOutcome o = Process(path, Command::Compress);
    EXPECT_EQ(o.kind, Kind::Done);
    EXPECT_EQ(plenart::English(o.row), std::to_string(result) + " dB");
    ExpectSndfileSamples(path, expected);
}

// Both files hold the same samples. b.wav must end with the fixed values 32760, so nothing learned
// while compressing a.wav may carry over to b.wav.
TEST(Compress, EveryFileStartsAtGain100) {
    fixture::TempDir dir;
    const std::vector<int16_t> s = {400, 400, 400};
    fixture::WriteFile(dir / "a.wav", fixture::Wav(s));
    fixture::WriteFile(dir / "b.wav", fixture::Wav(s));
    Process(dir / "a.wav", Command::Compress);
    Process(dir / "b.wav", Command::Compress);
    ExpectSndfileSamples(dir / "b.wav", {32760, 32760, 32760});
}

}  // namespace

// A run that would leave every byte as it was leaves the file itself in
// place, the same inode, and keeps no copy in the Trash; one that changes a
// byte replaces it as always.
TEST(Unchanged, AFileWhoseBytesWouldStayIsNotReplacedNorKept) {
    struct Case {
        const char* what;
        Bytes bytes;
        Command command;
        double level;
        // Earlier runs bring the file to its target. Only the final run is compared against the
        // file's state, inode and Trash count taken before it.
        int runs;  // the last run is the one watched
        bool replaced;
        const char* row;
        // When set, this is passed as the options' loudness target for a normalize run.
        std::optional<double> loudness = std::nullopt;
    };
    std::vector<int16_t> quiet = PeakAt20000(3000, 5);
    // Dividing by 8 brings the peak to 2500, 20·log10(2500/32767) ≈ -22.4 dB. That is the "-22 dB"
    // row of the case that must replace the file.
    for (auto& v : quiet) v = static_cast<int16_t>(v / 8);
    const Case cases[] = {
        {"compress of silence", fixture::Wav(std::vector<int16_t>(5000, 0)), Command::Compress, 0, 1, false, "0 dB"},
        {"normalize at the target already", fixture::Wav(PeakAt20000(3000, 5)), Command::Normalize, -6, 2, false,
         "-6 dB"},
        {"normalize that moves the peak", fixture::Wav(quiet), Command::Normalize, -6, 1, true, "-22 dB"},
        {"compress of music", fixture::Wav(PeakAt20000(3000, 5)), Command::Compress, 0, 1, true, nullptr},
        {"loudness at the target already", fixture::Wav(PeakAt20000(48000, 5)), Command::Normalize, 0, 2, false,
         nullptr, -16.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        const auto path = dir / "a.wav";
        fixture::WriteFile(path, c.bytes);
        // Trash is located under XDG_DATA_HOME, so each case's Trash lies inside its own temporary
        // directory and the count below sees only that case's copies.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        plenart::ProcessOptions options;
        options.trashOriginals = true;
        options.loudnessTarget = c.loudness;
        coretest::RecordingListener listener;
        for (int i = 1; i < c.runs; ++i) plenart::ProcessFile(path.string(), c.command, c.level, listener, options);
        const Bytes before = fixture::ReadFile(path);
        const auto trash = dir / "data" / "Trash" / "files";
        // The error_code form of the iterator makes a Trash folder that does not exist yet count
        // as 0 instead of throwing.
        auto keptCount = [&trash] {
            std::error_code ec;
            size_t n = 0;
            for (auto it = std::filesystem::directory_iterator(trash, ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++n;
            return n;
        };
        const size_t keptBefore = keptCount();
        struct stat was {};
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        const FileOutcome o = plenart::ProcessFile(path.string(), c.command, c.level, listener, options);
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(o.kind, Kind::Done);
        if (c.row) {
            EXPECT_EQ(plenart::English(o.row), c.row);
        }
        // A file that was replaced gets a new inode. One left in place keeps its inode, its bytes
        // and the Trash count.
        EXPECT_EQ(now.st_ino != was.st_ino, c.replaced);
        EXPECT_EQ(o.originalInTrash, c.replaced);
        EXPECT_EQ(fixture::ReadFile(path) != before, c.replaced);
        EXPECT_EQ(keptCount(), keptBefore + (c.replaced ? 1 : 0));
        // Nothing but the file is left in its folder.
        size_t entries = 0;
        // Every entry except the data folder is counted, so any temporary file left beside a.wav
        // makes the count exceed 1.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "data";
        EXPECT_EQ(entries, 1u);
        unsetenv("XDG_DATA_HOME");
    }
}

// The header check gives the row a run would end with, reading no sample.
TEST(Check, TheRowOfAFileARunWouldNotProcess) {
    fixture::TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* row;
    };
    Format mulaw;
    mulaw.audioFormat = 7;
    mulaw.bits = 8;
    // An empty row means a run would go ahead. This includes 32-bit float and a file with empty
    // data, even though a run on the latter ends with NoAudio.
    const Case cases[] = {
        {"good.wav", fixture::Wav({1, 2, 3}), ""},
        {"float.wav", fixture::Wav({1, 2, 3}, [] { Format f; f.audioFormat = 3; f.bits = 32; return f; }()), ""},
        {"empty.wav", fixture::Wav({}), ""},
        {"mulaw.wav", fixture::Wav({1, 2, 3}, mulaw), "Not a PCM file"},
        {"twelve.wav", fixture::Wav({1, 2, 3}, WithBits(12)), "12 Bits file"},
        {"text.wav", Bytes(200, 'x'), "Not a wave file"},
        {"nothing.wav", Bytes(), "Not a wave file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(plenart::English(plenart::CheckFile((dir / c.name).string())), c.row);
        // The check must leave every byte of the file as it was.
        EXPECT_EQ(fixture::ReadFile(dir / c.name), c.bytes);
    }
    // A missing path and a directory give the same rows a run would end with.
    EXPECT_EQ(plenart::English(plenart::CheckFile((dir / "gone.wav").string())), "File doesn,t exist");
    std::filesystem::create_directory(dir / "folder.wav");
    EXPECT_EQ(plenart::English(plenart::CheckFile((dir / "folder.wav").string())), "Unable to open file");
}
