// plenart-cli's parser and job schedule, reached directly.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/wav_fixture.h"
#include "cli/arguments.h"
#include "cli/schedule.h"

namespace {

using plenart::cli::CliCommand;
using plenart::cli::FileResult;
using plenart::cli::ParseArguments;
using plenart::cli::Schedule;
using plenart::cli::Settings;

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
        EXPECT_EQ(ParseArguments(c.args, s), c.why);
    }
}

// A schedule whose rows and progress are recorded; driven from one thread
// unless a test starts more.
struct ScheduleRun {
    std::vector<std::string> printed;
    std::vector<size_t> progress;
    std::atomic<bool> stop{false};
    Schedule schedule;

    explicit ScheduleRun(const std::vector<std::string>& files)
        : schedule(
              files, [this](const FileResult& r) { printed.push_back(r.record.path); },
              [this](size_t done) { progress.push_back(done); }, [this] { return stop.load(); }) {}

    void finish(size_t i, const std::string& path) {
        FileResult r;
        r.record.path = path;
        schedule.finish(i, r);
    }
};

TEST(CliSchedule, RowsComeInTheOrderOfTheFiles) {
    ScheduleRun run({"a", "b", "c"});
    ASSERT_EQ(run.schedule.take(), 0u);
    ASSERT_EQ(run.schedule.take(), 1u);
    ASSERT_EQ(run.schedule.take(), 2u);
    run.finish(2, "c");
    EXPECT_TRUE(run.printed.empty());
    run.finish(0, "a");
    EXPECT_EQ(run.printed, (std::vector<std::string>{"a"}));
    run.finish(1, "b");
    EXPECT_EQ(run.printed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(run.progress.back(), 3u);
    EXPECT_EQ(run.schedule.take(), std::nullopt);
    run.schedule.finishRun();
    EXPECT_EQ(run.printed.size(), 3u);
}

// A later name of the same file (the same path, a hard or a symbolic link)
// starts only once the earlier is done; missing files are never tied.
TEST(CliSchedule, ALaterNameOfAFileWaitsForTheEarlier) {
    fixture::TempDir dir;
    const std::string a = (dir / "a.wav").string(), link = (dir / "link.wav").string(),
                      sym = (dir / "sym.wav").string(), other = (dir / "other.wav").string(),
                      missing = (dir / "missing.wav").string();
    fixture::WriteFile(a, {1});
    fixture::WriteFile(other, {2});
    std::filesystem::create_hard_link(a, link);
    std::filesystem::create_symlink(a, sym);
    ScheduleRun run({a, link, other, missing, missing, sym, a});
    EXPECT_EQ(run.schedule.take(), 0u);
    EXPECT_EQ(run.schedule.take(), 2u);
    EXPECT_EQ(run.schedule.take(), 3u);
    EXPECT_EQ(run.schedule.take(), 4u);
    run.finish(0, "a");
    EXPECT_EQ(run.schedule.take(), 1u);
    run.finish(1, "link");
    EXPECT_EQ(run.schedule.take(), 5u);
    run.finish(5, "sym");
    EXPECT_EQ(run.schedule.take(), 6u);
    for (size_t i : {2u, 3u, 4u, 6u}) run.finish(i, std::to_string(i));
    EXPECT_EQ(run.printed, (std::vector<std::string>{"a", "link", "2", "3", "4", "sym", "6"}));
    EXPECT_EQ(run.schedule.take(), std::nullopt);
}

TEST(CliSchedule, AStopLeavesOutTheFilesNeverStarted) {
    fixture::TempDir dir;
    const std::string a = (dir / "a.wav").string(), b = (dir / "b.wav").string();
    fixture::WriteFile(a, {1});
    fixture::WriteFile(b, {2});
    ScheduleRun run({a, a, b, b});
    ASSERT_EQ(run.schedule.take(), 0u);
    ASSERT_EQ(run.schedule.take(), 2u);
    run.stop = true;
    EXPECT_EQ(run.schedule.take(), std::nullopt);
    run.finish(2, "b");
    run.finish(0, "a");
    // The second name of a never started: the row of b is held until the
    // run ends.
    EXPECT_EQ(run.printed, (std::vector<std::string>{"a"}));
    run.schedule.finishRun();
    EXPECT_EQ(run.printed, (std::vector<std::string>{"a", "b"}));
}

TEST(CliSchedule, ManyWorkersPrintEachRowOnceInOrder) {
    constexpr size_t kFiles = 300;
    std::vector<std::string> files;
    for (size_t i = 0; i < kFiles; ++i) files.push_back("/nonexistent/plenart/" + std::to_string(i % 7));
    ScheduleRun run(files);
    auto work = [&] {
        while (std::optional<size_t> i = run.schedule.take()) run.finish(*i, std::to_string(*i));
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < 4; ++j) workers.emplace_back(work);
    for (auto& w : workers) w.join();
    run.schedule.finishRun();
    ASSERT_EQ(run.printed.size(), kFiles);
    for (size_t i = 0; i < kFiles; ++i) EXPECT_EQ(run.printed[i], std::to_string(i));
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), kFiles);
    for (size_t i = 1; i < run.progress.size(); ++i) EXPECT_LT(run.progress[i - 1], run.progress[i]);
}

}  // namespace
