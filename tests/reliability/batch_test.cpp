// A batch goes on after a file fails, and a file that changes under the
// program between its information read and its passes does no harm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "commands/file_commands.h"
#include "fault_injection.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using faults::Call;
using faults::Fault;
using fixture::Bytes;
using plenart::Command;
using Kind = plenart::FileOutcome::Kind;

plenart::FileOutcome Process(const std::string& path, Command c) {
    plenart::Listener quiet;
    return plenart::ProcessFile(path, c, 0.1, quiet);
}

// The file as the command leaves it when nothing goes wrong.
Bytes CleanResult(const Bytes& original, Command c, std::string* row = nullptr) {
    fixture::TempDir dir;
    auto path = (dir / "clean.wav").string();
    fixture::WriteFile(path, original);
    auto o = Process(path, c);
    if (row) *row = plenart::English(o.row);
    return fixture::ReadFile(path);
}

// The replaced originals' descriptors are closed beside the run, all of
// them by the batch's end, and the files are as one at a time leaves them.
TEST(Batch, ClosesEveryReplacedOriginalByItsEnd) {
    const auto song = reliability::MakeSong();
    const Bytes clean = CleanResult(song.bytes, Command::Compress);
    fixture::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
        // on "s" + a temporary string.
        std::string name = std::to_string(i);
        name += ".wav";
        paths.push_back((dir / name).string());
        fixture::WriteFile(paths.back(), song.bytes);
    }
    const int before = faults::OpenDescriptors();
    {
        plenart::Batch batch;
        plenart::ProcessOptions options;
        options.batch = &batch;
        plenart::Listener quiet;
        for (const auto& p : paths) EXPECT_TRUE(plenart::ProcessFile(p, Command::Compress, 0.1, quiet, options).ok());
    }
    EXPECT_EQ(faults::OpenDescriptors(), before);
    for (const auto& p : paths) EXPECT_EQ(fixture::ReadFile(p), clean) << p;
}

TEST(Batch, ProcessFileGoesOnWithTheNextFileAfterAnIoError) {
    const auto song = reliability::MakeSong();
    for (Command c : {Command::Normalize, Command::Compress}) {
        SCOPED_TRACE(c == Command::Normalize ? "normalize" : "compress");
        std::string cleanRow;
        const Bytes clean = CleanResult(song.bytes, c, &cleanRow);
        fixture::TempDir dir;
        const std::vector<std::string> paths = {(dir / "a.wav").string(), (dir / "b.wav").string(),
                                                (dir / "c.wav").string()};
        for (const auto& p : paths) fixture::WriteFile(p, song.bytes);

        faults::Injector injector;
        const int before = faults::OpenDescriptors();
        std::vector<plenart::FileOutcome> outcomes;
        outcomes.push_back(Process(paths[0], c));
        injector.reset();
        injector.failNth(Call::Pwrite, 1, Fault::Enospc);
        outcomes.push_back(Process(paths[1], c));
        outcomes.push_back(Process(paths[2], c));
        EXPECT_EQ(faults::OpenDescriptors(), before);

        EXPECT_EQ(plenart::English(outcomes[0].row), cleanRow);
        EXPECT_TRUE(outcomes[0].ok());
        EXPECT_EQ(outcomes[1].kind, Kind::Failed);
        EXPECT_EQ(plenart::English(outcomes[1].row), "Error: Cannot write b.wav: No space left on device");
        EXPECT_FALSE(outcomes[1].ok());
        EXPECT_EQ(plenart::English(outcomes[2].row), cleanRow);
        EXPECT_TRUE(outcomes[2].ok());
        EXPECT_EQ(fixture::ReadFile(paths[0]), clean);
        EXPECT_EQ(fixture::ReadFile(paths[1]), song.bytes);
        EXPECT_EQ(fixture::ReadFile(paths[2]), clean);
    }
}

// A real write failure through the built program: a file size limit makes
// every write at or past it fail with EFBIG, as a full disk would. The big
// file has a second name, so it is rewritten in place.
TEST(Batch, CliGoesOnAfterAFailedWriteAndExitsOne) {
    const auto song = reliability::MakeSong();
    Bytes small = fixture::Wav({1000, -2000, 3000});
    std::string smallRow;
    const Bytes smallClean = CleanResult(small, Command::Normalize, &smallRow);
    const Bytes songClean = CleanResult(song.bytes, Command::Normalize);
    const size_t limit = song.begin + 2 * 8198;  // the third block's start
    ASSERT_LT(small.size(), limit);

    fixture::TempDir dir;
    const std::string a = (dir / "first.wav").string(), b = (dir / "big song.wav").string(),
                      c = (dir / "last.wav").string();
    fixture::WriteFile(a, small);
    fixture::WriteFile(b, song.bytes);
    fixture::WriteFile(c, small);
    ASSERT_EQ(link(b.c_str(), (dir / "second name.wav").c_str()), 0);
    cli::Options opt;
    opt.fileSizeLimit = limit;
    auto r = cli::Run({"normalize", a, b, c}, opt);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, a + "\t" + smallRow + "\n" + b + "\tError: Cannot write big song.wav: " +
                         std::strerror(EFBIG) + "\n" + c + "\t" + smallRow + "\n");
    EXPECT_EQ(fixture::ReadFile(a), smallClean);
    EXPECT_EQ(fixture::ReadFile(c), smallClean);
    Bytes expected = song.bytes;
    for (size_t i = song.begin; i < limit; ++i) expected[i] = songClean[i];
    EXPECT_EQ(fixture::ReadFile(b), expected) << "the first two blocks rewritten, the rest untouched";
}

