#include "commands/run_files.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "commands/batch.h"
#include "commands/run_record.h"
#include "commands/schedule.h"

namespace plenart {
namespace {

// The highest peak among the files, read on jobs threads; none when no file
// has one, or when a stop came first.
std::optional<double> AlbumPeak(const RunRequest& request, unsigned jobs, RunListener& listener) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<std::optional<double>> peaks(request.files.size());
    const auto work = [&] {
        for (size_t i; !stopped && (i = next++) < request.files.size();) {
            if (listener.stopRequested()) {
                stopped = true;
                break;
            }
            const std::unique_ptr<Listener> heard = listener.fileStarted(i, jobs > 1);
            peaks[i] = MeasurePeak(request.files[i], *heard).peak16;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    if (stopped || listener.stopRequested()) return std::nullopt;
    std::optional<double> top;
    for (const std::optional<double>& p : peaks)
        if (p && (!top || *p > *top)) top = p;
    return top;
}

}  // namespace

RunEnd RunFiles(const RunRequest& request, RunListener& listener) {
    unsigned jobs = request.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, request.files.size())));

    // A file named twice is processed once.
    Batch batch;
    ProcessOptions options;
    options.dryRun = request.dryRun;
    options.sync = request.sync;
    options.trashOriginals = request.trashOriginals;
    options.inPlace = request.inPlace;
    options.loudnessTarget = request.command == Command::Normalize ? request.loudnessTarget : std::nullopt;
    options.truePeakCeiling = request.truePeakCeiling;
    options.batch = &batch;
    if (request.album && request.command == Command::Normalize && !options.loudnessTarget) {
        options.albumPeak = AlbumPeak(request, jobs, listener);
        // Stopped while reading the peaks: no file was touched.
        if (!options.albumPeak && listener.stopRequested()) return RunEnd{0, !request.files.empty()};
    }
    const std::unique_ptr<RunRecord> record = RecordForRun(request.command, request.level, options);
    options.record = record.get();

    std::atomic<bool> failed{false};
    Schedule schedule(
        request.files,
        [&](size_t index, const FileOutcome& outcome) { listener.fileFinished(index, outcome); },
        [&](size_t done) { listener.filesDone(done); },
        [&] { return failed.load() || listener.stopRequested(); });

    // The calling thread is one of the jobs.
    const auto work = [&] {
        while (std::optional<size_t> i = schedule.take()) {
            FileOutcome outcome;
            {
                const std::unique_ptr<Listener> heard = listener.fileStarted(*i, jobs > 1);
                outcome = ProcessFile(request.files[*i], request.command, request.level, *heard, options);
            }
            if (request.endAtFailure && outcome.stopsRun()) failed = true;
            schedule.finish(*i, std::move(outcome));
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    RunEnd end;
    end.finished = schedule.finishRun();
    end.stopped = end.finished < request.files.size();
    return end;
}

}  // namespace plenart
