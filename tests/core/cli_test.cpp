// plenart-cli end to end: the built program, its output lines and exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/cli_runner.h"
#include "../support/wav_fixture.h"
#include "core_support.h"
#include "level/normalizer.h"

namespace {

using fixture::Bytes;

// Exit status and both output streams of one run; -1 marks a status that was never filled.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the program with standard error going to a pipe, so that it is no
// terminal, and within the runner's time limit.
Result Cli(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) {
    // The folder becomes the run's working folder, so relative names in args resolve inside a
    // test's temporary folder.
    cli::Options options;
    options.folder = cwd.string();
    const cli::Result run = cli::Run(args, options);
    return {run.exitCode, run.out, run.err};
}

// getline drops each '\n' and a final newline adds no empty entry, so "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A usage error: exit 2, one line naming the problem, then where help is.
void ExpectUsageError(const Result& r, const std::string& mentions) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(lines[0].rfind("plenart-cli: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(mentions), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Try 'plenart-cli --help'");
}

// Six 16-bit samples with peak magnitude 1000, about -30.3 dBFS (20·log10(1000/32768)), which rows
// print as "-30 dB".
const std::vector<int16_t> kExample = {0, 1000, -1000, 333, 1, 0};

// The encoding, and the valid bits where the extensible format gives them.
TEST(Cli, InfoShowsFormatAndValidBits) {
    // Format tag 3 with 32 bits is float; tag 0xFFFE with the 40-byte fmt chunk is the extensible
    // form, here 24-bit containers that declare 20 valid bits.
    fixture::TempDir dir;
    fixture::Format flt;
    flt.audioFormat = 3;
    flt.bits = 32;
    fixture::Format valid20;
    valid20.audioFormat = 0xFFFE;
    valid20.fmtSize = 40;
    valid20.bits = 24;
    valid20.validBits = 20;
    fixture::WriteFile(dir / "f.wav", fixture::Wav(std::vector<int16_t>(64, 0), flt));
    fixture::WriteFile(dir / "v.wav", fixture::Wav(std::vector<int16_t>(96, 0), valid20));
    Result f = Cli({"info", (dir / "f.wav").string()});
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.out.find("\nResolution: 32 Bits\n"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("\nFormat: float\n"), std::string::npos) << f.out;
    // The float file has no valid-bits field, so the line must not appear at all.
    EXPECT_EQ(f.out.find("Valid bits"), std::string::npos) << f.out;
    Result v = Cli({"info", (dir / "v.wav").string()});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("\nFormat: PCM\nValid bits: 20\n"), std::string::npos) << v.out;
    EXPECT_EQ(v.out.find("Status"), std::string::npos) << v.out;
}

TEST(Cli, HelpAndVersion) {
    Result help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"usage:", "info", "normalize [--level DB]", "compress", "--version", "--dry-run",
                             "--no-sync", "--trash-originals"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    Result version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is one line: the program name, a space, the version and a newline.
    EXPECT_EQ(version.out, std::string("plenart-cli ") + PLENART_VERSION + "\n");
}

TEST(Cli, InfoLinesWithABlankLineBetweenFiles) {
    fixture::TempDir dir;
    fixture::Format stereo;
    stereo.channels = 2;
    const auto a = dir / "first song.wav";
    const auto b = dir / "second.wav";
    // 1024 16-bit samples make 2048 data bytes, shown as "2 KB"; bytes per second is rate ×
    // channels × bytes per sample, 44100 × 2 × 2 = 176400 here and 22050 × 1 × 1 = 22050 for the
    // 8-bit mono file.
    const Bytes aBytes = fixture::Wav(std::vector<int16_t>(1024, 3), stereo);
    fixture::WriteFile(a, aBytes);
    fixture::Format mono8;
    mono8.bits = 8;
    mono8.sampleRate = 22050;
    fixture::WriteFile(b, fixture::Wav(std::vector<int16_t>(3000, 3), mono8));
    ASSERT_EQ(chmod(a.c_str(), 0444), 0);  // shown read-only

    Result r = Cli({"info", a.string(), b.string()});
    const std::string expected = "File: " + a.string() +
                                 "\n"
                                 "SampleRate: 44100 Hz\n"
                                 "Resolution: 16 Bits\n"
                                 "Wave Mode: STEREO\n"
                                 "Bytes per second: 176400\n"
                                 "Audio DataBytes: 2 KB\n"
                                 "Format: PCM\n"
                                 "\n"
                                 "File: " +
                                 b.string() +
                                 "\n"
                                 "SampleRate: 22050 Hz\n"
                                 "Resolution: 8 Bits\n"
                                 "Wave Mode: MONO\n"
                                 "Bytes per second: 22050\n"
                                 "Audio DataBytes: 5 KB\n"
                                 "Format: PCM\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(fixture::ReadFile(a), aBytes);

    Result one = Cli({"info", a.string()});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    // A single file gives its seven lines with no trailing blank line; the blank line comes only
    // between files.
    EXPECT_EQ(Lines(one.out).size(), 7u);
}

TEST(Cli, InfoGoesOnAfterAMissingFile) {
    fixture::TempDir dir;
    const auto good = dir / "good.wav";
    fixture::WriteFile(good, fixture::Wav(kExample));
    Result r = Cli({"info", (dir / "gone.wav").string(), good.string()});
    // A missing file makes the exit status 1, yet the file after it is still reported after the
    // blank line.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "File: " + (dir / "gone.wav").string());
    EXPECT_NE(r.out.find("File doesn,t exist"), std::string::npos);
    EXPECT_NE(r.out.find("\n\nFile: " + good.string() + "\nSampleRate: 44100 Hz\n"), std::string::npos);
}

TEST(Cli, NormalizeWithoutLevelAdjustsToZeroDb) {
    fixture::TempDir dir;
    const auto path = dir / "loud one.wav";
    fixture::WriteFile(path, fixture::Wav({32767, -32767, 0}));
    Result r = Cli({"normalize", path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path.string() + "\t0 dB\n");
    EXPECT_EQ(r.err, "");
    // The row gives the peak before the change, 32767 being about 0 dBFS; the default level 0.1
    // puts the new peak at 31989, about -0.21 dBFS.
    EXPECT_EQ(coretest::ReadWithSndfile(path.string()).samples, (std::vector<int16_t>{31989, -31989, 0}));
}

TEST(Cli, NormalizeToALevel) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";
    // Three spellings of the same level must give the same row and the same samples.
    for (const std::vector<std::string>& level :
         {std::vector<std::string>{"--level", "-6"}, std::vector<std::string>{"--level=-6"},
          std::vector<std::string>{"--level", "-6.0"}}) {
        // The file is written anew on each pass because normalize rewrites it in place.
        fixture::WriteFile(path, fixture::Wav(kExample));
        std::vector<std::string> args = {"normalize"};
        args.insert(args.end(), level.begin(), level.end());
        args.push_back(path.string());
        Result r = Cli(args);
        EXPECT_EQ(r.status, 0) << level.back();
        EXPECT_EQ(r.out, path.string() + "\t-30 dB\n");
        // At --level -6 the peak goes to about -6.31 dBFS, a gain near 15.85: 1000 becomes 15849,
        // 333 becomes 5278 and 1 becomes 16.
        EXPECT_EQ(coretest::ReadWithSndfile(path.string()).samples,
                  (std::vector<int16_t>{0, 15849, -15849, 5278, 16, 0}));
    }
}

