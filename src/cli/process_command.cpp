#include "cli/process_command.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_output.h"
#include "cli/open_cause.h"
#include "cli/schedule.h"
#include "cli/stop_signal.h"
#include "cli/terminal.h"
#include "commands/file_commands.h"
#include "commands/run_record.h"

namespace plenart::cli {
namespace {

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

FileResult Process(const Settings& s, const std::string& path, Listener& listener, const ProcessOptions& options) {
    const Command command = s.command == CliCommand::Normalize ? Command::Normalize : Command::Compress;
    const FileOutcome outcome = ProcessFile(path, command, s.level, listener, options);
    FileResult result;
    result.ok = outcome.ok();
    FileRecord& r = result.record;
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
    if (outcome.gainDb) {
        r.appliedGainDb = outcome.gainDb;
        r.peakLimited = outcome.peakLimited;
    }
    if (!outcome.message.empty()) r.message = English(outcome.message);
    if (outcome.kind == FileOutcome::Kind::Missing || outcome.kind == FileOutcome::Kind::Unopenable) {
        Cause cause = CauseOf(path, true);
        if (!cause.text.empty()) r.message = cause.text;
        result.sayCause = !cause.text.empty() && !cause.plain;
    }
    return result;
}

}  // namespace

int ProcessFiles(const Settings& s) {
    CatchStopSignals();
    unsigned jobs = s.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, s.files.size()));
    Display display(isatty(STDERR_FILENO) == 1);
    Batch batch;
    ProcessOptions options = s.options;
    options.batch = &batch;
    const auto record = RecordForRun(s.command == CliCommand::Normalize ? Command::Normalize : Command::Compress,
                                     s.level, options);
    options.record = record.get();
    int status = 0;
    const std::string total = std::to_string(s.files.size());
    Schedule schedule(
        s.files,
        [&](const FileResult& r) {
            Report(display, r.record, s.json, r.sayCause);
            if (!r.ok) status = 1;
        },
        [&](size_t done) {
            if (jobs > 1) display.transient(std::to_string(done) + "/" + total + " files done");
        },
        &StopRequested);

    // This thread is one of the workers.
    const auto work = [&] {
        while (std::optional<size_t> i = schedule.take()) {
            FileListener listener(display, jobs == 1);
            schedule.finish(*i, Process(s, s.files[*i], listener, options));
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    schedule.finishRun();
    display.transient("");
    if (const int signal = StopSignal(); signal != 0) {
        display.message(std::string("plenart-cli: stopped by ") + SignalName(signal));
        return 128 + signal;
    }
    return status;
}

}  // namespace plenart::cli
