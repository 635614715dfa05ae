// The in-place block pass: block bounds, step order, write-back and mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/wav_fixture.h"
#include "core_support.h"
#include "level/compressor.h"
#include "wave/block_pass.h"
#include "wave/file_io.h"

namespace {

using coretest::PrintTo;
using fixture::Bytes;
using plenart::PassMode;
using plenart::SampleRange;

// A pass over the file at path, opened once for it.
void RunBlockPass(const std::filesystem::path& path, SampleRange range, size_t blockSize, PassMode mode,
                  plenart::BlockSteps& steps) {
    // Only a Rewrite pass opens the file writable.
    plenart::WaveFile file(path.string(),
                           mode == PassMode::Rewrite ? plenart::Access::ReadWrite : plenart::Access::ReadOnly);
    plenart::RunBlockPass(file, range, blockSize, mode, steps);
    file.close();
}

// One call of samples(): the block's file offset, its whole samples and its bytes, which may
// include a trailing partial sample.
struct Block {
    uint64_t offset;  // recovered from the first sample's value
    size_t count;
    size_t bytes;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
    return os << "{" << b.offset << ", " << b.count << ", " << b.bytes << "}";
}

// Sample i of the data holds i, so a block's first sample tells its offset.
// It negates what it is given, and notes the order in which the steps run.
class Recorder : public plenart::BlockSteps {
public:
    explicit Recorder(uint64_t begin) : begin_(begin) {}
    void samples(unsigned char* p, size_t count, size_t bytes) override {
        auto* s = reinterpret_cast<int16_t*>(p);
        // The first sample is read as unsigned, so a value v gives offset begin_ + 2v: a value of
        // 1025 gives 44 + 2050 = 2094. A block with no whole samples records offset 0, as the
        // OddLastByte and OneByte cases expect.
        blocks.push_back({count ? begin_ + 2u * static_cast<uint16_t>(s[0]) : 0, count, bytes});
        // Negating makes the write-back visible in the file, and only whole samples change.
        for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>(-s[i]);
        order += 's';
    }
    void afterWrite(size_t bytes) override {
        order += 'w';
        afterBytes.push_back(bytes);
    }
    void display(size_t bytes) override {
        order += 'd';
        displayBytes.push_back(bytes);
    }
    std::vector<Block> blocks;
    std::vector<size_t> afterBytes, displayBytes;
    std::string order;

private:
    uint64_t begin_;
};

std::vector<int16_t> Counting(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i);
    return s;
}

struct PassCase {
    const char* name;
    size_t dataBytes;  // declared and present
    size_t blockSize;
    std::vector<Block> blocks;  // offsets from the file's start
};

// The expected blocks show 1025 samples (2050 bytes) per compressor block and 4099 (8198 bytes)
// per normaliser block. Normaliser20000 splits into 8198 + 8198 + 3604, at offsets 44, 8242 and
// 16440. Normaliser16396 ends on a block boundary and gets no empty third block. OddFive folds its
// odd byte into its only block, while OddLastByte (2 × 2050 + 1) gets the lone byte as a block
// with no samples.
const PassCase kPassCases[] = {
    {"Compressor5000", 5000, plenart::kCompressorBlock,
     {{44, 1025, 2050}, {2094, 1025, 2050}, {4144, 450, 900}}},
    {"Compressor2050", 2050, plenart::kCompressorBlock, {{44, 1025, 2050}}},
    {"Normaliser5000", 5000, plenart::kNormalizerBlock, {{44, 2500, 5000}}},
    {"Normaliser20000", 20000, plenart::kNormalizerBlock,
     {{44, 4099, 8198}, {8242, 4099, 8198}, {16440, 1802, 3604}}},
    {"Normaliser16396", 16396, plenart::kNormalizerBlock, {{44, 4099, 8198}, {8242, 4099, 8198}}},
    {"OddFive", 5, plenart::kCompressorBlock, {{44, 2, 5}}},
    {"OddLastByte", 4101, plenart::kCompressorBlock,
     {{44, 1025, 2050}, {2094, 1025, 2050}, {0, 0, 1}}},
    {"OneByte", 1, plenart::kCompressorBlock, {{0, 0, 1}}},
    {"Nothing", 0, plenart::kNormalizerBlock, {}},
};

class BlockPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(BlockPass, BlocksStepsAndWriteBack) {
    const PassCase& c = GetParam();
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    Bytes data = fixture::SampleBytes(Counting(c.dataBytes / 2));
    // An odd byte after the whole samples, which must go back unchanged.
    if (c.dataBytes % 2) data.push_back(0xA5);
    // The LIST chunk lies outside the range and must keep its bytes.
    const Bytes before = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", data),
                                        fixture::Chunk("LIST", Bytes(6, 'x'))});
    fixture::WriteFile(path, before);
    const SampleRange range{44, 44 + c.dataBytes};

    Recorder inspect(44);
    // Inspect runs first, on the untouched file, so both passes see the same counting samples.
    RunBlockPass(path, range, c.blockSize, PassMode::Inspect, inspect);
    EXPECT_EQ(inspect.blocks, c.blocks);
    EXPECT_EQ(fixture::ReadFile(path), before) << "inspecting wrote to the file";

    Recorder rewrite(44);
    RunBlockPass(path, range, c.blockSize, PassMode::Rewrite, rewrite);
    EXPECT_EQ(rewrite.blocks, c.blocks);
    std::string expectedOrder;
    std::vector<size_t> bytes;
    for (const Block& b : c.blocks) {
        // Each block runs samples, then afterWrite, then display, and both later steps get the
        // block's full byte count, odd byte included.
        expectedOrder += "swd";
        bytes.push_back(b.bytes);
    }
    EXPECT_EQ(rewrite.order, expectedOrder);
    EXPECT_EQ(rewrite.afterBytes, bytes);
    EXPECT_EQ(rewrite.displayBytes, bytes);

    // Every whole sample negated in place; every other byte as it was.
    Bytes expected = before;
    // Only dataBytes / 2 whole samples are expected negated; the odd byte and the LIST chunk keep
    // their earlier values.
    const size_t whole = c.dataBytes / 2;
    auto negated = Counting(whole);
    for (auto& s : negated) s = static_cast<int16_t>(-s);
    Bytes neg = fixture::SampleBytes(negated);
    std::copy(neg.begin(), neg.end(), expected.begin() + 44);
    EXPECT_EQ(fixture::ReadFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockPass, ::testing::ValuesIn(kPassCases), coretest::ByName());

TEST(BlockPass, FileEndingEarlyEndsThePassAndKeepsItsLength) {
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    // Declares 5000 bytes, holds 3001.
    Bytes data = fixture::SampleBytes(Counting(1500));
    data.push_back(0x5A);
    Bytes bytes = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", data, 5000)});
    bytes.pop_back();  // no pad byte: the file ends on the odd byte
    fixture::WriteFile(path, bytes);
    Recorder rec(44);
    RunBlockPass(path, SampleRange{44, 5044}, plenart::kCompressorBlock, PassMode::Rewrite,
                 rec);
    // The pass stops at the end of the file: 2050 bytes, then the 951 that are left, which are 475
    // samples and the lone byte.
    const std::vector<Block> expected = {{44, 1025, 2050}, {2094, 475, 951}};
    EXPECT_EQ(rec.blocks, expected);
    Bytes after = fixture::ReadFile(path);
    // The file neither grows to the declared size nor shrinks.
    EXPECT_EQ(after.size(), bytes.size());
    // The partial sample at the end goes back untouched.
    EXPECT_EQ(after.back(), 0x5A);
}