TEST(Cli, LevelBoundsAreAccepted) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";

    fixture::WriteFile(path, fixture::Wav(kExample));
    Result low = Cli({"normalize", "--level", "-90", path.string()});
    EXPECT_EQ(low.status, 0);
    EXPECT_EQ(low.out, path.string() + "\t-30 dB\n");
    // At -90 the gain is so small that 1000 becomes 1 and 333 rounds to 0.
    EXPECT_EQ(coretest::ReadWithSndfile(path.string()).samples,
              (std::vector<int16_t>{0, 1, -1, 0, 0, 0}));

    fixture::WriteFile(path, fixture::Wav(kExample));
    Result high = Cli({"normalize", "--level", "0.3", path.string()});
    EXPECT_EQ(high.status, 0);
    std::vector<int16_t> s = coretest::ReadWithSndfile(path.string()).samples;
    ASSERT_EQ(s.size(), kExample.size());
    EXPECT_NEAR(s[1], 32734, 1);  // 10^4.515, just under full scale
    // Scaling is symmetric: -1000 lands on the negation of what 1000 became.
    EXPECT_EQ(s[2], -s[1]);
}

class CliBadLevel : public ::testing::TestWithParam<const char*> {};

// A refused level must leave the file byte for byte as it was.
TEST_P(CliBadLevel, IsAUsageErrorAndTouchesNothing) {
    fixture::TempDir dir;
    const auto path = dir / "song.wav";
    const Bytes bytes = fixture::Wav(kExample);
    fixture::WriteFile(path, bytes);
    ExpectUsageError(Cli({"normalize", "--level", GetParam(), path.string()}), "--level");
    EXPECT_EQ(fixture::ReadFile(path), bytes);
}

// Each value is outside -90 to 0.3 or is not a number at all.
INSTANTIATE_TEST_SUITE_P(Values, CliBadLevel,
                         ::testing::Values("0.4", "-90.1", "1", "-100", "abc", "", "-6dB", "nan",
                                           "inf", "1e3", "0x10"));

TEST(Cli, LevelWithoutValue) {
    ExpectUsageError(Cli({"normalize", "--level"}), "--level");
}

// An album: every file takes the one gain that moves the highest peak among
// them onto the level, read back by an independent reader; a file that
// cannot join is named by its own row and the others go on; one undo takes
// the whole album back.
TEST(Cli, AlbumTakesOneGainForEveryFile) {
    fixture::TempDir dir;
    // Both variables point into the temporary folder, so whatever the run keeps for undo or Trash
    // lands there and not under the user's home.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    const std::vector<int16_t> loud = {0, 16000, -8000, 7}, quiet = {0, 4000, -1000, 3};
    const auto a = dir / "a.wav", b = dir / "b.wav", bad = dir / "bad.wav";
    fixture::WriteFile(a, fixture::Wav(loud));
    fixture::WriteFile(b, fixture::Wav(quiet));
    // Sixty bytes of 'x' are no wave file, so this file is refused while the other two go on.
    fixture::WriteFile(bad, fixture::Bytes(60, 'x'));
    const fixture::Bytes beforeA = fixture::ReadFile(a), beforeB = fixture::ReadFile(b);
    Result r = Cli({"normalize", "--album", "--trash-originals", "--json", "--level", "-6", a.string(), bad.string(),
                    b.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const auto ja = nlohmann::json::parse(lines[0]), jbad = nlohmann::json::parse(lines[1]),
               jb = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(jbad["outcome"], "refused");
    ASSERT_TRUE(ja.contains("applied_gain_db") && jb.contains("applied_gain_db")) << r.out;
    EXPECT_EQ(ja["applied_gain_db"].get<double>(), jb["applied_gain_db"].get<double>());
    // Each file's own peak in its row, as without --album.
    EXPECT_EQ(ja["row"], "-6 dB");
    // 4000 is about -18.3 dBFS and 16000 about -6.2 dBFS, so each row gives its own file's peak.
    EXPECT_EQ(jb["row"], "-18 dB");
    // The shared gain comes from the album's highest peak, 16000, and is applied with the same
    // ScaleSample, so an exact match is required.
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(-6), 16000);
    for (const auto& [path, samples] : {std::pair{a, loud}, std::pair{b, quiet}}) {
        std::vector<int16_t> want;
        for (const int16_t v : samples) want.push_back(plenart::ScaleSample(v, gain));
        EXPECT_EQ(coretest::ReadWithSndfile(path.string()).samples, want) << path;
    }
    // Without --album the quiet file would have been lifted much further.
    EXPECT_LT(coretest::ReadWithSndfile(b.string()).samples[1], 10000);

    // One undo must restore both changed files; the refused file was never touched.
    Result undo = Cli({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(fixture::ReadFile(a), beforeA);
    EXPECT_EQ(fixture::ReadFile(b), beforeB);
    // Unset again so later tests see the environment as it was.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_STATE_HOME");
}

// --output-dir writes each result as a new file of the same name, byte for
// byte what the same run in place leaves, and only reads the originals: no
// Trash, no record, no temporary left in the folder.
TEST(Cli, OutputDirHoldsWhatInPlaceWouldLeave) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"peak", {"normalize", "--level", "-6"}},
        {"peak at its level already", {"normalize", "--level", "-18"}},
        {"album", {"normalize", "--album", "--level", "-3"}},
        {"loudness", {"normalize", "--loudness", "-20"}},
        {"compress", {"compress"}},
    };
    // 48000 samples of a sine of amplitude 16000 stepping 0.05 radians per sample; the quiet file
    // is the same at a quarter.
    std::vector<int16_t> loud(48000), quiet(48000);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = static_cast<int16_t>(std::lround(16000 * std::sin(0.05 * static_cast<double>(i))));
        quiet[i] = static_cast<int16_t>(loud[i] / 4);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        std::filesystem::create_directories(dir / "in");
        std::filesystem::create_directories(dir / "place");
        const fixture::Bytes a = fixture::Wav(loud), b = fixture::Wav(quiet);
        // The same two files go into "in" for the --output-dir run and into "place" for the run in
        // place.
        for (const char* folder : {"in", "place"}) {
            fixture::WriteFile(dir / folder / "a.wav", a);
            fixture::WriteFile(dir / folder / "b.wav", b);
        }
        std::vector<std::string> inPlace = c.command, elsewhere = c.command;
        inPlace.insert(inPlace.end(), {(dir / "place" / "a.wav").string(), (dir / "place" / "b.wav").string()});
        elsewhere.insert(elsewhere.end(), {"--output-dir", (dir / "out").string(), (dir / "in" / "a.wav").string(),
                                           (dir / "in" / "b.wav").string()});
        const Result placed = Cli(inPlace);
        const Result written = Cli(elsewhere);
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(placed.status, 0) << placed.err;
        for (const char* name : {"a.wav", "b.wav"}) {
            // Each result written elsewhere must equal, byte for byte, what the in-place run left.
            EXPECT_EQ(fixture::ReadFile(dir / "out" / name), fixture::ReadFile(dir / "place" / name)) << name;
        }
        EXPECT_EQ(fixture::ReadFile(dir / "in" / "a.wav"), a);
        EXPECT_EQ(fixture::ReadFile(dir / "in" / "b.wav"), b);
        // Exactly two entries in the output folder: no temporary is left beside the results.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 2);
        // Neither run created the data folder.
        EXPECT_FALSE(std::filesystem::exists(dir / "data"));
        // After both runs undo has nothing to list.
        EXPECT_EQ(Cli({"undo", "--list"}).out, "");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }
}

