/*
 * Runs one command over a list of files on a number of job threads, the calling thread being one
 * of them. It first builds the options every file shares: the output folder, opened before any
 * file starts, and, for an album normalize, a first pass over all files that finds their common
 * peak or loudness. Then a Schedule hands out file indices, each job processes its file with its
 * own listener, and finished outcomes go back through the Schedule, which reports them to the
 * RunListener. A stop or a failure that ends the run lets started files finish but starts no new
 * one.
 */
#include "commands/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "commands/batch.h"
#include "commands/run_record.h"
#include "commands/command_parts.h"
#include "commands/schedule.h"
#include "wave/file_io.h"
#include "wave/replace.h"

namespace plenart {
namespace {

// A first pass over every file, on jobs threads, as an album needs: false
// when a stop came first.
bool ReadEveryFile(const RunRequest& request, unsigned jobs, RunListener& listener,
                   const std::function<void(size_t, Listener&)>& readOne) {
    // next is shared by all jobs; each takes next++ so every index is read by exactly one job, and
    // stopped lets one job's stop end the others.
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto work = [&] {
        // stopped is checked before next++, so no index is taken once a stop is seen.
        for (size_t i; !stopped && (i = next++) < request.files.size();) {
            if (listener.stopRequested()) {
                stopped = true;
                break;
            }
            // The file's listener lives until readOne returns.
            const std::unique_ptr<Listener> heard = listener.fileStarted(i, jobs > 1);
            readOne(i, *heard);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    // A stop asked after the last file was taken still counts, so the caller touches no file.
    return !stopped && !listener.stopRequested();
}

// The highest peak among the files; none when no file has one.
std::optional<double> AlbumPeak(const RunRequest& request, unsigned jobs, RunListener& listener, bool* stopped) {
    // One slot per file, so the jobs write separate elements without a lock.
    std::vector<std::optional<double>> peaks(request.files.size());
    *stopped = !ReadEveryFile(request, jobs, listener, [&](size_t i, Listener& heard) {
        peaks[i] = MeasurePeak(request.files[i], heard).peak16;
    });
    std::optional<double> top;
    // Files without a peak are skipped: peaks {-3, none, -1} give -1.
    for (const std::optional<double>& p : peaks)
        if (p && (!top || *p > *top)) top = p;
    return top;
}

// The files' loudness as one programme and their highest true peak; none
// when no file can be measured. A file that cannot is left out.
std::optional<AlbumLoudnessFigures> AlbumLoudnessOf(const RunRequest& request, unsigned jobs,
                                                     RunListener& listener, bool* stopped) {
    std::vector<std::optional<Loudness>> readings(request.files.size());
    std::vector<std::optional<FileIdentity>> identities(request.files.size());
    *stopped = !ReadEveryFile(request, jobs, listener, [&](size_t i, Listener& heard) {
        try {
            // Known as measured only when the file is the same before and after.
            struct stat before {}, after {};
            const bool seen = Sys().fstatat(AT_FDCWD, request.files[i].c_str(), &before, 0) == 0;
            readings[i] = MeasureLoudness(request.files[i], heard);
            if (seen && Sys().fstatat(AT_FDCWD, request.files[i].c_str(), &after, 0) == 0 &&
                FileIdentity::Of(before).unchanged(FileIdentity::Of(after)))
                identities[i] = FileIdentity::Of(after);
        } catch (const Stopped&) {
        } catch (const std::exception&) {
            // Its own row in the second pass says why.
        }
    });
    std::vector<Loudness> measured;
    AlbumLoudnessFigures album;
    for (size_t i = 0; i < readings.size(); ++i) {
        if (!readings[i]) continue;
        if (identities[i])
            album.files[{identities[i]->dev, identities[i]->ino}] = {*identities[i], *readings[i]};
        measured.push_back(std::move(*readings[i]));
    }
    const std::optional<double> loudness = AlbumLoudness(measured);
    if (!loudness) return std::nullopt;
    album.loudness = *loudness;
    // Starting at minus infinity lets the first file's true peak always win the max.
    album.truePeakDb = -HUGE_VAL;
    for (const Loudness& l : measured) album.truePeakDb = std::max(album.truePeakDb, l.truePeakDb());
    return album;
}

}  // namespace

RunEnd RunFiles(const RunRequest& request, RunListener& listener) {
    unsigned jobs = request.jobs;
    // hardware_concurrency may report 0, hence the floor of 1.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    // Never more jobs than files, and at least one: 8 jobs over 3 files gives 3; an empty list
    // gives 1.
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
    OutputFolder output;
    if (!request.outputFolder.empty()) {
        output.path = request.outputFolder;
        output.overwrite = request.overwrite;
        // An existing folder is fine; a dry run never makes one.
        if (!request.dryRun && Sys().mkdirat(AT_FDCWD, output.path.c_str(), 0777) != 0 && errno != EEXIST) {
            RunEnd end;
            end.failure = Message(TextId::ErrorCreate, {output.path, std::strerror(errno)});
            // With no files there is nothing left unstarted, so the run does not count as stopped.
            end.stopped = !request.files.empty();
            return end;
        }
        try {
            output.folder = std::make_unique<HeldFolder>(output.path, output.path);
        } catch (const FileError& e) {
            // A dry run makes nothing: a folder still to be made is fine.
            if (!request.dryRun || e.code() != ENOENT) {
                RunEnd end;
                end.failure = e.message();
                end.stopped = !request.files.empty();
                return end;
            }
        }
        options.outputFolder = &output;
        // The originals stay where they are: nothing to keep, nothing to undo.
        options.trashOriginals = false;
        options.inPlace = false;
    }
    // With a loudness target the album takes one loudness; without, one peak.
    if (request.album && request.command == Command::Normalize) {
        bool stopped = false;
        if (options.loudnessTarget)
            options.albumLoudness = AlbumLoudnessOf(request, jobs, listener, &stopped);
        else
            options.albumPeak = AlbumPeak(request, jobs, listener, &stopped);
        // Stopped while reading the files: none was touched.
        if (stopped) {
            RunEnd end;
            end.stopped = !request.files.empty();
            return end;
        }
    }
    // Null for a dry run or when originals are not kept; options.record is then null too.
    const std::unique_ptr<RunRecord> record = RecordForRun(request.command, request.level, options);
    options.record = record.get();

    // Set by any job when endAtFailure applies; the Schedule's stop check reads it alongside the
    // listener's.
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
                // The inner scope ends the file's listener before its outcome is handed to the
                // schedule.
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
    // Fewer outcomes than files means some file never started.
    end.stopped = end.finished < request.files.size();
    return end;
}

}  // namespace plenart
