// The desktop's Trash, as the freedesktop.org Trash specification lays it
// out, so that any file manager lists and restores what is put there.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plenart {

// Where a kept original lies in the Trash, or why it could not be kept.
struct TrashEntry {
    std::string why;       // empty when kept
    std::string keptPath;  // the entry under files/, absolute
    std::string infoPath;  // its record under info/, absolute
    bool kept() const { return why.empty(); }
};

// Keeps the file at path (st its status) in the Trash of its file system by
// a hard link, after writing the record of where it came from. Nothing is
// copied.
TrashEntry LinkIntoTrash(const std::string& path, const struct stat& st);

}  // namespace plenart
