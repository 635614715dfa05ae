// plenart-cli undo: lists the recorded runs and undoes one of them.
#pragma once

#include <string>
#include <vector>

namespace plenart::cli {

// Runs `undo` with args (args[0] is "undo"); its exit status. A stop signal
// ends it between files or while it waits for a file's lock.
int UndoCommand(const std::vector<std::string>& args);

}  // namespace plenart::cli
