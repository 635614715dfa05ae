// The desktop's Trash, as the freedesktop.org Trash specification lays it
// out, so that any file manager lists and restores what is put there.
#pragma once

#include <sys/stat.h>

#include <string>

#include "text/message.h"

namespace plenart {

class WaveFile;

// Where a kept original lies in the Trash, or why it could not be kept.
struct TrashEntry {
    // Empty when kept; else one of ours, or the system's cause.
    MessageArg why;
    std::string keptPath;  // the entry under files/, absolute
    std::string infoPath;  // its record under info/, absolute
    // A copy in the home Trash; otherwise a hard link to the original file.
    bool byCopy = false;
    // Taken on the descriptors the keeping used, never looked up again by
    // path: the folders files/ and info/, and the kept entry itself.
    dev_t filesDev = 0, infoDev = 0;
    ino_t filesIno = 0, infoIno = 0;
    struct stat keptStat {};
    bool kept() const { return why.empty(); }
};

// Keeps the file name in the folder held open as folderFd (absolute its
// path, st its status) in a Trash of its file system by a hard link, after
// writing the record of where it came from. Nothing is copied. Every Trash
// folder is opened step by step, never through a symbolic link, and checked
// on its descriptor.
TrashEntry LinkIntoTrash(int folderFd, const std::string& name, const std::string& absolute,
                         const struct stat& st);
// The same for a path.
TrashEntry LinkIntoTrash(const std::string& path, const struct stat& st);

// Keeps a copy of the open file (absolute its path, st its status) in the
// user's home Trash, made durable before this returns; a name too long for
// the Trash is shortened there, its record holds the whole path.
TrashEntry CopyIntoTrash(WaveFile& file, const std::string& absolute, const struct stat& st);

// A second name of the file (absolute its path, st its status) that a run
// killed between its link into the Trash and its rename left behind: an
// entry of the Trash a link would go to, of the very same inode, whose
// record names this path. The path still holds that original, so entry and
// record go and nothing is lost. True when one went.
bool SettleLeftoverLink(const std::string& absolute, const struct stat& st);

// Whether the files/ folder held as filesFd (keptPath an entry in it, as
// recorded) lies in a Trash of the running user: files/ and the Trash folder
// above it ours and closed to others, and a shared .Trash above that one
// this program would choose.
bool InOwnTrash(int filesFd, const std::string& keptPath);

// Takes a kept entry out of the Trash again, its record first; for an
// original that in the end was not replaced.
void DropFromTrash(const TrashEntry& entry);

}  // namespace plenart