// The file is cut short just before one of the passes of a rewrite in place
// reads its first block.
struct Shrink {
    const char* name;
    Command command;
    int beforeOpen;  // 3: the first pass, 4: the normaliser's scaling pass
    long keep;       // bytes kept, counted from the sample start (negative: before it)
};

void PrintTo(const Shrink& s, std::ostream* os) { *os << s.name; }

class ShrinkingFile : public ::testing::TestWithParam<Shrink> {};

TEST_P(ShrinkingFile, NeverGrowsNorTouchesWhatIsLeftOutsideTheSamples) {
    const Shrink s = GetParam();
    const auto song = reliability::MakeSong();
    const size_t length = static_cast<size_t>(static_cast<long>(song.begin) + s.keep);
    Bytes cut(song.bytes.begin(), song.bytes.begin() + static_cast<long>(length));

    // What the command would make of the file had it been that short all along,
    // and what it makes of the whole file.
    std::string shortRow, fullRow;
    const Bytes shortClean = CleanResult(cut, s.command, &shortRow);
    const Bytes fullClean = CleanResult(song.bytes, s.command, &fullRow);

    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    plenart::ProcessOptions inPlace;
    inPlace.inPlace = true;
    plenart::Listener quiet;
    faults::Injector injector;
    // Where no lease can be had: with one, the cut (an open for writing)
    // would end the file's turn as soon as it is seen, leaving it as cut.
    injector.failNth(Call::Fcntl, 1, faults::Fault::Eacces);
    plenart::ProcessFile(path, s.command, 0.1, quiet, inPlace);
    std::vector<int> passStarts;
    for (const auto& r : injector.trace())
        if (r.call == Call::Pread && r.offset == song.begin) passStarts.push_back(r.ordinal);
    ASSERT_GE(passStarts.size(), static_cast<size_t>(s.beforeOpen - 2));
    fixture::WriteFile(path, song.bytes);
    injector.reset();
    injector.failNth(Call::Fcntl, 1, faults::Fault::Eacces);
    injector.beforeNth(Call::Pread, passStarts[static_cast<size_t>(s.beforeOpen - 3)], [&] {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
    });
    const int before = faults::OpenDescriptors();
    std::feclearexcept(FE_ALL_EXCEPT);
    auto o = plenart::ProcessFile(path, s.command, 0.1, quiet, inPlace);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW))
        << "a floating-point fault: an invalid operation, a division by zero or an overflow";
    EXPECT_EQ(faults::OpenDescriptors(), before);
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), length) << plenart::English(o.row);
    if (s.beforeOpen == 4) {
        // The peak came from the whole file; the scaling reached what is left.
        // An odd last byte belongs to no sample and stays as it was.
        EXPECT_EQ(plenart::English(o.row), fullRow);
        Bytes expected(fullClean.begin(), fullClean.begin() + static_cast<long>(length));
        if (s.keep % 2) expected.back() = cut.back();
        EXPECT_EQ(after, expected);
    } else if (s.keep < 2) {
        // No whole sample is left: nothing to do, nothing written.
        EXPECT_EQ(plenart::English(o.row), "No audio data");
        EXPECT_EQ(o.kind, plenart::FileOutcome::Kind::NoAudio);
        EXPECT_EQ(after, cut);
    } else {
        EXPECT_EQ(plenart::English(o.row), shortRow);
        EXPECT_EQ(after, shortClean);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkingFile,
    ::testing::Values(Shrink{"NormalizeBeforePeakPassMidBlock", Command::Normalize, 3, 8198 + 4001},
                      Shrink{"NormalizeBeforeScalingPassMidBlock", Command::Normalize, 4, 8198 + 4001},
                      Shrink{"NormalizeBeforeScalingPassOneByte", Command::Normalize, 4, 1},
                      Shrink{"CompressBeforePassMidBlock", Command::Compress, 3, 2050 * 3 + 777},
                      Shrink{"NormalizeBeforePeakPassToSampleStart", Command::Normalize, 3, 0},
                      Shrink{"CompressBeforePassToSampleStart", Command::Compress, 3, 0},
                      Shrink{"CompressBeforePassOneByte", Command::Compress, 3, 1},
                      Shrink{"CompressBeforePassIntoHeader", Command::Compress, 3, -30}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