// The compressor's gain grows by 6 % once for every block, short last one included.
TEST(BlockPass, CompressorGainGrowsOncePerBlock) {
    class Gains : public plenart::BlockSteps {
    public:
        // The gain is read after each block's samples and before afterWrite calls finishBlock.
        void samples(unsigned char* p, size_t count, size_t) override {
            comp.processBytes(p, count);
            gains.push_back(comp.gain());
        }
        void afterWrite(size_t) override { comp.finishBlock(); }
        plenart::Compressor comp;
        std::vector<double> gains;
    } steps;
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    // 2500 silent samples, 5000 bytes: three blocks of 2050, 2050 and 900 bytes.
    fixture::WriteFile(path, fixture::Wav(std::vector<int16_t>(2500, 0)));
    RunBlockPass(path, SampleRange{44, 5044}, plenart::kCompressorBlock, PassMode::Rewrite,
                 steps);
    double g = 100.0;
    std::vector<double> expected;
    // Starting from 100, the list is 106, 112.36 and about 119.10, each product rounded to double,
    // because EXPECT_EQ compares bit for bit.
    for (int i = 0; i < 3; ++i) expected.push_back(g = static_cast<double>(g * 1.06L));
    EXPECT_EQ(steps.gains, expected);
    // Three finishBlock calls, including one for the short last block.
    EXPECT_EQ(steps.comp.blockCount(), 3);
}

TEST(BlockPass, MissingFileIsAnErrorNamingIt) {
    fixture::TempDir dir;
    Recorder rec(44);
    try {
        RunBlockPass(dir / "gone.wav", SampleRange{44, 100}, plenart::kNormalizerBlock,
                     PassMode::Inspect, rec);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The error text must name the missing file.
        EXPECT_NE(std::string(e.what()).find("gone.wav"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rec.blocks.empty());
}

}  // namespace

namespace {

// Samples of three bytes: every block but the last holds whole samples only,
// and the part of a sample at the end goes back unchanged.
TEST(BlockPass, BlocksOfWholeSamplesOfAnyWidth) {
    class Sizes : public plenart::BlockSteps {
    public:
        void samples(unsigned char* p, size_t count, size_t bytes) override {
            blocks.emplace_back(count, bytes);
            // Only the 3 × count bytes of whole samples are inverted; the trailing partial sample
            // is left as it is.
            for (size_t i = 0; i < 3 * count; ++i) p[i] = static_cast<unsigned char>(~p[i]);
        }
        std::vector<std::pair<size_t, size_t>> blocks;
    };
    fixture::TempDir dir;
    const auto path = dir / "a.wav";
    Bytes data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    const Bytes before = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", data)});
    fixture::WriteFile(path, before);
    SampleRange range{44, 44 + data.size()};
    // The sample width comes from the range alone here.
    range.sampleBytes = 3;
    using Blocks = std::vector<std::pair<size_t, size_t>>;
    // A normaliser block holds 2732 whole three-byte samples (8196 bytes), leaving 1804 = 601 × 3
    // + 1. CompressorBlock(3) gives three blocks of 1025 samples (3075 bytes), then 775 = 258 × 3
    // + 1.
    for (const auto& [block, want] :
         {std::pair{plenart::kNormalizerBlock, Blocks{{2732, 8196}, {601, 1804}}},
          std::pair{plenart::CompressorBlock(3), Blocks{{1025, 3075}, {1025, 3075}, {1025, 3075}, {258, 775}}}}) {
        Sizes inspect;
        RunBlockPass(path, range, block, PassMode::Inspect, inspect);
        EXPECT_EQ(inspect.blocks, want);
        Sizes rewrite;
        RunBlockPass(path, range, block, PassMode::Rewrite, rewrite);
        EXPECT_EQ(rewrite.blocks, want);
        Bytes after = fixture::ReadFile(path);
        // 10000 bytes hold 3333 whole samples, which is 9999 bytes, all inverted; the last byte is
        // a partial sample and keeps its value.
        for (size_t i = 0; i < 9999; ++i) EXPECT_EQ(after[44 + i], static_cast<unsigned char>(~data[i])) << i;
        EXPECT_EQ(after[44 + 9999], data[9999]);
        // Restores the original bytes, which the rewrite pass inverted, before the next block size
        // is tried.
        fixture::WriteFile(path, before);
    }
}

}  // namespace
