// Hostile inputs through the built plenart-cli: each gives its row and exit
// status, never hangs, and no byte of any file changes unless the file is a
// valid 16-bit PCM wave file, and then only its samples.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;

// Every valid file below carries these samples (or starts its first data
// chunk with them), so it must come out exactly like the canonical file.
const std::vector<int16_t> kSamples = {1000, -2000, 3000, -31, 7, 12000, -12001, 5};

// What building one row yields: the path handed to the command and, for a valid file, the byte
// offset of kSamples, where the reference output is expected.
struct Made {
    std::string path;
    std::optional<size_t> samplesAt;  // where kSamples lie in a valid file
};

// One table row; row is the expected text after the tab, and exitCode the command's expected exit
// status.
struct Hostile {
    std::string name;
    std::function<Made(const fs::path& dir)> make;
    std::string row;  // empty: processed like the canonical file
    int exitCode;
};

// Lets gtest print a row by its name instead of its function.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// A fmt chunk with the given bits and channels and fixture::Format defaults for the rest.
Bytes Fmt(uint16_t bits = 16, uint16_t channels = 1) {
    fixture::Format f;
    f.bits = bits;
    f.channels = channels;
    return fixture::FmtChunk(f);
}

Bytes Data() { return fixture::Chunk("data", fixture::SampleBytes(kSamples)); }

// The reference file; the test takes its samples to start at byte 44.
Bytes Canonical() { return fixture::Wav(kSamples); }

// A file of these bytes; samplesAt is given for a valid file.
std::function<Made(const fs::path&)> File(Bytes bytes, std::optional<size_t> samplesAt = {},
                                          std::string name = "file.wav") {
    // Captures bytes and name by value, so the row stays valid after Table returns and can build
    // its file again in each new folder.
    return [=](const fs::path& dir) {
        fixture::WriteFile(dir / name, bytes);
        return Made{(dir / name).string(), samplesAt};
    };
}

// The canonical file cut to n bytes: 44 keeps the whole header but no samples, giving "No audio
// data".
Bytes Prefix(size_t n) {
    Bytes b = Canonical();
    b.resize(n);
    return b;
}

// Stores v little-endian at byte at; in the canonical layout 4 is the RIFF size, 16 the fmt size
// and 40 the data size.
Bytes WithU32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

// Thirty thousand chunks with payloads of 0, 1 or 2 bytes under alternating ids, then the data
// chunk last, so its samples are the file's final 16 bytes.
Bytes ManyTinyChunks() {
    Bytes tiny;
    for (int i = 0; i < 30000; ++i) {
        Bytes c = fixture::Chunk(i % 2 ? "junk" : "pad ", Bytes(static_cast<size_t>(i % 3)));
        tiny.insert(tiny.end(), c.begin(), c.end());
    }
    return fixture::Riff({Fmt(), tiny, Data()});
}

