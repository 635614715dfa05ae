/*
 * Runs normalize or compress over the files. ProcessFiles copies the settings into a RunRequest,
 * and RunFiles drives the work, calling back into a RunPrinter when a file starts, when it
 * finishes and with the number of files done. RunPrinter turns each FileOutcome into a FileRecord,
 * reports it as a row or JSON line, counts it for the summary and keeps the exit status. After the
 * run, the summary and any stop signal are reported on the Display.
 */
#include "cli/process_command.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/cli_output.h"
#include "cli/open_cause.h"
#include "cli/run_summary_text.h"
#include "cli/stop_signal.h"
#include "cli/terminal.h"
#include "commands/file_commands.h"
#include "commands/run_files.h"

namespace plenart::cli {
namespace {

// SameFile is reported as duplicate; NotKept becomes Failed in JSON, though the summary counts it
// on its own.
JsonOutcome OutcomeOf(FileOutcome::Kind kind) {
    using Kind = FileOutcome::Kind;
    using Out = JsonOutcome;
    switch (kind) {
        case Kind::Done: return Out::Done;
        case Kind::Silent: return Out::Silent;
        case Kind::NoAudio: return Out::NoAudio;
        case Kind::Refused: return Out::Refused;
        case Kind::Missing: return Out::Missing;
        case Kind::Unopenable: return Out::Unopenable;
        case Kind::Failed: return Out::Failed;
        case Kind::Interrupted: return Out::Interrupted;
        case Kind::SameFile: return Out::Duplicate;
        case Kind::NotKept: return Out::Failed;
    }
    return Out::Failed;
}

// A Done record carries one main value: the loudness when the run measured it, or else
// outcome.value as the peak for normalize or as the average gain for compress.
FileRecord RecordOf(Command command, const std::string& path, const FileOutcome& outcome, bool* sayCause) {
    FileRecord r;
    r.path = path;
    r.outcome = OutcomeOf(outcome.kind);
    r.row = English(outcome.row);
    if (outcome.kind == FileOutcome::Kind::Done) {
        if (outcome.loudnessLufs)
            r.loudnessLufs = outcome.loudnessLufs;
        else if (command == Command::Normalize)
            r.peakDb = outcome.value;
        else
            r.gainDb = outcome.value;
    }
    if (outcome.truePeakDbtp) r.truePeakDbtp = outcome.truePeakDbtp;
    // peakLimited is set only together with an applied gain.
    if (outcome.gainDb) {
        r.appliedGainDb = outcome.gainDb;
        r.peakLimited = outcome.peakLimited;
    }
    if (!outcome.message.empty()) r.message = English(outcome.message);
    *sayCause = false;
    // For opening failures, what CauseOf finds for writing replaces the core's message when it
    // finds anything; *sayCause asks for it on standard error unless it is plain.
    if (outcome.kind == FileOutcome::Kind::Missing || outcome.kind == FileOutcome::Kind::Unopenable) {
        Cause cause = CauseOf(path, true);
        if (!cause.text.empty()) r.message = cause.text;
        *sayCause = !cause.text.empty() && !cause.plain;
    }
    return r;
}

// Rows on standard output in the order of the files; with one job, the
// file's status and a progress bar on the terminal, with more, a count.
class RunPrinter final : public RunListener {
public:
    RunPrinter(const Settings& s, const RunRequest& request, Display& display)
        : settings_(s), request_(request), display_(display), total_(std::to_string(request.files.size())) {}

    // The listener's second argument is true only when files do not run in parallel.
    std::unique_ptr<Listener> fileStarted(size_t, bool inParallel) override {
        return std::make_unique<FileListener>(display_, !inParallel);
    }
    // index is the file's position in request.files, so the record names the path as given.
    void fileFinished(size_t index, const FileOutcome& outcome) override {
        bool sayCause = false;
        const FileRecord r = RecordOf(request_.command, request_.files[index], outcome, &sayCause);
        counts.count(outcome);
        // quiet keeps rows off but still sends a cause worth saying to standard error.
        if (settings_.quiet) {
            if (sayCause && r.message) display_.message("plenart-cli: " + EscapeForRow(r.path) + ": " + *r.message);
        } else {
            Report(display_, r, settings_.json, sayCause);
        }
        // Once any file fails, status stays 1.
        if (!outcome.ok()) status = 1;
    }
    // The running count of finished files appears only in parallel runs.
    void filesDone(size_t done) override {
        if (parallel) display_.transient(std::to_string(done) + "/" + total_ + " files done");
    }
    bool stopRequested() override { return StopRequested(); }

    int status = 0;
    bool parallel = false;
    RunCounts counts;

private:
    const Settings& settings_;
    const RunRequest& request_;
    Display& display_;
    const std::string total_;
};

}  // namespace

int ProcessFiles(const Settings& s) {
    CatchStopSignals();
    RunRequest request;
    request.command = s.command == CliCommand::Normalize ? Command::Normalize : Command::Compress;
    request.level = s.level;
    request.loudnessTarget = s.options.loudnessTarget;
    request.truePeakCeiling = s.options.truePeakCeiling;
    request.trashOriginals = s.options.trashOriginals;
    request.dryRun = s.options.dryRun;
    request.sync = s.options.sync;
    request.inPlace = s.options.inPlace;
    // jobs 0 means one per hardware thread; hardware_concurrency may return 0, hence the max with
    // 1.
    request.jobs = s.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : s.jobs;
    request.album = s.album;
    request.outputFolder = s.outputDir;
    request.overwrite = s.overwrite;
    request.files = s.files;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    Display display(terminal);
    RunPrinter printer(s, request, display);
    // Parallel only when more than one job can actually run: 8 jobs on 1 file is not parallel.
    printer.parallel = std::min<size_t>(request.jobs, request.files.size()) > 1;
    const RunEnd end = RunFiles(request, printer);
    display.transient("");
    // A failure of the run as a whole returns 1 before any summary.
    if (!end.failure.empty()) {
        display.message("plenart-cli: " + English(end.failure));
        return 1;
    }
    const int signal = StopSignal();
    // The text summary goes to standard error on a terminal or when quiet or summary asks for it;
    // the JSON summary only on request.
    if (terminal || s.quiet || s.summary) {
        RunCounts& counts = printer.counts;
        counts.files = request.files.size();
        counts.stopped = end.stopped || signal != 0;
        // finished counts files that got an outcome: 10 files with 7 finished leave 3 not
        // processed.
        counts.notProcessed = request.files.size() - end.finished;
        display.message("plenart-cli: " + SummaryText(request.command, counts));
        if (s.json && (s.quiet || s.summary)) display.row(SummaryJson(request.command, counts));
    }
    // A stop signal replaces the files' status with 128 plus its number, such as 130 for SIGINT.
    if (signal != 0) {
        display.message(std::string("plenart-cli: stopped by ") + SignalName(signal));
        return 128 + signal;
    }
    return printer.status;
}

}  // namespace plenart::cli
