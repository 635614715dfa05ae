/*
 * Keeps Batch's shared state behind a pointer. A map from (device, inode) to identity and the
 * leftover names share one mutex. A separate queue, with its own mutex, holds descriptors for up
 * to two closer threads started on demand. The destructor sets closing and joins the threads,
 * which return only once the queue is empty, so every queued descriptor is closed first.
 */
#include "commands/batch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <thread>
#include <utility>

#include "wave/file_io.h"
#include "wave/replace.h"

namespace plenart {

struct Batch::State {
    void closeWaiting();

    std::mutex closeMutex;
    std::condition_variable closeWake;
    std::deque<int> toClose;
    bool closing = false;
    // Started lazily in closeLater, one per call until both slots hold a thread.
    std::thread closers[2];

    mutable std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, FileIdentity> files;
    LeftoverNames leftovers;
};

Batch::Batch() : state_(std::make_unique<State>()) {}

Batch::~Batch() {
    {
        std::lock_guard<std::mutex> hold(state_->closeMutex);
        state_->closing = true;
    }
    state_->closeWake.notify_all();
    for (std::thread& t : state_->closers)
        if (t.joinable()) t.join();
}

bool Batch::contains(const FileIdentity& id) const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    auto it = state_->files.find({id.dev, id.ino});
    // A matching inode whose identity has since changed is a new file under a reused inode number,
    // so it is not contained.
    return it != state_->files.end() && it->second.unchanged(id);
}

void Batch::add(const FileIdentity& id) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    // Overwrites what an earlier add recorded for the same inode.
    state_->files[{id.dev, id.ino}] = id;
}

void Batch::removeLeftovers(const HeldFolder& folder, const std::string& name, WaveFile& original,
                            const struct stat& st) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    // Held under the map's mutex, so two threads never read the same folder's leftovers at once.
    RemoveLeftovers(folder, name, original, st, &state_->leftovers);
}

void Batch::closeLater(int fd) {
    // Beyond this many waiting, the caller closes it itself.
    constexpr size_t kMostWaiting = 64;
    State& s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.closeMutex);
        // With 64 already queued, fd stays set and the caller closes it after the lock is
        // released.
        if (s.toClose.size() < kMostWaiting) {
            s.toClose.push_back(fd);
            for (std::thread& t : s.closers)
                if (!t.joinable()) {
                    t = std::thread([&s] { s.closeWaiting(); });
                    break;
                }
            // Marks the descriptor as queued, so it is not closed here too.
            fd = -1;
        }
    }
    if (fd >= 0) {
        Sys().close(fd);
        return;
    }
    s.closeWake.notify_one();
}

void Batch::State::closeWaiting() {
    std::unique_lock<std::mutex> hold(closeMutex);
    for (;;) {
        // Wakes for work or for closing; with closing set, it still takes the waiting descriptors
        // until none are left.
        closeWake.wait(hold, [this] { return closing || !toClose.empty(); });
        if (toClose.empty()) return;
        const int fd = toClose.front();
        toClose.pop_front();
        // Unlocked during the close, which can wait on the disk, so closeLater and the other
        // closer are not held up.
        hold.unlock();
        Sys().close(fd);
        hold.lock();
    }
}

}  // namespace plenart
