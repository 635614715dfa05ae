// plenart-cli normalize and compress: every file of the run through the
// per-file procedure, on one or more jobs, rows in the order of the files.
#pragma once

#include "cli/arguments.h"

namespace plenart::cli {

// The exit status: 0, 1 when a file was refused or failed, or 128 + the
// signal's number after a stop signal.
int ProcessFiles(const Settings& settings);

}  // namespace plenart::cli
