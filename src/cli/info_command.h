// plenart-cli info: each file's format, read from its header, and on request
// its loudness.
#pragma once

#include "cli/arguments.h"

namespace plenart::cli {

// The exit status: 0, or 1 when a file could not be read or is refused.
int Info(const Settings& settings);

}  // namespace plenart::cli
