// Why a file could not be opened, found again after the core gave up on it.
#pragma once

#include <string>

namespace plenart::cli {

struct Cause {
    std::string text;
    bool plain = false;  // nothing more than the row already says
};

// What stands in the way of the path; empty when nothing explains it any
// more.
Cause CauseOf(const std::string& path, bool forWriting);

}  // namespace plenart::cli
