// The all-or-nothing rewrite: the new content goes into a hidden temporary
// beside the file, which then takes the file's place in one rename, so the
// path holds either the whole original or the whole result at every instant.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "wave/block_pass.h"
#include "wave/file_io.h"

namespace plenart {

// What tells a file from another, and whether it changed meanwhile.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    static FileIdentity Of(const struct stat& st);
    bool sameFile(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
    bool unchanged(const FileIdentity& o) const {
        return sameFile(o) && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// A replace that would change what the file is, or that the file system
// cannot take; its text says why.
class CannotReplace : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path a symbolic link leads to, so that the link stays a link; any
// other path as it is.
std::string ReplaceTarget(const std::string& path);

// Why target cannot be replaced, found before anything is created: other
// hard links, a folder we may not write, too little free space for a copy.
// Empty when nothing stands in the way.
std::string ReplaceObstacle(const WaveFile& file, const struct stat& st, const std::string& target);

// The names in each folder that look like temporaries of an interrupted
// run, so that a run over many files of one folder reads the folder once.
using LeftoverNames = std::map<std::string, std::vector<std::string>>;

// Removes the temporaries of target that an interrupted run left behind and
// that no live run holds. Reads the folder, or takes what known holds of it.
void RemoveLeftovers(const std::string& target, LeftoverNames* known = nullptr);

class Replacement {
public:
    // Creates the temporary, of the original's length, and gives it the
    // original's owner, group and extended attributes (ACLs among them).
    // Throws CannotReplace when one of those cannot be kept or the folder
    // refuses the temporary.
    Replacement(WaveFile& original, const struct stat& st, const std::string& target);
    // Removes the temporary unless it has taken the original's place.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    WaveFile& output() { return *temp_; }
    // Copies the bytes outside range unchanged; holes stay holes.
    void copyOutside(const SampleRange& range);

    struct Committed {
        FileIdentity identity;  // of the file now at the path
        std::string warning;    // the folder could not be synced
    };
    // Gives the temporary the original's mode, makes it durable when sync,
    // checks that the original is still what was read, runs beforeRename,
    // renames the temporary over the original and syncs the folder.
    Committed commit(const FileIdentity& read, bool sync, const std::function<void()>& beforeRename);

private:
    WaveFile& original_;
    struct stat st_;
    std::string target_;
    std::string tempPath_;
    std::unique_ptr<WaveFile> temp_;
    bool committed_ = false;
};

}  // namespace plenart