std::vector<Hostile> Table() {
    const Bytes canonical = Canonical();
    // The 12-byte RIFF header plus a 24-byte fmt chunk, so a data chunk right after has its
    // samples at fmtEnd + 8 = 44.
    const size_t fmtEnd = 12 + 24;
    std::vector<Hostile> t = {
        {"Empty", File({}), "Not a wave file", 1},
        {"OneByte", File(Prefix(1)), "Not a wave file", 1},
        {"ElevenBytes", File(Prefix(11)), "Not a wave file", 1},
        {"TwelveBytes", File(Prefix(12)), "Not a wave file", 1},
        {"FortyThreeBytes", File(Prefix(43)), "Not a wave file", 1},
        {"FortyFourBytes", File(Prefix(44)), "No audio data", 0},
        {"RiffSizeAllOnes", File(WithU32(canonical, 4, 0xFFFFFFFF), 44), "", 0},
        {"DataSizeAllOnesBeforeATag",
         File(WithU32(canonical, 40, 0xFFFFFFFF) + fixture::Tag(), 44), "", 0},
        {"ChunkSizeAllOnesBeforeFmt",
         File(fixture::Riff({fixture::Chunk("LIST", Bytes(4, 'x'), 0xFFFFFFFF), Fmt(), Data()})),
         "Not a wave file", 1},
        {"DataSizePastTheEnd", File(WithU32(canonical, 40, 100000), 44), "", 0},
        {"FmtSizePastTheEnd", File(WithU32(canonical, 16, 100000)), "Not a wave file", 1},
        {"ThirtyThousandTinyChunks",
         File(ManyTinyChunks(), ManyTinyChunks().size() - kSamples.size() * 2), "", 0},
        {"FmtAfterData", File(fixture::Riff({Data(), Fmt()}), 20), "", 0},
        {"TwoDataChunks",
         File(fixture::Riff({Fmt(), Data(), fixture::Chunk("data", fixture::SampleBytes({9, -9, 30000}))}),
              fmtEnd + 8),
         "", 0},
        {"ZeroBitsPerSample", File(fixture::Riff({Fmt(0), Data()})), "0 Bits file", 1},
        {"BitsPerSample65535", File(fixture::Riff({Fmt(65535), Data()})), "65535 Bits file", 1},
        {"ZeroChannels", File(fixture::Riff({Fmt(16, 0), Data()}), fmtEnd + 8), "", 0},
        {"Directory",
         [](const fs::path& dir) {
             // A folder with a wave name, expected to be unopenable.
             fs::create_directory(dir / "folder.wav");
             return Made{(dir / "folder.wav").string(), {}};
         },
         "Unable to open file", 1},
        {"DanglingSymlink",
         [](const fs::path& dir) {
             // The link's target is never created.
             fs::create_symlink(dir / "gone.wav", dir / "link.wav");
             return Made{(dir / "link.wav").string(), {}};
         },
         "File doesn,t exist", 1},
        {"Fifo",
         [](const fs::path& dir) {
             // A plain open of a FIFO with no writer blocks, so this row leans on the hang check
             // below.
             if (mkfifo((dir / "pipe.wav").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
             return Made{(dir / "pipe.wav").string(), {}};
         },
         "Unable to open file", 1},
        {"NoWritePermission",
         [canonical](const fs::path& dir) {
             fixture::WriteFile(dir / "locked.wav", canonical);
             // Read-only for owner and group; an in-place rewrite cannot open it for writing.
             fs::permissions(dir / "locked.wav", fs::perms::owner_read | fs::perms::group_read);
             return Made{(dir / "locked.wav").string(), {}};
         },
         "Unable to open file", 1},
        {"PathWithSpacesQuotesAndLetters",
         File(canonical, 44, "my song \"live\" 'take 2' \xC3\x9Cml\xC3\xA4ut \xE6\x97\xA5\xE6\x9C\xAC.wav"), "",
         0},
    };
    return t;
}

class HostileInput : public ::testing::TestWithParam<Hostile> {};

// What the file system holds at a path, without following a last symlink.
std::string Describe(const std::string& path) {
    // lstat, so a symlink is described itself and not through its target.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "symlink to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "directory";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    Bytes b = fixture::ReadFile(path);
    // Masked to the permission bits, so a changed mode shows up as a changed description.
    return "file of " + std::to_string(b.size()) + " bytes, mode " + std::to_string(st.st_mode & 07777);
}

TEST_P(HostileInput, RowExitStatusAndNoByteChangedOutsideTheSamples) {
    const Hostile h = GetParam();
    // Each command gets fresh folders for both the reference and the hostile file, so the first
    // command's rewrite never feeds the second.
    for (const char* command : {"normalize", "compress"}) {
        SCOPED_TRACE(command);
        // The canonical file with the same samples, for the expected outcome.
        fixture::TempDir refDir;
        const std::string ref = (refDir / "ref.wav").string();
        fixture::WriteFile(ref, Canonical());
        // The reference run gives the row and sample bytes any valid row must reproduce.
        const auto refRun = cli::Run({command, ref});
        ASSERT_EQ(refRun.exitCode, 0) << refRun.out;
        // Output is path, a tab, then the row with its newline; skipping path plus one character
        // leaves the row, which is why table rows get "\n" appended below.
        const std::string refRow = refRun.out.substr(ref.size() + 1);
        const Bytes refAfter = fixture::ReadFile(ref);
        const Bytes refSamples(refAfter.begin() + 44, refAfter.end());

        fixture::TempDir dir;
        const Made made = h.make(dir.path());
        // symlink_status, so a link, dangling or not, counts as not regular and its target is
        // never read.
        const bool regular = fs::is_regular_file(fs::symlink_status(made.path));
        const Bytes before = regular ? fixture::ReadFile(made.path) : Bytes{};
        const std::string shape = Describe(made.path);

        const auto r = cli::Run({command, made.path});
        ASSERT_FALSE(r.timedOut()) << "the command hung";
        EXPECT_EQ(r.exitCode, h.exitCode);
        EXPECT_EQ(r.out, made.path + "\t" + (h.row.empty() ? refRow : h.row + "\n"));

        // Catches a path that was removed, replaced or given another mode.
        EXPECT_EQ(Describe(made.path), shape);
        // Non-regular paths are checked only by their description.
        if (!regular) continue;
        const Bytes after = fixture::ReadFile(made.path);
        // Only the bytes at samplesAt may change, and only to the reference samples; for
        // TwoDataChunks that is the 16 bytes at 44, with the second chunk left alone. Any other
        // file must stay byte-identical.
        ASSERT_EQ(after.size(), before.size());
        Bytes expected = before;
        if (made.samplesAt)
            for (size_t i = 0; i < refSamples.size(); ++i) expected[*made.samplesAt + i] = refSamples[i];
        EXPECT_EQ(after, expected);
    }
}

// Each test is named after its row, so row names must be valid gtest names.
INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(Table()),
                         [](const auto& p) { return p.param.name; });

// The information read opens every one of them read-only in one run: it
// reports each, goes on, never hangs and changes nothing.
TEST(HostileInputInfo, ShowsEveryFileWithoutChangingAny) {
    fixture::TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> shapes;
    std::vector<Bytes> contents;
    int n = 0;
    for (const Hostile& h : Table()) {
        // One numbered subfolder per row, since several rows use the same file name.
        fs::path sub = dir / std::to_string(n++);
        fs::create_directory(sub);
        Made made = h.make(sub);
        paths.push_back(made.path);
        shapes.push_back(Describe(made.path));
        contents.push_back(fs::is_regular_file(fs::symlink_status(made.path)) ? fixture::ReadFile(made.path)
                                                                               : Bytes{});
    }
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto r = cli::Run(args);
    ASSERT_FALSE(r.timedOut()) << "info hung";
    // Exit status 1 is expected because several rows fail.
    EXPECT_EQ(r.exitCode, 1);
    for (size_t i = 0; i < paths.size(); ++i) {
        // Every path must appear as its own "File: " line, showing the run reported it and went on
        // to the next.
        EXPECT_NE(r.out.find("File: " + paths[i] + "\n"), std::string::npos) << paths[i];
        EXPECT_EQ(Describe(paths[i]), shapes[i]);
        if (fs::is_regular_file(fs::symlink_status(paths[i]))) {
            EXPECT_EQ(fixture::ReadFile(paths[i]), contents[i]);
        }
    }
}

}  // namespace
