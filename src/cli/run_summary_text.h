// The line a batch ends with, in the same English as the window's status bar
// ("12 files: 10 normalised, 1 silent, 1 refused"), and its counts for JSON.
// The window words it through tr(); the window's tests hold the two together.
#pragma once

#include <cstddef>
#include <string>

#include "commands/file_commands.h"

namespace plenart::cli {

struct RunCounts {
    size_t files = 0;  // in the run
    size_t done = 0, silent = 0, noAudio = 0, refused = 0, sameFile = 0, notKept = 0;
    size_t failed = 0;  // missing, unopenable, failed or interrupted
    size_t keptInTrash = 0, changed = 0;
    bool stopped = false;
    size_t notProcessed = 0;  // when stopped

    void count(const FileOutcome& outcome);
};

std::string SummaryText(Command command, const RunCounts& counts);
// {"summary": {...}} and a newline.
std::string SummaryJson(Command command, const RunCounts& counts);

}  // namespace plenart::cli