// A file of a result's name in the output folder stays as it is and the
// file fails, unless --overwrite; never is the original itself replaced,
// and a dry run makes nothing, not even the folder.
TEST(Cli, OutputDirReplacesNothingUnlessAsked) {
    fixture::TempDir dir;
    const auto a = dir / "a.wav", out = dir / "out";
    fixture::WriteFile(a, fixture::Wav(kExample));
    const fixture::Bytes original = fixture::ReadFile(a);

    // A dry run with --output-dir exits 0 and creates not even the output folder.
    Result dry = Cli({"normalize", "--dry-run", "--output-dir", out.string(), a.string()});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(std::filesystem::exists(out));

    std::filesystem::create_directories(out);
    fixture::WriteFile(out / "a.wav", fixture::Bytes(7, 'z'));
    Result refused = Cli({"normalize", "--output-dir", out.string(), a.string()});
    EXPECT_EQ(refused.status, 1);
    // A file already named a.wav in the output folder makes this file fail with the exact row, and
    // that file keeps its seven bytes.
    EXPECT_EQ(refused.out, a.string() + "\tError: Cannot create " + (out / "a.wav").string() + ": File exists\n");
    EXPECT_EQ(fixture::ReadFile(out / "a.wav"), fixture::Bytes(7, 'z'));

    Result replaced = Cli({"normalize", "--output-dir", out.string(), "--overwrite", a.string()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    std::filesystem::create_directories(dir / "copy");
    fixture::WriteFile(dir / "copy" / "a.wav", original);
    // A copy normalised in place is the reference for what --overwrite must have written.
    EXPECT_EQ(Cli({"normalize", (dir / "copy" / "a.wav").string()}).status, 0);
    EXPECT_EQ(fixture::ReadFile(out / "a.wav"), fixture::ReadFile(dir / "copy" / "a.wav"));
    std::filesystem::remove_all(dir / "copy");

    // With the output folder being the original's own folder the run fails even with --overwrite,
    // and the original stays as it was.
    Result itself = Cli({"normalize", "--output-dir", dir.path().string(), "--overwrite", a.string()});
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(fixture::ReadFile(a), original);
    // Nothing but the file and the output folder: no temporary stays.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    // Only a.wav in the output folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

TEST(Cli, UsageErrors) {
    // --overwrite alone, --trash-originals with --output-dir and --album with compress are each
    // refused as usage errors.
    ExpectUsageError(Cli({"normalize", "--overwrite", "a.wav"}), "--overwrite");
    ExpectUsageError(Cli({"normalize", "--output-dir", "o", "--trash-originals", "a.wav"}), "--trash-originals");
    ExpectUsageError(Cli({"compress", "--album", "a.wav"}), "--album");
    ExpectUsageError(Cli({}), "command");
    ExpectUsageError(Cli({"louder", "a.wav"}), "louder");
    ExpectUsageError(Cli({"compress"}), "file");
    ExpectUsageError(Cli({"compress", "--fast", "a.wav"}), "--fast");
    ExpectUsageError(Cli({"compress", "--level", "-6", "a.wav"}), "--level");
}

TEST(Cli, CompressPrintsTheAverageGain) {
    fixture::TempDir dir;
    const auto path = dir / "tune.wav";
    std::vector<int16_t> s(5000);
    // A fixed pattern, (i·37) mod 4001 less 2000, spanning -2000 to 2000, so the expected result
    // is reproducible.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 4001) - 2000;
    fixture::WriteFile(path, fixture::Wav(s));
    std::vector<int16_t> expected = s;
    // NaiveCompress changes the copy in place and returns the figure the row must print in dB.
    const int result = coretest::NaiveCompress(expected);
    Result r = Cli({"compress", path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path.string() + "\t" + std::to_string(result) + " dB\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(coretest::ReadWithSndfile(path.string()).samples, expected);
}

// One line per file, in order, going on past every kind of trouble.
TEST(Cli, BatchGoesOnAndReportsEveryFile) {
    fixture::TempDir dir;
    const auto good = dir / "a good one.wav";
    const auto missing = dir / "not here.wav";
    const auto eight = dir / "eight.wav";
    const auto silent = dir / "silent.wav";
    const auto empty = dir / "empty.wav";
    const auto locked = dir / "locked.wav";
    const auto folder = dir / "folder.wav";
    const auto text = dir / "notes.wav";
    const auto last = dir / "last one.wav";
    fixture::WriteFile(good, fixture::Wav(kExample));
    fixture::Format f8;
    // Named eight but written with 12 bits, so its row reads "12 Bits file".
    f8.bits = 12;
    const Bytes eightBytes = fixture::Wav(kExample, f8);
    fixture::WriteFile(eight, eightBytes);
    fixture::WriteFile(silent, fixture::Wav(std::vector<int16_t>(100, 0)));
    fixture::WriteFile(empty, fixture::Wav({}));
    const Bytes lockedBytes = fixture::Wav(kExample);
    fixture::WriteFile(locked, lockedBytes);
    // A read-only file gets the row "Unable to open file" and its cause once on standard error.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    std::filesystem::create_directory(folder);
    fixture::WriteFile(text, Bytes{'h', 'e', 'l', 'l', 'o'});
    fixture::WriteFile(last, fixture::Wav(kExample));

    Result r = Cli({"normalize", "--level", "-6", good.string(), missing.string(), eight.string(),
                    silent.string(), empty.string(), locked.string(), folder.string(),
                    text.string(), last.string()});
    EXPECT_EQ(r.status, 1);
    // Only the read-only file and the folder get a cause line; the missing file's row says enough
    // by itself.
    EXPECT_EQ(r.err, "plenart-cli: " + locked.string() + ": the file is read-only\nplenart-cli: " + folder.string() +
                         ": it is a folder\n");
    const std::vector<std::string> expected = {
        good.string() + "\t-30 dB",
        missing.string() + "\tFile doesn,t exist",
        eight.string() + "\t12 Bits file",
        silent.string() + "\tSilent",
        empty.string() + "\tNo audio data",
        locked.string() + "\tUnable to open file",
        folder.string() + "\tUnable to open file",
        text.string() + "\tNot a wave file",
        last.string() + "\t-30 dB",
    };
    EXPECT_EQ(Lines(r.out), expected);
    EXPECT_EQ(coretest::ReadWithSndfile(last.string()).samples,
              (std::vector<int16_t>{0, 15849, -15849, 5278, 16, 0}));
    EXPECT_EQ(fixture::ReadFile(eight), eightBytes);
    EXPECT_EQ(fixture::ReadFile(locked), lockedBytes);
    // The run creates nothing where a named file was missing.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Cli, ExitZeroWhenEveryFileWasDoneOrNeededNothing) {
    fixture::TempDir dir;
    const auto good = dir / "good.wav";
    const auto silent = dir / "silent.wav";
    const auto empty = dir / "empty.wav";
    fixture::WriteFile(good, fixture::Wav(kExample));
    fixture::WriteFile(silent, fixture::Wav(std::vector<int16_t>(100, 0)));
    fixture::WriteFile(empty, fixture::Wav({}));
    // Silent and empty files count as needing nothing, so the exit status stays 0.
    Result n = Cli({"normalize", good.string(), silent.string(), empty.string()});
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(Lines(n.out).size(), 3u);
    Result c = Cli({"compress", good.string(), silent.string(), empty.string()});
    EXPECT_EQ(c.status, 0);
    std::vector<std::string> rows = Lines(c.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind(good.string() + "\t", 0), 0u) << rows[0];
    // compress reports a silent file as "0 dB", where normalize's row reads "Silent".
    EXPECT_EQ(rows[1], silent.string() + "\t0 dB");
    EXPECT_EQ(rows[2], empty.string() + "\tNo audio data");
}

TEST(Cli, ExitOneForASingleRefusedFile) {
    fixture::TempDir dir;
    const auto path = dir / "x.wav";
    fixture::Format f;
    f.bits = 20;
    fixture::WriteFile(path, fixture::Wav(kExample, f));
    Result r = Cli({"compress", path.string()});
    EXPECT_EQ(r.status, 1);
    // A single refused file is enough for exit status 1.
    EXPECT_EQ(r.out, path.string() + "\t20 Bits file\n");
}

TEST(Cli, DoubleDashEndsOptions) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "-dash.wav", fixture::Wav(kExample));
    // Run in the temporary folder so the relative name resolves; after "--" a leading dash is part
    // of a name, and without it the same word is an unknown option.
    Result r = Cli({"normalize", "--level", "-6", "--", "-dash.wav"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-dash.wav\t-30 dB\n");
    ExpectUsageError(Cli({"normalize", "-dash.wav"}, dir.path()), "-dash.wav");
}

nlohmann::json Parse(const std::string& line) { return nlohmann::json::parse(line); }

// A name holding a tab, a newline or a backslash still makes one row, in
// text as `ls -b` writes it, and reads back exactly from JSON.
TEST(Cli, AwkwardNamesStayOneRowEach) {
    fixture::TempDir dir;
    const std::string tab = (dir / "a\tb.wav").string(), newline = (dir / "c\nd.wav").string(),
                      backslash = (dir / "e\\f.wav").string();
    // The temporary folder's path is used as it stands, so it is expected to need no escaping.
    const std::string escapedDir = dir.path().string();
    auto write = [&] {
        for (const auto& p : {tab, newline, backslash}) fixture::WriteFile(p, fixture::Wav(kExample));
    };
    write();
    Result text = Cli({"normalize", "--level", "-6", tab, newline, backslash});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // The tab becomes \t, the newline \n and the backslash a doubled backslash, while the
    // separator before the result stays a real tab.
    EXPECT_EQ(text.out, escapedDir + "/a\\tb.wav\t-30 dB\n" + escapedDir + "/c\\nd.wav\t-30 dB\n" + escapedDir +
                            "/e\\\\f.wav\t-30 dB\n");

    write();
    Result json = Cli({"normalize", "--json", "--level", "-6", tab, newline, backslash});
    EXPECT_EQ(json.status, 0);
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    const std::vector<std::string> paths = {tab, newline, backslash};
    for (size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json o = Parse(lines[i]);
        EXPECT_EQ(o.at("path"), paths[i]);
        EXPECT_EQ(o.at("outcome"), "done");
        EXPECT_EQ(o.at("row"), "-30 dB");
        EXPECT_EQ(o.at("peak_db"), -30);
        EXPECT_FALSE(o.contains("message"));
    }
    // The file with a newline in its name was really processed: kExample at -6 gives these
    // samples.
    EXPECT_EQ(coretest::ReadWithSndfile(newline).samples, (std::vector<int16_t>{0, 15849, -15849, 5278, 16, 0}));

    Result info = Cli({"info", tab});
    EXPECT_EQ(Lines(info.out).at(0), "File: " + escapedDir + "/a\\tb.wav");
    fixture::Format stereo;
    stereo.channels = 2;
    // Rewritten as 1024 stereo 16-bit samples so info has 2048 data bytes to report.
    fixture::WriteFile(newline, fixture::Wav(std::vector<int16_t>(1024, 3), stereo));
    Result infoJson = Cli({"info", "--json", newline});
    EXPECT_EQ(infoJson.status, 0);
    // info --json gives one line per file, with no blank line between.
    ASSERT_EQ(Lines(infoJson.out).size(), 1u) << infoJson.out;
    const nlohmann::json o = Parse(infoJson.out);
    EXPECT_EQ(o.at("path"), newline);
    EXPECT_EQ(o.at("outcome"), "done");
    EXPECT_EQ(o.at("sample_rate"), 44100);
    EXPECT_EQ(o.at("bits"), 16);
    EXPECT_EQ(o.at("channels"), 2);
    EXPECT_EQ(o.at("data_bytes"), 2048);
}

// Rows on standard output, everything else on standard error; the cause of a
// file that cannot be had is named once, the row staying as it is.
TEST(Cli, RowsOnStandardOutputAndCausesOnStandardError) {
    fixture::TempDir dir;
    const auto good = dir / "good.wav", folder = dir / "folder.wav", loop = dir / "loop.wav",
               missing = dir / "missing.wav", dangling = dir / "dangling.wav", eight = dir / "eight.wav";
    fixture::WriteFile(good, fixture::Wav(kExample));
    std::filesystem::create_directory(folder);
    // loop.wav and loop2.wav point at each other, so following them never ends in a file.
    std::filesystem::create_symlink(dir / "loop2.wav", loop);
    std::filesystem::create_symlink(loop, dir / "loop2.wav");
    // A link whose target does not exist.
    std::filesystem::create_symlink(dir / "nothing.wav", dangling);
    fixture::Format f8;
    f8.bits = 12;
    fixture::WriteFile(eight, fixture::Wav(kExample, f8));
    // A 300-character name exceeds the usual per-name limit of Linux file systems, 255 bytes.
    const std::string tooLong = (dir / (std::string(300, 'x') + ".wav")).string();
    const std::vector<std::string> args = {good.string(),    folder.string(),   loop.string(),
                                           missing.string(), dangling.string(), eight.string(), tooLong};

    std::vector<std::string> command = {"compress"};
    command.insert(command.end(), args.begin(), args.end());
    Result text = Cli(command);
    EXPECT_EQ(text.status, 1);
    const std::vector<std::string> rows = Lines(text.out);
    ASSERT_EQ(rows.size(), 7u) << text.out;
    EXPECT_EQ(rows[1], folder.string() + "\tUnable to open file");
    EXPECT_EQ(rows[2], loop.string() + "\tFile doesn,t exist");
    EXPECT_EQ(rows[3], missing.string() + "\tFile doesn,t exist");
    EXPECT_EQ(rows[4], dangling.string() + "\tFile doesn,t exist");
    EXPECT_EQ(rows[5], eight.string() + "\t12 Bits file");
    EXPECT_EQ(rows[6], tooLong + "\tFile doesn,t exist");
    // A cause line comes only where the row does not say the cause itself: the folder, the loop,
    // the dangling link and the over-long name; the plain missing file and the refused file get
    // none.
    EXPECT_EQ(text.err, "plenart-cli: " + folder.string() + ": it is a folder\nplenart-cli: " + loop.string() +
                            ": a loop of symbolic links\nplenart-cli: " + dangling.string() +
                            ": it is a symbolic link to nothing\nplenart-cli: " + tooLong +
                            ": the name is too long\n");

    // Written again because the first compress changed it.
    fixture::WriteFile(good, fixture::Wav(kExample));
    // --json goes right after the command, before the file names.
    command.insert(command.begin() + 1, "--json");
    Result json = Cli(command);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, text.err);
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 7u) << json.out;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"done", ""},
        {"unopenable", "it is a folder"},
        {"missing", "a loop of symbolic links"},
        {"missing", "no such file"},
        {"missing", "it is a symbolic link to nothing"},
        {"refused", ""},
        {"missing", "the name is too long"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json o = Parse(lines[i]);
        EXPECT_EQ(o.at("path"), args[i]);
        EXPECT_EQ(o.at("outcome"), expected[i].first) << lines[i];
        // value() gives "" when the key is absent, so the done and refused lines must carry no
        // message.
        EXPECT_EQ(o.value("message", ""), expected[i].second) << lines[i];
        // Each text row is the path, a tab and the JSON's row, as these names need no escaping.
        EXPECT_EQ(rows[i], args[i] + "\t" + o.at("row").get<std::string>());
    }
    // A compressed file's line carries gain_db as a number.
    EXPECT_TRUE(Parse(lines[0]).at("gain_db").is_number());

    Result info = Cli({"info", "--json", folder.string(), loop.string()});
    EXPECT_EQ(info.status, 1);
    // info gives the same outcome names and messages as compress.
    EXPECT_EQ(Parse(Lines(info.out).at(0)).at("outcome"), "unopenable");
    EXPECT_EQ(Parse(Lines(info.out).at(1)).at("message"), "a loop of symbolic links");
    EXPECT_EQ(info.err, "plenart-cli: " + folder.string() + ": it is a folder\nplenart-cli: " + loop.string() +
                            ": a loop of symbolic links\n");
}

TEST(Cli, AUsageErrorIsOneLineAndWhereHelpIs) {
    Result r = Cli({"compress", "--fast", "a.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "plenart-cli: unknown option '--fast'\nTry 'plenart-cli --help'\n");
    // Zero, text, empty, negative and 1025 are each refused for --jobs.
    for (const char* jobs : {"0", "x", "", "-1", "1025"})
        ExpectUsageError(Cli({"compress", "--jobs", jobs, "a.wav"}), "--jobs");
    // --jobs is not an option of info.
    ExpectUsageError(Cli({"info", "--jobs", "2", "a.wav"}), "--jobs");
}

// Several files at once give the bytes and rows of one at a time, the rows in
// the order of the files.
TEST(Cli, JobsChangeNothingButTheSpeed) {
    fixture::TempDir one, four;
    std::vector<std::string> names;
    // Six songs of different lengths and patterns, plus an 8-bit file, a silent file and link.wav
    // pointing at song2.wav.
    auto make = [](const std::filesystem::path& dir) {
        for (int i = 0; i < 6; ++i) {
            std::vector<int16_t> s(4000 + 1000 * i);
            for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<int16_t>((k * (37 + i)) % 9001) - 4500;
            fixture::WriteFile(dir / ("song" + std::to_string(i) + ".wav"), fixture::Wav(s));
        }
        fixture::Format f8;
        f8.bits = 8;
        fixture::WriteFile(dir / "eight.wav", fixture::Wav(kExample, f8));
        fixture::WriteFile(dir / "silent.wav", fixture::Wav(std::vector<int16_t>(100, 0)));
        std::filesystem::create_symlink("song2.wav", dir / "link.wav");
    };
    make(one.path());
    make(four.path());
    const std::vector<std::string> files = {"song0.wav", "link.wav", "song1.wav", "eight.wav", "song2.wav",
                                            "gone.wav",  "song3.wav", "silent.wav", "song4.wav", "./song0.wav",
                                            "song5.wav", "song2.wav"};
    for (const char* command : {"compress", "normalize"}) {
        std::vector<std::string> args = {command, "--jobs", "1"};
        args.insert(args.end(), files.begin(), files.end());
        Result a = Cli(args, one.path());
        // Only the job count changes, and the second run works on its own identical copy of the
        // folder.
        args[2] = "4";
        Result b = Cli(args, four.path());
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        const std::vector<std::string> rows = Lines(a.out);
        ASSERT_EQ(rows.size(), files.size()) << a.out;
        for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(rows[i].rfind(files[i] + "\t", 0), 0u) << rows[i];
        EXPECT_EQ(rows[4], "song2.wav\tSame file as an earlier row");
        EXPECT_EQ(rows[9], "./song0.wav\tSame file as an earlier row");
        // Every file left in the one-job folder must match its twin from the four-job run byte for
        // byte.
        for (const auto& e : std::filesystem::directory_iterator(one.path()))
            EXPECT_EQ(fixture::ReadFile(four / e.path().filename().string()), fixture::ReadFile(e.path())) << e.path();
    }
}

// ---- Help, the level's meaning, options that do not go together ----------

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::string first;  // the help's first line starts so
};
// gtest names each case by this text in its messages.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CliHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CliHelp, PrintsTheCommandsUsageAndExitsZero) {
    const HelpCase& c = GetParam();
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output must start with the given first line of help; a help option wins over an unknown
    // option, over files and over options with values.
    EXPECT_EQ(r.out.rfind(c.first, 0), 0u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliHelp,
    ::testing::Values(
        HelpCase{"NormalizeDashDashHelp", {"normalize", "--help"}, "usage: plenart-cli normalize [--level DB]"},
        HelpCase{"NormalizeDashHAmongArguments", {"normalize", "--level", "-3", "a.wav", "-h"},
                 "usage: plenart-cli normalize"},
        HelpCase{"CompressHelp", {"compress", "--bogus", "--help"}, "usage: plenart-cli compress"},
        HelpCase{"InfoHelp", {"info", "-h"}, "usage: plenart-cli info"},
        HelpCase{"UndoHelp", {"undo", "--help"}, "usage: plenart-cli undo"},
        HelpCase{"HelpCommand", {"help", "compress"}, "usage: plenart-cli compress"},
        HelpCase{"HelpAlone", {"help"}, "usage: plenart-cli info"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Cli, HelpThatIsNoHelp) {
    // help takes one known command: an unknown one, or two, is a usage error.
    ExpectUsageError(Cli({"help", "frobnicate"}), "frobnicate");
    ExpectUsageError(Cli({"help", "info", "normalize"}), "help");
    // After --, --help is a file's name.
    fixture::TempDir dir;
    const Result r = Cli({"info", "--", "--help"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // No such file exists, so the exit status is 1, yet info still writes its "File:" row for it.
    EXPECT_EQ(r.out.rfind("File: --help\n", 0), 0u) << r.out;
}

// The help says --level DB puts the peak at DB - 0.31 dBFS; so it does.
TEST(Cli, LevelIsThePeakInDbfsLessAThird) {
    const std::string help = Cli({"normalize", "--help"}).out;
    for (const char* said : {"DB - 0.31 dBFS", "0.1 gives -0.21 dBFS", "-6 gives -6.31 dBFS"})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    fixture::TempDir dir;
    for (double level : {-6.0, 0.1, -20.0, 0.3}) {
        SCOPED_TRACE(level);
        const auto path = dir / "song.wav";
        fixture::WriteFile(path, fixture::Wav(kExample));
        std::ostringstream text;
        // Default stream formatting writes -6, 0.1, -20 and 0.3, each a form --level accepts.
        text << level;
        ASSERT_EQ(Cli({"normalize", "--level", text.str(), path.string()}).status, 0);
        int peak = 0;
        for (int16_t v : coretest::ReadWithSndfile(path.string()).samples) peak = std::max(peak, std::abs(int{v}));
        // The peak measured after the run, in dBFS, must be within 0.005 dB of level - 0.31: for
        // -6, 15849 gives about -6.309.
        EXPECT_NEAR(20 * std::log10(peak / 32768.0), level - 0.31, 0.005);
    }
}

TEST(Cli, LevelAndLoudnessDoNotGoTogether) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"normalize", "--level", "-1", "--loudness", "-23", "a.wav"},
                                               {"normalize", "--loudness", "-23", "--level", "-1", "a.wav"},
                                               {"normalize", "--loudness=-16", "--level=0.1", "a.wav"}})
        ExpectUsageError(Cli(args), "--level and --loudness do not go together");
    // --null without --files-from is a usage error.
    ExpectUsageError(Cli({"info", "--null", "a.wav"}), "--null goes with --files-from");
}

// A usage error quotes the argument escaped, as a row would.
TEST(Cli, UsageErrorsEscapeWhatTheyQuote) {
    // ESC is quoted as \033 and BEL as \a, so a usage error cannot drive the terminal; byte 0xFF
    // becomes \377.
    ExpectUsageError(Cli({"compress", "--\x1b]0;x\x07"}), "unknown option '--\\033]0;x\\a'");
    ExpectUsageError(Cli({"normalize", "--level", "\xff"}), "not '\\377'");
}

// ---- Folders and lists of names ----------------------------------------------

// d: a.wav, b.WAV, notes.txt, x.wav/ (a folder), sub/c.wav, sub/deeper/d.Wav,
// up -> .. (a link to a folder), link.wav -> sub/c.wav; empty/; named-link -> d.
struct Tree {
    fixture::TempDir dir;
    Tree() {
        namespace fs = std::filesystem;
        const auto d = dir / "d";
        fs::create_directories(d / "sub" / "deeper");
        fs::create_directories(d / "x.wav");
        fs::create_directories(dir / "empty");
        for (const auto& p : {d / "a.wav", d / "b.WAV", d / "notes.txt", d / "sub" / "c.wav",
                              d / "sub" / "deeper" / "d.Wav"})
            fixture::WriteFile(p, fixture::Wav(kExample));
        // up leads back to the parent of d, so a recursive walk that followed it would come round
        // again.
        fs::create_symlink("..", d / "up");
        // link.wav is the same file as sub/c.wav, so whichever of the two comes second is reported
        // as a duplicate.
        fs::create_symlink("sub/c.wav", d / "link.wav");
        fs::create_symlink("d", dir / "named-link");
    }
};

struct ListingCase {
    const char* name;
    std::vector<std::string> args;  // after "normalize --level -6"
    std::vector<std::string> rows;
    int status;
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class CliListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(CliListing, AFolderStandsForItsWaveFilesByName) {
    const ListingCase& c = GetParam();
    Tree tree;
    std::vector<std::string> args = {"normalize", "--level", "-6"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Relative names resolve inside the tree's temporary folder.
    const Result r = Cli(args, tree.dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Lines(r.out), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliListing,
    ::testing::Values(
        ListingCase{"TopLevelOnly", {"d"},
                    {"d/a.wav\t-30 dB", "d/b.WAV\t-30 dB", "d/link.wav\t-30 dB"}, 0},
        ListingCase{"TrailingSlash", {"d/"},
                    {"d/a.wav\t-30 dB", "d/b.WAV\t-30 dB", "d/link.wav\t-30 dB"}, 0},
        // Subfolders in their place by name; never through the link "up".
        ListingCase{"Recursive", {"-r", "d"},
                    {"d/a.wav\t-30 dB", "d/b.WAV\t-30 dB", "d/link.wav\t-30 dB",
                     "d/sub/c.wav\tSame file as an earlier row", "d/sub/deeper/d.Wav\t-30 dB"}, 0},
        ListingCase{"FilesAndFoldersInTheirOrder", {"d/sub/c.wav", "--recursive", "d/sub"},
                    {"d/sub/c.wav\t-30 dB", "d/sub/c.wav\tSame file as an earlier row", "d/sub/deeper/d.Wav\t-30 dB"}, 0},
        // A folder that gives no file is refused, as before.
        ListingCase{"EmptyFolderRefused", {"empty", "d/sub/c.wav"},
                    {"empty\tUnable to open file", "d/sub/c.wav\t-30 dB"}, 1},
        // A link to a folder named on the command line is followed.
        ListingCase{"NamedLinkToAFolder", {"named-link"},
                    {"named-link/a.wav\t-30 dB", "named-link/b.WAV\t-30 dB", "named-link/link.wav\t-30 dB"}, 0},
        ListingCase{"FolderWithoutWavesRefused", {"d/x.wav"}, {"d/x.wav\tUnable to open file"}, 1},
        ListingCase{"RecursiveThroughDotDot", {"d/sub/deeper/..", "-r"},
                    {"d/sub/deeper/../c.wav\t-30 dB", "d/sub/deeper/../deeper/d.Wav\t-30 dB"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// One name a line, or NUL-ended with -0, from a file or standard input; a
// folder in the list stands for its files as on the command line.
TEST(Cli, FilesFromAList) {
    Tree tree;
    const auto root = tree.dir.path();
    fixture::WriteFile(root / "we\nird.wav", fixture::Wav(kExample));
    fixture::WriteFile(root / "list", Bytes{'d', '/', 'a', '.', 'w', 'a', 'v', '\n', '\n', 'e', 'm', 'p', 't', 'y'});
    // The list gives d/a.wav, an empty line that adds nothing, and "empty" without a final
    // newline, still read; names from the list come after the name given before --files-from.
    const Result fromFile = Cli({"normalize", "--level", "-6", "d/b.WAV", "--files-from", "list"}, root);
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(Lines(fromFile.out),
              (std::vector<std::string>{"d/b.WAV\t-30 dB", "d/a.wav\t-30 dB", "empty\tUnable to open file"}));

    cli::Options shell;
    shell.program = "/bin/sh";
    shell.folder = root.string();
    // /bin/sh pipes NUL-ended names into standard input: the first name holds a newline, and d/sub
    // stands for its files under -r.
    const cli::Result fromInput = cli::Run(
        {"-c", std::string("printf 'we\\nird.wav\\0d/sub\\0' | '") + PLENART_CLI + "' info --json -r -0 --files-from -"},
        shell);
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
    const std::vector<std::string> lines = Lines(fromInput.out);
    ASSERT_EQ(lines.size(), 3u) << fromInput.out;
    EXPECT_EQ(Parse(lines[0]).at("path"), "we\nird.wav");
    EXPECT_EQ(Parse(lines[1]).at("path"), "d/sub/c.wav");
    EXPECT_EQ(Parse(lines[2]).at("path"), "d/sub/deeper/d.Wav");

    const Result unreadable = Cli({"info", "--files-from", "no-such-list"}, root);
    EXPECT_EQ(unreadable.status, 1);
    // An unreadable list exits 1 and names the system's reason.
    EXPECT_EQ(unreadable.err, "plenart-cli: no-such-list: cannot read the list: No such file or directory\n");
}

// With --one-file-system, -r stays on each named folder's file system.
TEST(Cli, OneFileSystemStaysOnTheFolders) {
    // Mounting needs root; otherwise the test is skipped rather than failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    Tree tree;
    const auto mnt = tree.dir / "d" / "sub" / "mnt";
    std::filesystem::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    fixture::WriteFile(mnt / "m.wav", fixture::Wav(kExample));
    const Result across = Cli({"info", "--json", "-r", "d/sub"}, tree.dir.path());
    const Result staying = Cli({"info", "--json", "-r", "--one-file-system", "d/sub"}, tree.dir.path());
    // The mounted folder itself named: its own file system is the one to stay on.
    const Result inside = Cli({"info", "--json", "-r", "--one-file-system", "d/sub/mnt"}, tree.dir.path());
    ::umount(mnt.c_str());
    auto paths = [](const Result& r) {
        std::vector<std::string> p;
        for (const std::string& line : Lines(r.out)) p.push_back(Parse(line).at("path"));
        return p;
    };
    EXPECT_EQ(paths(across), (std::vector<std::string>{"d/sub/c.wav", "d/sub/deeper/d.Wav", "d/sub/mnt/m.wav"}));
    // With --one-file-system the walk leaves out the folder mounted inside d/sub.
    EXPECT_EQ(paths(staying), (std::vector<std::string>{"d/sub/c.wav", "d/sub/deeper/d.Wav"}));
    EXPECT_EQ(paths(inside), (std::vector<std::string>{"d/sub/mnt/m.wav"}));
    // --one-file-system without -r is a usage error.
    ExpectUsageError(Cli({"info", "--one-file-system", "d"}), "--one-file-system goes with --recursive");
}

// ---- The summary, --quiet ------------------------------------------------------

TEST(Cli, SummaryAndQuiet) {
    fixture::TempDir dir;
    fixture::Format f12;
    f12.bits = 12;
    auto write = [&] {
        fixture::WriteFile(dir / "a.wav", fixture::Wav(kExample));
        fixture::WriteFile(dir / "b.wav", fixture::Wav(kExample));
        fixture::WriteFile(dir / "silent.wav", fixture::Wav(std::vector<int16_t>(100, 0)));
        fixture::WriteFile(dir / "twelve.wav", fixture::Wav(kExample, f12));
    };
    // gone.wav does not exist and a.wav is named twice.
    const std::vector<std::string> files = {"a.wav", "b.wav", "silent.wav", "twelve.wav", "gone.wav", "a.wav"};
    auto run = [&](std::vector<std::string> args) {
        write();
        args.insert(args.end(), files.begin(), files.end());
        return Cli(args, dir.path());
    };
    // a and b normalised, silent.wav silent, twelve.wav refused, the second a.wav a duplicate; the
    // text names no count for gone.wav, while the JSON summary puts it under "failed".
    const std::string line = "plenart-cli: 6 files: 2 normalised, 1 silent, 1 refused, 1 same as an earlier row\n";

    // With no terminal, rows come as before and no summary is written.
    const Result plain = run({"normalize"});  // no terminal: as before
    EXPECT_EQ(Lines(plain.out).size(), 6u);
    EXPECT_EQ(plain.err, "");

    const Result summary = run({"normalize", "--summary"});
    EXPECT_EQ(summary.out, plain.out);
    EXPECT_EQ(summary.err, line);

    const Result quiet = run({"normalize", "-q"});
    EXPECT_EQ(quiet.status, 1);
    // -q leaves standard output empty but keeps the summary and exit status 1.
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, line);

    const Result compress = run({"compress", "--quiet"});
    // Under compress the silent file counts among the three compressed.
    EXPECT_EQ(compress.err, "plenart-cli: 6 files: 3 compressed, 1 refused, 1 same as an earlier row\n");

    const Result json = run({"normalize", "--json", "--quiet"});
    EXPECT_EQ(json.err, line);
    ASSERT_EQ(Lines(json.out).size(), 1u) << json.out;
    // Under --json --quiet the one line on standard output is the summary object, zero counts
    // included.
    EXPECT_EQ(Parse(json.out), nlohmann::json::parse(R"({"summary": {"files": 6, "normalised": 2, "silent": 1,
        "no_audio": 0, "refused": 1, "duplicate": 1, "not_kept": 0, "failed": 1, "originals_in_trash": 0,
        "not_processed": 0, "stopped": false}})"));

    const Result jsonRows = run({"normalize", "--json", "--summary"});
    const std::vector<std::string> lines = Lines(jsonRows.out);
    ASSERT_EQ(lines.size(), 7u) << jsonRows.out;
    // --summary adds the summary object as a seventh line after the six rows.
    EXPECT_EQ(Parse(lines[6]).at("summary").at("normalised"), 2);

    // A cause is an error: it stays under --quiet.
    std::filesystem::create_directory(dir / "folder.wav");
    const Result cause = Cli({"compress", "-q", "folder.wav"}, dir.path());
    EXPECT_EQ(cause.out, "");
    // The cause still comes under -q, followed by the summary "1 file".
    EXPECT_EQ(cause.err, "plenart-cli: folder.wav: it is a folder\nplenart-cli: 1 file\n");
}

// ---- Names a terminal would obey, names that are not UTF-8 ----------------------

std::vector<unsigned char> FromBase64(const std::string& text) {
    // Takes six bits per character and writes a byte whenever eight or more are waiting, so "Zg=="
    // yields 0x66, 'f'; '=' ends the input and leftover bits are dropped.
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(digits.find(c));
        if ((count += 6) >= 8) out.push_back(static_cast<unsigned char>(bits >> (count -= 8)));
    }
    return out;
}

struct NameCase {
    const char* name;
    std::string file, row;  // the row's escaped name
    bool utf8;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CliNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CliNames, TextIsEscapedAndJsonGivesTheExactBytes) {
    const NameCase& c = GetParam();
    fixture::TempDir dir;
    // Names are relative and the runs work in the temporary folder.
    fixture::WriteFile(dir / c.file, fixture::Wav(kExample));
    const Result text = Cli({"normalize", "--level", "-6", c.file}, dir.path());
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, c.row + "\t-30 dB\n");
    const Result info = Cli({"info", c.file}, dir.path());
    EXPECT_EQ(Lines(info.out).at(0), "File: " + c.row);

    for (const char* command : {"normalize", "info"}) {
        SCOPED_TRACE(command);
        fixture::WriteFile(dir / c.file, fixture::Wav(kExample));
        const Result json = Cli({command, "--json", c.file}, dir.path());
        const nlohmann::json o = Parse(json.out);
        const std::string path = o.at("path");
        // The JSON path equals the file's name only when that name is valid UTF-8.
        EXPECT_EQ(path == c.file, c.utf8);
        if (c.utf8) {
            EXPECT_FALSE(o.contains("path_bytes"));
        } else {
            const std::vector<unsigned char> bytes = FromBase64(o.at("path_bytes"));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.file);
            EXPECT_NE(path.find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD where the byte was";
        }
    }
    // A cause names the path as the row does.
    const Result gone = Cli({"compress", c.file + ".d/x.wav"}, dir.path());
    std::filesystem::create_directory(dir / (c.file + ".d"));
    std::filesystem::create_directory(dir / (c.file + ".d") / "x.wav");
    const Result folder = Cli({"compress", c.file + ".d/x.wav"}, dir.path());
    // The cause names the path escaped, exactly as the row does.
    EXPECT_EQ(folder.err, "plenart-cli: " + c.row + ".d/x.wav: it is a folder\n");
    EXPECT_EQ(gone.out, c.row + ".d/x.wav\tFile doesn,t exist\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliNames,
    ::testing::Values(NameCase{"Escape", "\x1b[2J\x1b]0;owned\x07.wav", "\\033[2J\\033]0;owned\\a.wav", true},
                      NameCase{"CarriageReturn", "fake\rreal.wav", "fake\\rreal.wav", true},
                      NameCase{"RawByteFF", "caf\xff.wav", "caf\\377.wav", false},
                      NameCase{"RealYWithDiaeresis", "caf\xc3\xbf.wav", "caf\xc3\xbf.wav", true},
                      NameCase{"CutSequence", "x\xc3.wav", "x\\303.wav", false}),
    [](const auto& p) { return std::string(p.param.name); });

// Two files of the same name in two folders, both rewritten in place: each
// notice names its file as given.
TEST(Cli, InPlaceNoticeNamesThePathAsGiven) {
    fixture::TempDir dir;
    for (const char* folder : {"one", "two\x1b"}) {
        std::filesystem::create_directory(dir / folder);
        fixture::WriteFile(dir / folder / "01.wav", fixture::Wav(kExample));
        // A second hard link brings the link count to two, which is what makes the program rewrite
        // the file in place and say so.
        std::filesystem::create_hard_link(dir / folder / "01.wav", dir / folder / "other.wav");
    }
    // The second folder's name holds ESC, so its notice must read \033.
    const Result r = Cli({"compress", "one/01.wav", "two\x1b/01.wav"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Each notice comes as its file meets the cause; files in process at
    // once may say theirs in either order.
    std::vector<std::string> notices = Lines(r.err);
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "plenart-cli: one/01.wav is rewritten in place, as it has other hard links",
                           "plenart-cli: two\\033/01.wav is rewritten in place, as it has other hard links"}));
}

// info and normalize give a refused file the same row.
TEST(Cli, InfoAndNormalizeRefuseInTheSameWords) {
    fixture::TempDir dir;
    fixture::Format f12;
    f12.bits = 12;
    fixture::Format adpcm;
    // Format tag 2 is neither PCM nor float, so both commands must refuse it.
    adpcm.audioFormat = 2;
    fixture::WriteFile(dir / "twelve.wav", fixture::Wav(kExample, f12));
    fixture::WriteFile(dir / "adpcm.wav", fixture::Wav(kExample, adpcm));
    for (const char* name : {"twelve.wav", "adpcm.wav"}) {
        SCOPED_TRACE(name);
        const nlohmann::json info = Parse(Cli({"info", "--json", name}, dir.path()).out);
        const nlohmann::json normalize = Parse(Cli({"normalize", "--json", name}, dir.path()).out);
        EXPECT_EQ(info.at("outcome"), "refused");
        EXPECT_EQ(normalize.at("outcome"), "refused");
        // info and normalize give a refused file the same row text.
        EXPECT_EQ(info.at("row"), normalize.at("row"));
    }
}

}  // namespace
