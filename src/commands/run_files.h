// One run of a command over a list of files, as both front ends start it:
// the batch, the record that undo reads, the schedule over the jobs and the
// stop. The front end only renders what the run reports.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/file_commands.h"

namespace plenart {

struct RunRequest {
    Command command = Command::Normalize;
    // Normalize: where each file's peak lands, on the program's level scale;
    // with a loudness target, its integrated loudness lands there instead
    // (LUFS), the true peak held at the ceiling (dBTP).
    double level = 0;
    std::optional<double> loudnessTarget;
    double truePeakCeiling = kDefaultTruePeakCeiling;
    // See ProcessOptions. Kept originals make the run undoable: it is recorded.
    bool trashOriginals = false;
    bool dryRun = false;
    bool sync = true;
    bool inPlace = false;
    // Files in process at once; 0: one per processor.
    unsigned jobs = 1;
    // No file starts after one whose outcome stops a run (FileOutcome::stopsRun).
    bool endAtFailure = false;
    // Normalize onto a peak level: the files are an album, and all take the
    // one gain that moves the highest peak among them onto the level. A file
    // that cannot be measured is left out of that peak and gets its own row.
    bool album = false;
    // Not empty: each result is written as a new file of its file's name in
    // this folder (made when missing), and the originals are only read; a
    // file of that name there is replaced only with overwrite.
    std::string outputFolder;
    bool overwrite = false;
    std::vector<std::string> files;
};

class RunListener {
public:
    virtual ~RunListener() = default;
    // A file starts, on the thread of the job that takes it; the listener
    // returned hears its reports until its outcome is given, or, for an
    // album's first pass over its files, until its peak is found. parallel:
    // other files may be in process at the same time.
    virtual std::unique_ptr<Listener> fileStarted(size_t index, bool parallel) = 0;
    // Each file's outcome, one at a time and in the order of the files,
    // from whichever job finished it.
    virtual void fileFinished(size_t index, const FileOutcome& outcome) = 0;
    // How many files have their outcome, each time it grows.
    virtual void filesDone(size_t /*done*/) {}
    // Asked before each file is taken: true starts no further file. The
    // file in process hears its own listener's stopRequested.
    virtual bool stopRequested() { return false; }
};

struct RunEnd {
    size_t finished = 0;  // files that got their outcome
    bool stopped = false;  // a stop or a failure left files never started
    // Why no file was started: the output folder cannot be used.
    Message failure;
};

// Never throws for a file: each one's trouble is its outcome.
RunEnd RunFiles(const RunRequest& request, RunListener& listener);

}  // namespace plenart
