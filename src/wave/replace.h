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

// What tells a file from another, and whether it changed meanwhile. The
// change time is set by the system on every change and no program can set
// it back, so an edit that restores size and mtime still shows; a new file
// given a freed inode number shows too, as its change time is its own.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    static FileIdentity Of(const struct stat& st);
    bool sameFile(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
    bool unchanged(const FileIdentity& o) const {
        return sameFile(o) && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// The folder of a file, held open for the file's whole turn: every later
// step names the file relative to it, so a rename of the folder or a swap of
// a folder on the way changes nothing.
class HeldFolder {
public:
    // Throws FileError naming shownAs when the folder cannot be opened.
    HeldFolder(const std::string& path, const std::string& shownAs);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int fd() const { return fd_; }
    // Its absolute path, where it is now; empty when that is unknown.
    std::string absolute() const;

private:
    int fd_ = -1;
    std::string path_;
};

// A replace that would change what the file is, or that the file system
// cannot take; its message says why.
class CannotReplace : public MessageError {
public:
    using MessageError::MessageError;
};

// The path a symbolic link leads to, so that the link stays a link; any
// other path as it is.
std::string ReplaceTarget(const std::string& path);

// False when a symbolic link anywhere on the way of path (a folder or the
// file, or a link a link leads through) lies in a sticky folder that others
// may write and is owned neither by us nor by the folder's owner: the rule
// the system applies with protected symlinks, applied here to every part
// and also where the system does not. folder, when given, receives the
// status of the folder the walk found the file in, so that the folder
// opened afterwards can be checked to be that one.
bool MayFollow(const std::string& path, struct stat* folder = nullptr);

// Why the file name in folder cannot be replaced, found before anything is
// created: other hard links, a folder we may not write, too little free
// space for a copy. Empty when nothing stands in the way.
Message ReplaceObstacle(const WaveFile& file, const struct stat& st, const HeldFolder& folder);

// The names in each folder that look like temporaries of an interrupted
// run, by folder, so that a run over many files of one folder reads the
// folder once.
using LeftoverNames = std::map<std::string, std::vector<std::string>>;

// Removes the temporaries of the file name in folder (original, of status
// st) that an interrupted run left behind and that no live run holds: only
// files that carry our mark, belong to us or to the file's owner, and have
// no other link. Reads the folder, or takes what known holds of it.
void RemoveLeftovers(const HeldFolder& folder, const std::string& name, WaveFile& original,
                     const struct stat& st, LeftoverNames* known = nullptr);
// The same for descriptors held of the folder and of the file.
void RemoveLeftovers(int folderFd, const std::string& name, int original, const struct stat& st,
                     LeftoverNames* known = nullptr);

// The hidden name of a temporary for name, without its random end: unique
// for every name, however long.
std::string TempPrefix(const std::string& name);

// Letters and digits at random, kRandomNameChars of them, that make the
// names of temporaries unique.
constexpr size_t kRandomNameChars = 6;
std::string RandomChars();

// The extended attribute that marks a temporary as ours while it is written.
extern const char kTempMarkAttribute[];
// Sets that mark on the temporary fd; false when the file system refuses it
// although it keeps attributes.
bool MarkAsTemporary(int fd);

// Gives to the extended attributes (ACLs among them) that from has, our
// mark aside, and only those. Throws CannotReplace when one cannot be kept.
void CopyXattrs(int from, int to);

class Replacement {
public:
    // Creates the temporary in folder, of the original's length, and gives
    // it the original's owner, group and extended attributes (ACLs among
    // them). Throws CannotReplace when one of those cannot be kept or the
    // folder refuses the temporary.
    Replacement(WaveFile& original, const struct stat& st, const HeldFolder& folder, const std::string& name);
    // Removes the temporary unless it has taken the original's place.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    WaveFile& output() { return *temp_; }
    // Copies the bytes outside range unchanged; holes stay holes.
    void copyOutside(const SampleRange& range);

    struct Committed {
        FileIdentity identity;  // of the file now at the path
        Message warning;        // the folder could not be synced
    };
    // Gives the temporary the original's mode, makes it durable when sync,
    // checks that the original is still what was read, runs beforeRename
    // with the identity the result has (its change time aside), checks again
    // (a link beforeRename made to the original is allowed), renames the
    // temporary over the original and syncs the folder.
    Committed commit(const FileIdentity& read, bool sync,
                     const std::function<void(const FileIdentity& result)>& beforeRename);
    // Whether the result has taken the original's place.
    bool committed() const { return committed_; }

private:
    void checkUnchanged(const FileIdentity& read, bool ownLinkAllowed);

    WaveFile& original_;
    struct stat st_;
    const HeldFolder& folder_;
    std::string name_;
    std::string tempName_;
    std::unique_ptr<WaveFile> temp_;
    bool committed_ = false;
};

// A result written as a new file in another folder, the original left as
// it is: a hidden temporary there, then one step into place, which never
// replaces a file of that name unless asked to.
class NewFile {
public:
    // Creates the temporary for name in folder, of the original's size
    // (st); shownAs names the result in messages.
    NewFile(WaveFile& original, const struct stat& st, const HeldFolder& folder, const std::string& name,
            const std::string& shownAs);
    // Removes the temporary unless it has been put in place.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    WaveFile& output() { return *temp_; }
    // Copies the bytes outside range unchanged; holes stay holes.
    void copyOutside(const SampleRange& range);
    // Gives it the original's permissions, makes it durable when sync, and
    // puts it at its name: by a link, which fails (FileError) where a file
    // of that name is, or with overwrite by a rename over that file. Then
    // syncs the folder; the warning says when that failed.
    Replacement::Committed place(bool sync, bool overwrite);

private:
    WaveFile& original_;
    struct stat st_;
    const HeldFolder& folder_;
    std::string name_, shownAs_, tempName_;
    std::unique_ptr<WaveFile> temp_;
    bool placed_ = false;
};

}  // namespace plenart
