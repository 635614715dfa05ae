// The files a command works on: the names given, a folder standing for its
// .wav files, and the names read from a list.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace plenart::cli {

// Replaces settings.files by the files they stand for, the names of
// --files-from after the arguments. A folder gives its .wav files (the
// extension in any case), each folder's entries by name and, with
// settings.recursive, its subfolders' in their place among them; a symbolic
// link to a folder inside is never followed, and with oneFileSystem neither
// is a mount. A folder that gives no file stays itself, so that the run
// refuses it as before. Returns what could not be read, one line each, for
// standard error; the files found are still there.
std::vector<std::string> ListFiles(Settings& settings);

// The names in a list: one a line, or each ending with NUL. Empty names are
// skipped; a last name may lack its end.
std::vector<std::string> SplitNames(const std::string& text, bool nullSeparated);

}  // namespace plenart::cli
