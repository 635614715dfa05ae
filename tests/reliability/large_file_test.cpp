// A sparse file with a data chunk of 4 GiB - 1 byte and samples only near
// its end: positions past 4 GiB, the progress figures and the compressor's
// block count must not overflow.
//
// Reading and rewriting 4 GiB of zeros per pass for real would take about
// 25 s per command here and would fill the holes on disk. So the test sees
// the file through the core's file seam: reads that lie wholly in the zero
// region are served as zeros without a system call, and writes there are
// checked to be zeros and dropped (writing zeros over zeros changes nothing).
// Everything near the end, where the samples are, goes to the real file.
//
// Even so the algorithms see two billion samples: about 6 s to normalise and
// 15 s to compress in an optimised build, minutes in a debug or sanitizer
// build. The whole-file cases therefore run in optimised builds only; the
// commands over the last blocks of the same file run everywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "level/compressor.h"
#include "level/normalizer.h"
#include "support/wav_fixture.h"
#include "wave/block_pass.h"
#include "wave/file_io.h"
#include "wave/trailing_tag.h"
#include "wave/wave_header.h"

namespace {

using fixture::Bytes;
using fixture::operator+;

constexpr uint64_t kDataSize = 0xFFFFFFFFull;  // 4 GiB - 1
constexpr uint64_t kDataStart = 44;
constexpr uint64_t kFileSize = kDataStart + kDataSize;
constexpr size_t kTailSamples = 3000;
// The first sample byte near the end; the file's very last byte is the odd
// one that belongs to no sample.
constexpr uint64_t kTailStart = kFileSize - 1 - 2 * kTailSamples;
constexpr unsigned char kOddByte = 0xAB;

// The samples from the data start up to here are a hole of zeros.
constexpr uint64_t kDenseFrom = kTailStart & ~uint64_t{4095};

bool InHole(off_t offset, size_t count) {
    return static_cast<uint64_t>(offset) >= kDataStart && static_cast<uint64_t>(offset) + count <= kDenseFrom;
}

struct ZeroRegion {
    bool nonZeroWrite = false;
    uint64_t skippedReads = 0;
    plenart::SystemCalls real{};
};
ZeroRegion gZero;

ssize_t CheapPread(int fd, void* buf, size_t count, off_t offset) {
    if (InHole(offset, count)) {
        ++gZero.skippedReads;
        std::memset(buf, 0, count);
        return static_cast<ssize_t>(count);
    }
    return gZero.real.pread(fd, buf, count, offset);
}

ssize_t CheapPwrite(int fd, const void* buf, size_t count, off_t offset) {
    if (InHole(offset, count)) {
        const auto* p = static_cast<const unsigned char*>(buf);
        for (size_t i = 0; i < count; ++i)
            if (p[i] != 0) gZero.nonZeroWrite = true;
        return static_cast<ssize_t>(count);
    }
    return gZero.real.pwrite(fd, buf, count, offset);
}

std::vector<int16_t> TailSamples() {
    std::vector<int16_t> s(kTailSamples);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * static_cast<int>(1 + (i * 97) % 19000));
    s[kTailSamples / 2] = 20000;  // the peak
    return s;
}

// Checks every progress report as it comes, without keeping 2 million of them.
struct Watch : plenart::Listener {
    uint64_t calls = 0, blocks = 0, last = 0, maximum = 0, highest = 0;
    bool backwards = false, pastMaximum = false;
    std::vector<std::string> statuses;
    void progress(uint64_t position, uint64_t max) override {
        ++calls;
        if (position != 0 && position < last) backwards = true;
        if (position > max) pastMaximum = true;
        if (position > highest) highest = position;
        last = position;
        maximum = max;
    }
    void blockLevel(int64_t) override { ++blocks; }
    void status(const plenart::Message& t) override { statuses.push_back(plenart::English(t)); }
};

class LargeFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_ / "huge.wav").string();
        Bytes header = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", {}, static_cast<uint32_t>(kDataSize))});
        header.resize(kDataStart);
        fixture::WriteFile(path_, header);
        if (truncate(path_.c_str(), static_cast<off_t>(kFileSize)) != 0)
            GTEST_SKIP() << "the file system refuses a file of " << kFileSize << " bytes";
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        if (static_cast<uint64_t>(st.st_blocks) * 512 > kFileSize / 2)
            GTEST_SKIP() << "the file system does not keep sparse files";
        Bytes tail = fixture::SampleBytes(TailSamples());
        tail.push_back(kOddByte);
        WriteAt(kTailStart, tail);

        gZero = ZeroRegion{};
        gZero.real = plenart::Sys();
        plenart::Sys().pread = &CheapPread;
        plenart::Sys().pwrite = &CheapPwrite;
    }
    void TearDown() override { plenart::ResetSystemCalls(); }

    void WriteAt(uint64_t offset, const Bytes& b) {
        int fd = open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(b.size()));
        close(fd);
    }
    Bytes ReadAt(uint64_t offset, size_t count) {
        Bytes b(count);
        int fd = open(path_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pread(fd, b.data(), count, static_cast<off_t>(offset)), static_cast<ssize_t>(count));
        close(fd);
        return b;
    }
    uint64_t FileLength() {
        struct stat st {};
        stat(path_.c_str(), &st);
        return static_cast<uint64_t>(st.st_size);
    }

    // The header untouched, the file's length unchanged, no zero rewritten.
    void ExpectOutsideUntouched(const Bytes& header) {
        EXPECT_EQ(ReadAt(0, kDataStart), header);
        EXPECT_EQ(FileLength(), kFileSize);
        EXPECT_FALSE(gZero.nonZeroWrite) << "a zero sample was rewritten as something else";
    }

    fixture::TempDir dir_;
    std::string path_;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGE_FILE_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(LARGE_FILE_SANITIZED)
constexpr bool kFastBuild = true;
#else
constexpr bool kFastBuild = false;
#endif

// The tail after normalising: every sample scaled, the odd byte as it was.
Bytes NormalizedTail() {
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(0.1), 20000);
    Bytes b;
    for (int16_t s : TailSamples()) fixture::Put16(b, static_cast<uint16_t>(plenart::ScaleSample(s, gain)));
    b.push_back(kOddByte);
    return b;
}

// The compressor's blocks from the block at `from` to the end of the data,
// run through ref: zeros up to the tail, then the tail.
Bytes CompressedFrom(uint64_t from, plenart::Compressor& ref) {
    Bytes original = Bytes(kTailStart - from, 0) + fixture::SampleBytes(TailSamples());
    std::vector<int16_t> samples = fixture::Samples(original, 0, original.size() / 2);
    for (size_t i = 0; i < samples.size(); i += 1025) {
        ref.processBlock(samples.data() + i, std::min<size_t>(1025, samples.size() - i));
        ref.finishBlock();
    }
    Bytes b = fixture::SampleBytes(samples);
    b.push_back(kOddByte);
    return b;
}

TEST_F(LargeFile, HeaderAndSampleRangeReachPastFourGibibytes) {
    plenart::WaveFile file(path_, plenart::Access::ReadOnly);
    plenart::WaveHeader h = plenart::ReadWaveHeader(file);
    plenart::TrailingTag tag = plenart::ReadTrailingTag(file);
    file.close();
    ASSERT_TRUE(h.isWave);
    EXPECT_EQ(h.dataSize, kDataSize);
    EXPECT_EQ(h.fileSize, kFileSize);
    plenart::SampleRange r = plenart::SamplesOf(h, tag);
    EXPECT_EQ(r.begin, kDataStart);
    EXPECT_EQ(r.end, kFileSize);
    EXPECT_EQ(r.wholeSamples(), kDataSize / 2);
    EXPECT_EQ(plenart::English(plenart::MakeWaveInfo(path_, h).dataBytes), "4194303 KB");
}

TEST_F(LargeFile, NormalizeOverTheLastBlocks) {
    const Bytes header = ReadAt(0, kDataStart);
    const uint64_t from = kDataStart + (kTailStart - kDataStart) / 8198 * 8198;
    Watch w;
    plenart::WaveFile file(path_, plenart::Access::ReadWrite);
    auto outcome = plenart::NormalizeFile(file, {from, kFileSize}, kFileSize, 0.1, w);
    ASSERT_EQ(outcome.kind, plenart::FileOutcome::Kind::Done);
    EXPECT_EQ(outcome.value, plenart::PeakLevel(20000));
    EXPECT_EQ(ReadAt(kTailStart, 2 * kTailSamples + 1), NormalizedTail());
    EXPECT_EQ(ReadAt(from, kTailStart - from), Bytes(kTailStart - from, 0));
    ExpectOutsideUntouched(header);
    const uint64_t blocks = (kFileSize - from + 8197) / 8198;
    EXPECT_EQ(w.calls, 2 * blocks + 2);
    EXPECT_EQ(w.highest, 2 * (kFileSize - from));
    EXPECT_EQ(w.maximum, 2 * kFileSize);
    EXPECT_FALSE(w.backwards);
    EXPECT_FALSE(w.pastMaximum);
}

