// What one run of the commands shares across its files.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace plenart {

// The files one run has handled, by device and inode, so that a file named
// twice (a second path, a symbolic or a hard link) is handled once. Files of
// one run may be processed at once by several threads.
class Batch {
public:
    Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Closes the descriptors still waiting.
    ~Batch();

    bool contains(dev_t dev, ino_t ino) const;
    void add(dev_t dev, ino_t ino);
    // Removes target's interrupted runs' temporaries, reading each folder
    // once per run.
    void removeLeftovers(const std::string& target);
    // Closes a replaced original's descriptor on one of two threads. The
    // last close of a file that is no longer named frees its blocks, which
    // can wait on the disk, and holds nothing to report.
    void closeLater(int fd);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plenart
