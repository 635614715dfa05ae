// plenart-cli's parser, reached directly.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/wav_fixture.h"
#include "cli/arguments.h"

namespace {

using plenart::cli::CliCommand;
using plenart::cli::ParseArguments;
using plenart::cli::Settings;

// One accepted argument list and every Settings value it must leave; the fields follow the order
// of the braces in the table below.
struct Accepted {
    std::vector<std::string> args;
    CliCommand command;
    double level;
    unsigned jobs;
    bool json, infoLoudness, dryRun, sync, trash;
    std::optional<double> loudness;
    double ceiling;
    std::vector<std::string> files;
};

TEST(CliArguments, AcceptedRunsSetWhatTheySay) {
    const double kCeiling = plenart::kDefaultTruePeakCeiling;
    const Accepted cases[] = {
        {{"normalize", "a.wav"}, CliCommand::Normalize, 0.1, 0, false, false, false, true, false, {}, kCeiling,
         {"a.wav"}},
        {{"normalize", "--level=-3.5", "a", "--level", "0.3", "b"}, CliCommand::Normalize, 0.3, 0, false, false,
         false, true, false, {}, kCeiling, {"a", "b"}},
        {{"normalize", "--level", "-90", "a"}, CliCommand::Normalize, -90.0, 0, false, false, false, true, false,
         {}, kCeiling, {"a"}},
        {{"compress", "--jobs", "1024", "--dry-run", "--no-sync", "--trash-originals", "--json", "a"},
         CliCommand::Compress, 0.1, 1024, true, false, true, false, true, {}, kCeiling, {"a"}},
        {{"info", "--json", "--loudness", "x.wav", "y.wav"}, CliCommand::Info, 0.1, 0, true, true, false, true,
         false, {}, kCeiling, {"x.wav", "y.wav"}},
        {{"normalize", "--loudness", "-23", "--true-peak=-2", "a"}, CliCommand::Normalize, 0.1, 0, false, false,
         false, true, false, -23.0, -2.0, {"a"}},
        // After "--", and a lone "-", everything is a file.
        {{"compress", "-", "--", "--json", "--"}, CliCommand::Compress, 0.1, 0, false, false, false, true, false,
         {}, kCeiling, {"-", "--json", "--"}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Settings s;
        // An empty message means success; ASSERT stops the case before Settings are read after a
        // failed parse.
        ASSERT_EQ(ParseArguments(c.args, s), "");
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.jobs, c.jobs);
        EXPECT_EQ(s.json, c.json);
        EXPECT_EQ(s.infoLoudness, c.infoLoudness);
        EXPECT_EQ(s.options.dryRun, c.dryRun);
        EXPECT_EQ(s.options.sync, c.sync);
        EXPECT_EQ(s.options.trashOriginals, c.trash);
        EXPECT_EQ(s.options.loudnessTarget, c.loudness);
        EXPECT_EQ(s.options.truePeakCeiling, c.ceiling);
        EXPECT_EQ(s.files, c.files);
    }
}

// Ranges are inclusive: --level from -90 to 0.3, --loudness from -70 to 0, --true-peak from -20 to
// 0 and only with --loudness, --jobs from 1 to 1024 in plain digits, so "+2" is refused. An option
// of another command is unknown here, and the message quotes the argument as written, "=value"
// included, even when empty.
TEST(CliArguments, UsageErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{}, "no command given"},
        {{"play", "a"}, "unknown command 'play'"},
        {{"Info", "a"}, "unknown command 'Info'"},
        {{"compress"}, "no file given"},
        {{"compress", "--", }, "no file given"},
        {{"compress", "--fast", "a"}, "unknown option '--fast'"},
        // Options of another command.
        {{"compress", "--level", "-6", "a"}, "unknown option '--level'"},
        {{"compress", "--loudness", "-23", "a"}, "unknown option '--loudness'"},
        {{"info", "--dry-run", "a"}, "unknown option '--dry-run'"},
        {{"info", "--loudness=-23", "a"}, "unknown option '--loudness=-23'"},
        {{"normalize", "--json=1", "a"}, "unknown option '--json=1'"},
        {{"normalize", "a", "--level"}, "--level needs a number"},
        {{"normalize", "--level", "0.31", "a"}, "--level takes a number from -90 to 0.3, not '0.31'"},
        {{"normalize", "--level=nan", "a"}, "--level takes a number from -90 to 0.3, not 'nan'"},
        {{"normalize", "--level=", "a"}, "--level takes a number from -90 to 0.3, not ''"},
        {{"normalize", "--loudness", "-70.5", "a"}, "--loudness takes a number from -70 to 0, not '-70.5'"},
        {{"normalize", "--loudness=-14", "--true-peak", "1", "a"},
         "--true-peak takes a number from -20 to 0, not '1'"},
        {{"normalize", "--true-peak", "-1", "a"}, "--true-peak goes with --loudness"},
        {{"compress", "--jobs", "0", "a"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
        {{"compress", "--jobs=1025", "a"}, "--jobs takes a whole number from 1 to 1024, not '1025'"},
        {{"compress", "--jobs=+2", "a"}, "--jobs takes a whole number from 1 to 1024, not '+2'"},
        {{"compress", "--jobs=99999", "a"}, "--jobs takes a whole number from 1 to 1024, not '99999'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Settings s;
        // Each list must give exactly this message; the Settings are not looked at.
        EXPECT_EQ(ParseArguments(c.args, s), c.why);
    }
}

}  // namespace
