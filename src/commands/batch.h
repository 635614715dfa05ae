// What one run of the commands shares across its files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace plenart {

struct FileIdentity;
class HeldFolder;
class WaveFile;

// The files one run has handled, so that a file named twice (a second path,
// a symbolic or a hard link) is handled once. A file counts as handled only
// while it is what the run left: same inode and change time, so that a new
// file given a freed inode number is a new file. Files of one run may be
// processed at once by several threads.
class Batch {
public:
    Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Closes the descriptors still waiting.
    ~Batch();

    bool contains(const FileIdentity& id) const;
    // Records id, or what the file with its inode became.
    void add(const FileIdentity& id);
    // Removes the interrupted runs' temporaries of the file name in folder,
    // reading each folder once per run.
    void removeLeftovers(const HeldFolder& folder, const std::string& name, WaveFile& original,
                         const struct stat& st);
    // Closes a replaced original's descriptor on one of two threads. The
    // last close of a file that is no longer named frees its blocks, which
    // can wait on the disk, and holds nothing to report.
    void closeLater(int fd);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plenart
