// One run over a list of files, as both front ends start it: the order its
// jobs take the files in, the outcomes handed over in order, the end at a
// failure and at a stop, and the record an undo reads.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/wav_fixture.h"
#include "commands/run_files.h"
#include "commands/run_record.h"
#include "commands/schedule.h"
#include "commands/undo.h"

namespace {

using plenart::FileOutcome;
using plenart::RunFiles;
using plenart::RunRequest;
using plenart::Schedule;
using Kind = plenart::FileOutcome::Kind;

// A schedule whose rows and progress are recorded; driven from one thread
// unless a test starts more.
struct ScheduleRun {
    std::vector<std::string> printed;
    std::vector<size_t> handed;
    std::vector<size_t> progress;
    std::atomic<bool> stop{false};
    Schedule schedule;

    explicit ScheduleRun(const std::vector<std::string>& files)
        : schedule(
              files, [this](size_t i, const FileOutcome& o) {
                  handed.push_back(i);
                  printed.push_back(plenart::English(o.row));
              },
              [this](size_t done) { progress.push_back(done); }, [this] { return stop.load(); }) {}

    void finish(size_t i, const std::string& path) {
        FileOutcome o;
        o.row = plenart::Message(plenart::TextId::Unlisted, {path});
        schedule.finish(i, o);
    }
};

TEST(RunSchedule, RowsComeInTheOrderOfTheFiles) {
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
TEST(RunSchedule, ALaterNameOfAFileWaitsForTheEarlier) {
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

TEST(RunSchedule, AStopLeavesOutTheFilesNeverStarted) {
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

TEST(RunSchedule, ManyWorkersPrintEachRowOnceInOrder) {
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
    for (size_t i = 0; i < kFiles; ++i) {
        EXPECT_EQ(run.printed[i], std::to_string(i));
        EXPECT_EQ(run.handed[i], i);
    }
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), kFiles);
    for (size_t i = 1; i < run.progress.size(); ++i) EXPECT_LT(run.progress[i - 1], run.progress[i]);
}

// What a run reported, as a front end hears it.
struct Heard final : plenart::RunListener {
    std::mutex mutex;
    std::vector<size_t> started, finished;
    std::vector<Kind> kinds;
    std::vector<bool> parallel;
    std::atomic<bool> stop{false};
    size_t stopAfter = static_cast<size_t>(-1);

    std::unique_ptr<plenart::Listener> fileStarted(size_t index, bool inParallel) override {
        std::lock_guard<std::mutex> hold(mutex);
        started.push_back(index);
        parallel.push_back(inParallel);
        return std::make_unique<plenart::Listener>();
    }
    void fileFinished(size_t index, const FileOutcome& outcome) override {
        finished.push_back(index);
        kinds.push_back(outcome.kind);
        if (index == stopAfter) stop = true;
    }
    bool stopRequested() override { return stop.load(); }
};

std::vector<int16_t> Quiet(size_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i % 50) * 100 - 2500);
    return s;
}

// Files in a folder of their own, the Trash and the records beside them.
struct RunFolder {
    fixture::TempDir dir;
    RunFolder() {
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    }
    ~RunFolder() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }
    std::string wave(const std::string& name) {
        const auto p = dir / name;
        fixture::WriteFile(p, fixture::Wav(Quiet(3000)));
        return p.string();
    }
};