TEST_F(LargeFile, CompressOverTheLastBlocks) {
    const Bytes header = ReadAt(0, kDataStart);
    // One block of silence before the block where the tail starts.
    const uint64_t from = kDataStart + ((kTailStart - kDataStart) / 2050 - 1) * 2050;
    Watch w;
    plenart::WaveFile file(path_, plenart::Access::ReadWrite);
    const int result =
        plenart::CompressFile(file, {from, kFileSize}, static_cast<uint32_t>(kDataSize), w).value;
    plenart::Compressor ref;
    const Bytes expected = CompressedFrom(from, ref);
    EXPECT_EQ(ReadAt(from, expected.size()), expected);
    EXPECT_EQ(result, ref.result());
    ExpectOutsideUntouched(header);
    const uint64_t blocks = (kFileSize - from + 2049) / 2050;
    EXPECT_EQ(w.blocks, blocks);
    EXPECT_EQ(static_cast<uint64_t>(ref.blockCount()), blocks);
    EXPECT_EQ(w.highest, kFileSize - from);
    EXPECT_EQ(w.maximum, kDataSize);
    EXPECT_FALSE(w.backwards);
    EXPECT_FALSE(w.pastMaximum);
}

TEST_F(LargeFile, NormalizeTheWholeFile) {
    if (!kFastBuild) GTEST_SKIP() << "two billion samples: optimised builds only";
    const Bytes header = ReadAt(0, kDataStart);
    Watch w;
    auto o = plenart::ProcessFile(path_, plenart::Command::Normalize, 0.1, w);
    ASSERT_EQ(o.kind, plenart::FileOutcome::Kind::Done) << plenart::English(o.row);
    EXPECT_EQ(plenart::English(o.row), std::to_string(plenart::PeakLevel(20000)) + " dB");
    EXPECT_EQ(ReadAt(kTailStart, 2 * kTailSamples + 1), NormalizedTail());
    EXPECT_EQ(ReadAt(kTailStart - 64, 64), Bytes(64, 0));
    ExpectOutsideUntouched(header);
    EXPECT_GT(gZero.skippedReads, 2 * (kDataSize >> 20) - 10) << "the seam did not serve the zeros";

    // Two passes of ceil(size / 8198) blocks, plus the start and the reset.
    const uint64_t blocks = (kDataSize + 8197) / 8198;
    EXPECT_EQ(w.calls, 2 * blocks + 2);
    EXPECT_EQ(w.highest, 2 * kDataSize);
    EXPECT_EQ(w.maximum, 2 * kFileSize);
    EXPECT_EQ(w.last, 0u);
    EXPECT_FALSE(w.backwards);
    EXPECT_FALSE(w.pastMaximum);
}

TEST_F(LargeFile, CompressTheWholeFileCountingEveryBlock) {
    if (!kFastBuild) GTEST_SKIP() << "two billion samples: optimised builds only";
    const Bytes header = ReadAt(0, kDataStart);
    Watch w;
    auto o = plenart::ProcessFile(path_, plenart::Command::Compress, 0.1, w);
    ASSERT_EQ(o.kind, plenart::FileOutcome::Kind::Done) << plenart::English(o.row);

    // Hundreds of blocks of silence before the tail take the gain to its
    // ceiling, so the tail's blocks start from there.
    const uint64_t from = kDataStart + (kTailStart - kDataStart) / 2050 * 2050;
    plenart::Compressor ref;
    ref.setGain(plenart::Compressor::kMaxGain);
    EXPECT_EQ(ReadAt(from, kFileSize - from), CompressedFrom(from, ref));
    ExpectOutsideUntouched(header);

    // Every block holds a whole sample, the last one 1022 of them and the odd byte.
    const uint64_t blocks = (kDataSize + 2049) / 2050;
    EXPECT_EQ(blocks, 2095106u);
    EXPECT_EQ(w.blocks, blocks);
    EXPECT_EQ(w.calls, blocks + 2);
    EXPECT_EQ(w.highest, kDataSize);
    EXPECT_EQ(w.maximum, kDataSize);
    EXPECT_EQ(w.last, 0u);
    EXPECT_FALSE(w.backwards);
    EXPECT_FALSE(w.pastMaximum);
    // The mean over two million blocks of silence and a few loud ones.
    EXPECT_EQ(plenart::English(o.row), "0 dB");
}

