// Header walking, the information texts, the trailing tag and the sample range.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/wav_fixture.h"
#include "core_support.h"
#include "level/loudness.h"
#include "text/message.h"
#include "wave/block_pass.h"
#include "wave/file_io.h"
#include "text/texts.h"
#include "wave/trailing_tag.h"
#include "wave/wave_header.h"

namespace {

using coretest::PrintTo;
using fixture::Bytes;
using fixture::Chunk;
using fixture::FmtChunk;
using fixture::Format;
using fixture::Riff;
using fixture::SampleBytes;
using fixture::operator+;
using plenart::Access;
using plenart::WaveFile;
using plenart::WaveHeader;

// Six 16-bit samples, 12 bytes: the data size every case built on kData expects.
const std::vector<int16_t> kSamples = {1, -2, 3, -4, 5, -6};

// Extensible fmt with a 40-byte body; bits and the other fields keep the fixture defaults, which
// the header test expects as 16-bit mono at 44100 Hz.
Format Extensible(uint16_t sub) {
    Format f;
    f.audioFormat = 0xFFFE;
    f.fmtSize = 40;
    f.subFormat = sub;
    return f;
}

// Changes only the declared fmt body size: 18 gives a 26-byte fmt chunk and data at 12 + 26 + 8 =
// 46.
Format Fmt(uint32_t size) {
    Format f;
    f.fmtSize = size;
    return f;
}

// Keeps the first size bytes and drops the rest.
Bytes Truncated(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Overwrites the four bytes at offset at with id and leaves the rest, so one id at a time can be
// made wrong.
Bytes WithId(Bytes b, size_t at, const char* id) {
    std::copy(id, id + 4, b.begin() + static_cast<long>(at));
    return b;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    bool isWave;
    // Expected AudioFormat; for extensible headers the test expects the sub-format code here, 3
    // for float.
    uint16_t format = 0;
    uint64_t dataStart = 0;
    uint32_t dataSize = 0;
};

// A 44-byte header followed by the 12 sample bytes, so data starts at 44.
const Bytes kCanonical = fixture::Wav(kSamples);
const Bytes kData = Chunk("data", SampleBytes(kSamples));

// The refusals cover wrong container ids, files shorter than a header, a missing fmt or data
// chunk, "DATA" in place of "data", and a chunk size running past the file.
std::vector<HeaderCase> HeaderCases() {
    // Expected starts: a 26-byte LIST (34 with its header) before data gives 12 + 24 + 34 + 8 =
    // 78; a 3-byte LIST padded to 4 gives 12 + 12 + 24 + 8 = 56; a 10-byte LIST first gives 12 +
    // 18 + 24 + 8 = 62; data first gives 20; a 40-byte fmt gives 12 + 48 + 8 = 68; a 14-byte fmt
    // is passed over for the later full one, 12 + 22 + 24 + 8 = 66. Sizes past the file end are
    // reported as written.
    return {
        {"Canonical", kCanonical, true, 1, 44, 12},
        {"ListBeforeData",
         Riff({FmtChunk({}), Chunk("LIST", Bytes(26, 'l')), kData}), true, 1, 78, 12},
        {"OddChunkIsPadded", Riff({Chunk("LIST", Bytes(3, 'l')), FmtChunk({}), kData}), true, 1,
         56, 12},
        {"ListBeforeFmt", Riff({Chunk("LIST", Bytes(10, 'l')), FmtChunk({}), kData}), true, 1, 62,
         12},
        {"DataBeforeFmt", Riff({kData, FmtChunk({})}), true, 1, 20, 12},
        {"Fmt18", Riff({FmtChunk(Fmt(18)), kData}), true, 1, 46, 12},
        {"Fmt40ExtensiblePcm", Riff({FmtChunk(Extensible(1)), kData}), true, 1, 68, 12},
        {"Fmt40ExtensibleFloat", Riff({FmtChunk(Extensible(3)), kData}), true, 3, 68, 12},
        {"ShortFmtSkipped", Riff({Chunk("fmt ", Bytes(14, 0)), FmtChunk({}), kData}), true, 1, 66,
         12},
        {"DataSizePastEnd", Riff({FmtChunk({}), Chunk("data", SampleBytes(kSamples), 100000)}),
         true, 1, 44, 100000},
        {"DataSizeAllOnes",
         Riff({FmtChunk({}), Chunk("data", SampleBytes(kSamples), 0xFFFFFFFFu)}), true, 1, 44,
         0xFFFFFFFFu},
        {"ExactlyFortyFourBytes", fixture::Wav({}), true, 1, 44, 0},
        {"NotRiff", WithId(kCanonical, 0, "RIFX"), false},
        {"NotWave", WithId(kCanonical, 8, "AVI "), false},
        {"Empty", {}, false},
        {"ElevenBytes", Truncated(kCanonical, 11), false},
        {"FortyThreeBytes", Truncated(kCanonical, 43), false},
        {"FmtCutShort", Truncated(kCanonical, 30), false},
        {"NoFmt", Riff({Chunk("LIST", Bytes(4, 'l')), kData}), false},
        {"NoData", Riff({FmtChunk({}), Chunk("LIST", Bytes(4, 'l'))}), false},
        {"LowerCaseData", WithId(kCanonical, 36, "DATA"), false},
        {"ChunkRunningPastEnd",
         Riff({FmtChunk({}), Chunk("LIST", Bytes(4, 'l'), 0xFFFFFFF0u), kData}), false},
    };
}

class HeaderWalk : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderWalk, FindsFormatAndData) {
    const HeaderCase& c = GetParam();
    fixture::TempDir dir;
    fixture::WriteFile(dir / "a.wav", c.bytes);
    WaveFile file((dir / "a.wav").string(), Access::ReadOnly);
    WaveHeader h = plenart::ReadWaveHeader(file);
    ASSERT_EQ(h.isWave, c.isWave);
    // The file size is recorded even for refused files, the empty one included.
    EXPECT_EQ(h.fileSize, c.bytes.size());
    if (!c.isWave) return;
    EXPECT_EQ(h.AudioFormat, c.format);
    EXPECT_EQ(h.NumChannels, 1);
    EXPECT_EQ(h.SampleRate, 44100);
    EXPECT_EQ(h.ByteRate, 88200);
    EXPECT_EQ(h.BitsPerSample, 16);
    EXPECT_EQ(h.dataStart, c.dataStart);
    EXPECT_EQ(h.dataSize, c.dataSize);
    // Where the expected start lies inside the file, the four bytes 8 before it must be the data
    // id, tying dataStart to a real chunk header; the bounds keep both iterators inside the
    // buffer.
    if (c.dataStart >= 8 && c.dataStart <= c.bytes.size()) {
        EXPECT_EQ(std::string(c.bytes.begin() + static_cast<long>(c.dataStart) - 8,
                              c.bytes.begin() + static_cast<long>(c.dataStart) - 4),
                  "data");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWalk, ::testing::ValuesIn(HeaderCases()), coretest::ByName());

TEST(HeaderWalk, ReadsSignedAndUnsignedFieldsAsStored) {
    Format f;
    f.channels = 6;
    f.sampleRate = 0xFFFFFFFFu;
    f.bits = 24;
    fixture::TempDir dir;
    fixture::WriteFile(dir / "a.wav", fixture::Wav(kSamples, f));
    WaveFile file((dir / "a.wav").string(), Access::ReadOnly);
    WaveHeader h = plenart::ReadWaveHeader(file);
    ASSERT_TRUE(h.isWave);
    EXPECT_EQ(h.NumChannels, 6);
    // 0xFFFFFFFF read into the signed SampleRate shows as -1, so the field's bits are kept as
    // stored.
    EXPECT_EQ(h.SampleRate, -1);
    EXPECT_EQ(h.BitsPerSample, 24);
}

// ---- Information texts ---------------------------------------------------

WaveHeader Header(uint16_t channels, int32_t rate, int32_t byteRate, uint16_t bits,
                  uint32_t dataSize) {
    // A header without any file behind it: data at 44 and a file size that ends exactly where the
    // data ends.
    WaveHeader h;
    h.isWave = true;
    h.AudioFormat = 1;
    h.NumChannels = channels;
    h.SampleRate = rate;
    h.ByteRate = byteRate;
    h.BitsPerSample = bits;
    h.dataSize = dataSize;
    h.dataStart = 44;
    h.fileSize = h.dataStart + dataSize;
    return h;
}

// Lets a case claim more data than the file holds.
WaveHeader InFileOf(WaveHeader h, uint64_t fileSize) {
    h.fileSize = fileSize;
    return h;
}

struct InfoCase {
    const char* name;
    WaveHeader header;
    const char *sampleRate, *resolution, *mode, *byteRate, *dataBytes;
    // Whether the resolution is expected to be shown refused.
    bool red;
    const char* status;
};

// KB is bytes / 1024 rounded down: 1,764,000 gives 1722, 1023 gives 0, and 0xFFFFFFFF gives
// 4194303, so the size is read unsigned. With all-ones data in a file of 44 + 4096 bytes, only the
// 4096 present bytes count. One channel reads MONO and any other count, 0 and 6 included, STEREO.
// Widths of 12, 0 and 65535 bits are refused and named in the status.
const InfoCase kInfoCases[] = {
    {"StereoCd", Header(2, 44100, 176400, 16, 1764000), "44100 Hz", "16 Bits", "STEREO",
     "176400", "1722 KB", false, ""},
    {"Mono", Header(1, 8000, 16000, 16, 1023), "8000 Hz", "16 Bits", "MONO", "16000", "0 KB",
     false, ""},
    {"NoChannels", Header(0, 1, 2, 16, 1024), "1 Hz", "16 Bits", "STEREO", "2", "1 KB", false,
     ""},
    {"SixChannels", Header(6, 48000, 576000, 16, 2048), "48000 Hz", "16 Bits", "STEREO",
     "576000", "2 KB", false, ""},
    {"DataSizeUnsigned", Header(2, -1, -1, 16, 0xFFFFFFFFu), "-1 Hz", "16 Bits", "STEREO",
     "-1", "4194303 KB", false, ""},
    {"DataSizeTopBit", Header(1, 44100, 88200, 16, 0x80000000u), "44100 Hz", "16 Bits", "MONO",
     "88200", "2097152 KB", false, ""},
    {"EightBits", Header(2, 44100, 88200, 8, 1048), "44100 Hz", "8 Bits", "STEREO", "88200",
     "1 KB", false, ""},
    {"DataBeyondTheFile", InFileOf(Header(2, 44100, 176400, 16, 0xFFFFFFFFu), 44 + 4096), "44100 Hz",
     "16 Bits", "STEREO", "176400", "4 KB", false, ""},
    {"TwelveBits", Header(1, 44100, 66150, 12, 0), "44100 Hz", "12 Bits", "MONO", "66150",
     "0 KB", true, "Operations not supported at 12 Bit resolution"},
    {"TwentyFourBits", Header(2, 96000, 576000, 24, 4096), "96000 Hz", "24 Bits", "STEREO",
     "576000", "4 KB", false, ""},
    {"ZeroBits", Header(2, 44100, 0, 0, 0), "44100 Hz", "0 Bits", "STEREO", "0", "0 KB", true,
     "Operations not supported at 0 Bit resolution"},
    {"MaxBits", Header(2, 44100, 0, 65535, 0), "44100 Hz", "65535 Bits", "STEREO", "0",
     "0 KB", true, "Operations not supported at 65535 Bit resolution"},
};

class InformationTexts : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InformationTexts, FieldsColourAndStatus) {
    const InfoCase& c = GetParam();
    // A path with a space is expected back unchanged.
    plenart::WaveInfo info = plenart::MakeWaveInfo("/music/a b/song.wav", c.header);
    EXPECT_EQ(info.path, "/music/a b/song.wav");
    EXPECT_EQ(plenart::English(info.sampleRate), c.sampleRate);
    EXPECT_EQ(plenart::English(info.resolution), c.resolution);
    EXPECT_EQ(plenart::English(info.mode), c.mode);
    EXPECT_EQ(info.byteRate, c.byteRate);
    EXPECT_EQ(plenart::English(info.dataBytes), c.dataBytes);
    EXPECT_EQ(info.resolutionRefused, c.red);
    EXPECT_EQ(plenart::English(info.status), c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, InformationTexts, ::testing::ValuesIn(kInfoCases),
                         coretest::ByName());

TEST(ReadWaveInfo, ReadsAFileThatHasNoWriteBit) {
    fixture::TempDir dir;
    Format f;
    f.channels = 2;
    const auto path = dir / "read only.wav";
    // 1024 stereo samples of 16 bits are 2048 bytes, shown as 2 KB.
    const Bytes bytes = fixture::Wav(std::vector<int16_t>(1024, 5), f);
    fixture::WriteFile(path, bytes);
    // Mode 0444 clears every write bit, so reading the information must work without write access.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    plenart::WaveInfo info = plenart::ReadWaveInfo(path.string());
    EXPECT_EQ(info.path, path.string());
    EXPECT_EQ(plenart::English(info.sampleRate), "44100 Hz");
    EXPECT_EQ(plenart::English(info.resolution), "16 Bits");
    EXPECT_EQ(plenart::English(info.mode), "STEREO");
    EXPECT_EQ(info.byteRate, "176400");
    EXPECT_EQ(plenart::English(info.dataBytes), "2 KB");
    EXPECT_FALSE(info.resolutionRefused);
    // Reading the information must leave the file's bytes unchanged.
    EXPECT_EQ(fixture::ReadFile(path), bytes);
}

TEST(ReadWaveInfo, MissingFileNamesTheFile) {
    fixture::TempDir dir;
    try {
        plenart::ReadWaveInfo((dir / "gone.wav").string());
        // Reached only if no exception is thrown; any exception other than FileError escapes the
        // catch and fails the test as well.
        FAIL() << "no error";
    } catch (const plenart::FileError& e) {
        // The error text must name the missing file.
        EXPECT_NE(std::string(e.what()).find("gone.wav"), std::string::npos) << e.what();
    }
}

// ---- Trailing tag --------------------------------------------------------

struct TagCase {
    const char* name;
    Bytes bytes;
    bool hasTag;
};

std::vector<TagCase> TagCases() {
    // A 100-sample file; the tagged cases append a 128-byte block starting with the given id.
    const Bytes wav = fixture::Wav(std::vector<int16_t>(100, 7));
    // Only a capital TAG at the start of the last 128 bytes counts; a file of exactly 128 such
    // bytes counts, while anything shorter than 128 does not, even if it begins with TAG.
    return {
        {"Tag", wav + fixture::Tag("TAG"), true},
        {"LowerCase", wav + fixture::Tag("tag"), false},
        {"MixedCase", wav + fixture::Tag("Tag"), false},
        {"TaZero", wav + fixture::Tag(std::string("TA\0", 3).c_str()), false},
        {"NoTag", wav, false},
        {"Exactly128StartingWithTag", fixture::Tag("TAG"), true},
        {"ShorterThan128", Bytes{'T', 'A', 'G', 1, 2, 3}, false},
        {"Empty", Bytes{}, false},
    };
}

class TrailingTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(TrailingTag, OnlyCapitalTagInTheLast128Bytes) {
    const TagCase& c = GetParam();
    fixture::TempDir dir;
    fixture::WriteFile(dir / "a.wav", c.bytes);
    WaveFile file((dir / "a.wav").string(), Access::ReadOnly);
    plenart::TrailingTag tag = plenart::ReadTrailingTag(file);
    EXPECT_EQ(tag.present, c.hasTag);
    // The last 128 bytes are compared only when the file has that many.
    if (c.bytes.size() >= 128) {
        EXPECT_TRUE(std::equal(tag.bytes.begin(), tag.bytes.end(), c.bytes.end() - 128));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailingTag, ::testing::ValuesIn(TagCases()), coretest::ByName());

// ---- Sample range --------------------------------------------------------

struct RangeCase {
    const char* name;
    uint64_t dataStart;
    uint32_t dataSize;
    uint64_t fileSize;
    bool hasTag;
    uint64_t begin, end;
};

// A tag takes the last 128 bytes: 5044 - 128 = 4916 when it falls inside the data, while a file of
// 5172 = 5044 + 128 keeps the whole data; with a file of 150, 150 - 128 = 22 lies before 44 and
// the range is empty at 44. Otherwise the end is the smaller of dataStart + dataSize and the file
// size, 3000 for data past the end.
const RangeCase kRangeCases[] = {
    {"WholeData", 44, 5000, 5044, false, 44, 5044},
    {"ChunkAfterData", 44, 5000, 6000, false, 44, 5044},
    {"DataPastEnd", 44, 5000, 3000, false, 44, 3000},
    {"DataAllOnes", 44, 0xFFFFFFFFu, 3000, false, 44, 3000},
    {"TagInsideData", 44, 5000, 5044, true, 44, 4916},
    {"TagAfterData", 44, 5000, 5172, true, 44, 5044},
    {"TagOverlapsHeader", 44, 100, 150, true, 44, 44},
    {"NoData", 44, 0, 44, false, 44, 44},
    {"OneByte", 78, 1, 79, false, 78, 79},
    {"FileEndsAtDataStart", 44, 400, 44, false, 44, 44},
};

class SampleRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SampleRange, StopsAtDataEndFileEndOrTag) {
    const RangeCase& c = GetParam();
    WaveHeader h;
    h.isWave = true;
    h.dataStart = c.dataStart;
    h.dataSize = c.dataSize;
    h.fileSize = c.fileSize;
    plenart::TrailingTag tag;
    tag.present = c.hasTag;
    // Only tag.present is set; the cases vary nothing else of the tag.
    plenart::SampleRange r = plenart::SamplesOf(h, tag);
    EXPECT_EQ(r.begin, c.begin);
    EXPECT_EQ(r.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleRange, ::testing::ValuesIn(kRangeCases), coretest::ByName());

}  // namespace

namespace {

// The texts users and scripts know from the older program, misspelt there:
// kept letter for letter, and marked so in the catalogue.
TEST(CoreTexts, LegacySpellingsAreKeptAndMarked) {
    // The two texts expected with their legacy spelling; every other entry must not be marked
    // legacy.
    const std::map<plenart::TextId, std::string> legacy = {
        {plenart::TextId::RowMissing, "File doesn,t exist"},
        {plenart::TextId::StatusAnalysing, "Analizing file... %1"},
    };
    size_t count = 0;
    // The catalogue comes back as an array, with its length written to count.
    const plenart::TextEntry* texts = plenart::TextCatalogue(&count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        const std::string text = texts[i].english;
        SCOPED_TRACE(text);
        // The array is indexed by id: each entry's id equals its position.
        EXPECT_EQ(static_cast<size_t>(texts[i].id), i);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), ' ') << "spacing is the front end's";
        EXPECT_NE(text.back(), ' ');
        const auto known = legacy.find(texts[i].id);
        // The legacy mark must match the list exactly, both ways.
        EXPECT_EQ(texts[i].legacy, known != legacy.end());
        if (known != legacy.end()) {
            EXPECT_EQ(text, known->second);
        }
    }
}

// Every text of the catalogue, as a message with arguments, reads in
// English as Say words it, each argument where its placeholder stands, so
// that a front end can word the same message in another language by id.
TEST(CoreTexts, EveryTextAsAMessageReadsAsSaid) {
    size_t count = 0;
    const plenart::TextEntry* texts = plenart::TextCatalogue(&count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(texts[i].english);
        // Arguments with spaces, digits, and one that looks like a placeholder.
        const std::vector<std::string> args = {"my song %2.wav", "-1.5 dB", "8000"};
        // The first argument holds %2, which must come out literally wherever it is substituted.
        const plenart::Message m(texts[i].id, {args[0], args[1], args[2]});
        EXPECT_EQ(m.id(), texts[i].id);
        const std::string said = plenart::English(m);
        // A Message rendered in English must match Say with the same id and arguments.
        EXPECT_EQ(said, plenart::Say(texts[i].id, {args[0], args[1], args[2]}));
        const std::string english = texts[i].english;
        for (size_t n = 0; n < args.size(); ++n) {
            // For each of %1 to %3 present in the English text, its argument must show up in the
            // result.
            if (english.find("%" + std::to_string(n + 1)) != std::string::npos) {
                EXPECT_NE(said.find(args[n]), std::string::npos) << said;
            }
        }
    }
}

// A message renders its nested messages where they stand, at any depth; an
// argument is never read for placeholders of its own.
TEST(Messages, NestedMessagesReadWhereTheyStand) {
    using plenart::Message;
    using plenart::TextId;
    const struct {
        const char* name;
        Message message;
        std::string want;
    } cases[] = {
        {"None", Message(), ""},
        {"Plain", Message(TextId::RowLevel, {"-3"}), "-3 dB"},
        {"OneDeep", Message(TextId::RowError, {Message(TextId::ErrorWrite, {"b.wav", "No space left on device"})}),
         "Error: Cannot write b.wav: No space left on device"},
        {"ThreeDeep",
         Message(TextId::AboutFile,
                 {"x.wav", Message(TextId::RowError,
                                   {Message(TextId::LoudnessFailed, {Message(TextId::LoudnessTruePeakRange)})})}),
         "x.wav: Error: Loudness measurement failed: true peak out of range"},
        {"PlaceholderInPlainArgument",
         Message(TextId::NoticeInPlace, {"%2 %1.wav", Message(TextId::WhyHardLinks)}),
         "%2 %1.wav is rewritten in place, as it has other hard links"},
        {"PlaceholderInNestedArgument",
         Message(TextId::RowNotKept, {Message(TextId::KeepNotLinked, {"%1"})}),
         "Original cannot be kept: it cannot be linked there: %1"},
        {"NameReadsAsAText", Message(TextId::StatusSilent, {"it is asked for"}), "it is asked for is silent"},
    };
    // The case name in the failure output tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(plenart::English(c.message), c.want) << c.name;
    // A name that reads as a text stays plain text; a nested message is one.
    EXPECT_FALSE(cases[6].message.args()[0].nested());
    // cases[3] is ThreeDeep, whose second argument is the nested RowError message, while cases[6],
    // NameReadsAsAText, holds only plain text.
    EXPECT_TRUE(cases[3].message.args()[1].nested());
}

// The core's failures carry their message; what() stays its English, and a
// library's exception becomes a message in its own words.
TEST(Messages, FailuresCarryTheirMessage) {
    using plenart::Message;
    using plenart::TextId;
    const Message write(TextId::ErrorWrite, {"a.wav", "No space left on device"});
    // The error keeps the message and the errno value ENOSPC apart.
    const plenart::FileError file(write, ENOSPC);
    EXPECT_EQ(file.message(), write);
    // what() is the English rendering of the message.
    EXPECT_STREQ(file.what(), "Cannot write a.wav: No space left on device");
    EXPECT_EQ(file.code(), ENOSPC);
    const plenart::LoudnessError loud{Message(TextId::LoudnessNotANumber)};
    EXPECT_EQ(plenart::MessageOf(loud).id(), TextId::LoudnessNotANumber);
    EXPECT_EQ(plenart::MessageOf(file), write);
    // An exception from outside the core becomes an Unlisted message whose English is its what()
    // text unchanged.
    const Message foreign = plenart::MessageOf(std::runtime_error("thread: Resource temporarily unavailable"));
    EXPECT_EQ(foreign.id(), TextId::Unlisted);
    EXPECT_EQ(plenart::English(foreign), "thread: Resource temporarily unavailable");
}

// Each placeholder is filled at most once from the argument list.
TEST(CoreTexts, ArgumentsFillThePlaceholdersOnce) {
    using plenart::Say;
    using plenart::TextId;
    const struct {
        std::string said, want;
    } cases[] = {
        {Say(TextId::RowSilent), "Silent"},
        {Say(TextId::RowLevel, {"-3"}), "-3 dB"},
        {Say(TextId::StatusNormalising, {"song.wav", "0dB"}), "Normalizing file song.wav to 0dB"},
        // An argument is never read for placeholders of its own.
        {Say(TextId::StatusNormalising, {"100%2%1.wav", "-1dB"}), "Normalizing file 100%2%1.wav to -1dB"},
        // A placeholder without its argument stays as it is.
        {Say(TextId::StatusNormalised, {"a.wav"}), "a.wav normalized to %2"},
        {Say(TextId::StatusAnalysing, {"x"}), "Analizing file... x"},
        {Say(TextId::StatusWidth, {"12"}), "Operations not supported at 12 Bit resolution"},
    };
    // Each case compares the rendered text with the expected one.
    for (const auto& c : cases) EXPECT_EQ(c.said, c.want);
}

}  // namespace
