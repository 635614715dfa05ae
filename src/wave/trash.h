// The desktop's Trash, as the freedesktop.org Trash specification lays it
// out, so that any file manager lists and restores what is put there.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plenart {

// Keeps the file at path (st its status) in the Trash of its file system by
// a hard link, after writing the record of where it came from. Nothing is
// copied. Returns why no Trash could take it, or an empty text.
std::string LinkIntoTrash(const std::string& path, const struct stat& st);

}  // namespace plenart