// An RF64 file whose ds64 chunk gives a data chunk of more than 4 GiB,
// processed through the same seam: zeros, then samples at its very end.
class LargeRf64 : public ::testing::Test {
protected:
    static constexpr uint64_t kRfData = (uint64_t{1} << 32) + (1u << 20);

    void SetUp() override {
        const Bytes fmt = fixture::FmtChunk({});
        Bytes ds64;
        for (uint64_t v : {uint64_t{0}, kRfData, kRfData / 2})
            for (int i = 0; i < 8; ++i) ds64.push_back(static_cast<unsigned char>(v >> (8 * i)));
        fixture::Put32(ds64, 0);
        fixture::PutId(header_, "RF64");
        fixture::Put32(header_, 0xFFFFFFFFu);
        fixture::PutId(header_, "WAVE");
        header_ = header_ + fixture::Chunk("ds64", ds64) + fmt + fixture::Chunk("data", {}, 0xFFFFFFFFu);
        fileSize_ = header_.size() + kRfData;
        for (int i = 0; i < 8; ++i) header_[20 + i] = static_cast<unsigned char>((fileSize_ - 8) >> (8 * i));
        path_ = (dir_ / "huge.wav").string();
        fixture::WriteFile(path_, header_);
        if (truncate(path_.c_str(), static_cast<off_t>(fileSize_)) != 0)
            GTEST_SKIP() << "the file system refuses a file of " << fileSize_ << " bytes";
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        if (static_cast<uint64_t>(st.st_blocks) * 512 > fileSize_ / 2)
            GTEST_SKIP() << "the file system does not keep sparse files";
        tailStart_ = fileSize_ - 2 * kTailSamples;
        int fd = open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const Bytes tail = fixture::SampleBytes(TailSamples());
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tailStart_)),
                  static_cast<ssize_t>(tail.size()));
        close(fd);
        gZero = ZeroRegion{};
        gZero.real = plenart::Sys();
        plenart::Sys().pread = &CheapPread;
        plenart::Sys().pwrite = &CheapPwrite;
    }
    void TearDown() override { plenart::ResetSystemCalls(); }

    Bytes ReadAt(uint64_t offset, size_t count) {
        Bytes b(count);
        int fd = open(path_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pread(fd, b.data(), count, static_cast<off_t>(offset)), static_cast<ssize_t>(count));
        close(fd);
        return b;
    }

    fixture::TempDir dir_;
    std::string path_;
    Bytes header_;
    uint64_t fileSize_ = 0, tailStart_ = 0;
};

TEST_F(LargeRf64, SizesFromDs64PastFourGibibytes) {
    plenart::WaveFile file(path_, plenart::Access::ReadOnly);
    const plenart::WaveHeader h = plenart::ReadWaveHeader(file);
    const plenart::TrailingTag tag = plenart::ReadTrailingTag(file);
    file.close();
    ASSERT_TRUE(h.isWave);
    EXPECT_TRUE(h.rf64);
    EXPECT_EQ(h.dataSize, kRfData);
    EXPECT_EQ(plenart::ClassifyWave(h).dataBytes, kRfData);
    const plenart::SampleRange r = plenart::SamplesOf(h, tag);
    EXPECT_EQ(r.end, fileSize_);
    EXPECT_EQ(r.wholeSamples(), kRfData / 2);
    EXPECT_EQ(plenart::English(plenart::MakeWaveInfo(path_, h).dataBytes), std::to_string(kRfData / 1024) + " KB");
}

TEST_F(LargeRf64, NormalizeTheWholeFile) {
    if (!kFastBuild) GTEST_SKIP() << "two billion samples: optimised builds only";
    Watch w;
    auto o = plenart::ProcessFile(path_, plenart::Command::Normalize, 0.1, w);
    ASSERT_EQ(o.kind, plenart::FileOutcome::Kind::Done) << plenart::English(o.row);
    EXPECT_EQ(plenart::English(o.row), std::to_string(plenart::PeakLevel(20000)) + " dB");
    Bytes tail = NormalizedTail();
    tail.pop_back();  // no odd byte here
    EXPECT_EQ(ReadAt(tailStart_, 2 * kTailSamples), tail);
    EXPECT_EQ(ReadAt(0, header_.size()), header_);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), fileSize_);
    EXPECT_FALSE(gZero.nonZeroWrite);
    EXPECT_EQ(w.highest, 2 * kRfData);
    EXPECT_EQ(w.maximum, 2 * fileSize_);
    EXPECT_FALSE(w.pastMaximum);
}

}  // namespace