// Every file once, outcomes in the order of the files whatever the jobs, a
// second name of a file processed once, and the run recorded so that undo
// puts every original back.
TEST(RunFiles, EveryFileOnceInOrderRecordedForUndo) {
    for (const unsigned jobs : {1u, 2u, 4u}) {
        SCOPED_TRACE(jobs);
        RunFolder f;
        RunRequest request;
        request.command = plenart::Command::Normalize;
        request.level = -6;
        request.trashOriginals = true;
        request.jobs = jobs;
        std::vector<fixture::Bytes> before;
        for (int i = 0; i < 12; ++i) {
            request.files.push_back(f.wave("f" + std::to_string(i) + ".wav"));
            before.push_back(fixture::ReadFile(request.files.back()));
        }
        request.files.push_back(request.files[3]);
        Heard heard;
        const plenart::RunEnd end = RunFiles(request, heard);
        EXPECT_EQ(end.finished, 13u);
        EXPECT_FALSE(end.stopped);
        ASSERT_EQ(heard.finished.size(), 13u);
        for (size_t i = 0; i < 13; ++i) EXPECT_EQ(heard.finished[i], i);
        EXPECT_EQ(heard.started.size(), 13u);
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(heard.kinds[i], Kind::Done);
        EXPECT_EQ(heard.kinds[12], Kind::SameFile);
        for (const bool p : heard.parallel) EXPECT_EQ(p, jobs > 1);
        for (size_t i = 0; i < 12; ++i) EXPECT_NE(fixture::ReadFile(request.files[i]), before[i]);

        const std::vector<std::string> runs = plenart::ListRuns();
        ASSERT_EQ(runs.size(), 1u);
        const plenart::UndoSummary undone = plenart::UndoRun(runs[0], {}, [](const plenart::UndoOutcome&) {});
        EXPECT_EQ(undone.restored, 12u);
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(fixture::ReadFile(request.files[i]), before[i]);
    }
}

// A file that fails ends the run when asked to: no file starts after it,
// and the files never started get no outcome; otherwise the run goes on.
// A stop starts no further file either.
TEST(RunFiles, AFailureOrAStopStartsNoFurtherFile) {
    struct Case {
        const char* name;
        bool endAtFailure;
        size_t stopAfter;
        std::vector<size_t> finished;
    };
    const Case cases[] = {
        {"failure ends the run", true, static_cast<size_t>(-1), {0, 1}},
        {"failure does not end the run", false, static_cast<size_t>(-1), {0, 1, 2, 3}},
        {"stop after the first file", false, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder f;
        RunRequest request;
        request.command = plenart::Command::Compress;
        request.endAtFailure = c.endAtFailure;
        request.files = {f.wave("a.wav"), (f.dir / "missing.wav").string(), f.wave("c.wav"), f.wave("d.wav")};
        const fixture::Bytes c0 = fixture::ReadFile(request.files[2]);
        Heard heard;
        heard.stopAfter = c.stopAfter;
        const plenart::RunEnd end = RunFiles(request, heard);
        EXPECT_EQ(heard.finished, c.finished);
        EXPECT_EQ(heard.started, c.finished);
        EXPECT_EQ(end.finished, c.finished.size());
        EXPECT_EQ(end.stopped, c.finished.size() < 4);
        if (c.finished.size() > 1) {
            EXPECT_EQ(heard.kinds[1], Kind::Missing);
        }
        EXPECT_EQ(fixture::ReadFile(request.files[2]) == c0, c.finished.size() < 3);
        // Not kept, not recorded.
        EXPECT_TRUE(plenart::ListRuns().empty());
    }
}

// An album's peak lower than a file's own (the file grew louder after the
// peaks were read) never makes that file clip: it takes its own peak's gain.
TEST(RunFiles, AFileLouderThanItsAlbumTakesItsOwnGain) {
    RunFolder f;
    const std::string path = f.wave("a.wav");
    const fixture::Bytes original = fixture::ReadFile(path);
    plenart::Listener quiet;
    plenart::ProcessFile(path, plenart::Command::Normalize, -6, quiet);
    const fixture::Bytes alone = fixture::ReadFile(path);
    fixture::WriteFile(path, original);
    plenart::ProcessOptions options;
    options.albumPeak = 100;
    const FileOutcome o = plenart::ProcessFile(path, plenart::Command::Normalize, -6, quiet, options);
    EXPECT_EQ(o.kind, Kind::Done);
    EXPECT_EQ(fixture::ReadFile(path), alone);
    ASSERT_TRUE(o.gainDb);
}

}  // namespace
