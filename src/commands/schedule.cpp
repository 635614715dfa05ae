/*
 * Hands out a run's files to worker threads and passes their outcomes on in file order. The
 * constructor ties each file to the nearest earlier argument naming the same device and inode, and
 * take starts a file only once that one is Done. finish stores an outcome and, unless another
 * worker is already printing, prints every consecutive Done outcome and the progress count with
 * the lock released. finishRun, once the workers return, prints what is still held.
 */
#include "commands/schedule.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <utility>

#include "wave/file_io.h"

namespace plenart {

Schedule::Schedule(const std::vector<std::string>& files, Print print, Progress progress, Stopped stopped)
    : after_(files.size(), kNone),
      state_(files.size()),
      print_(std::move(print)),
      progress_(std::move(progress)),
      stopped_(std::move(stopped)) {
    std::vector<std::pair<dev_t, ino_t>> ids(files.size());
    std::vector<bool> known(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        // A file that cannot be stat'ed is never tied to another, so it runs freely.
        known[i] = Sys().fstatat(AT_FDCWD, files[i].c_str(), &st, 0) == 0;
        ids[i] = {st.st_dev, st.st_ino};
        // Scans downward so the nearest match wins: with a, b, a2, a3 all one file except b, a3
        // waits on a2, which waits on a.
        for (size_t j = i; j-- > 0;) {
            if (known[j] && known[i] && ids[j] == ids[i]) {
                after_[i] = j;
                break;
            }
        }
    }
    results_.resize(files.size());
}

std::optional<size_t> Schedule::take() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (stopped_()) return std::nullopt;
        while (first_ < state_.size() && state_[first_] != State::Waiting) ++first_;
        bool waiting = false;
        for (size_t i = first_; i < state_.size(); ++i) {
            if (state_[i] != State::Waiting) continue;
            if (after_[i] == kNone || state_[after_[i]] == State::Done) {
                state_[i] = State::Started;
                return i;
            }
            waiting = true;
        }
        if (!waiting) return std::nullopt;
        // Timed, so that a stop signal is seen without a notification.
        changed_.wait_for(hold, std::chrono::milliseconds(100));
    }
}

void Schedule::finish(size_t i, FileOutcome outcome) {
    std::unique_lock<std::mutex> hold(mutex_);
    results_[i] = std::move(outcome);
    state_[i] = State::Done;
    ++done_;
    changed_.notify_all();
    // The worker printing already will reach this row: it looks again,
    // under the lock, before it stops printing.
    if (printing_) return;
    printing_ = true;
    for (;;) {
        // Only the unbroken run of Done files from next_ is printed; a later Done file waits for
        // the earlier ones.
        if (next_ < state_.size() && state_[next_] == State::Done) {
            FileOutcome o = std::move(*results_[next_]);
            const size_t at = next_++;
            ++handed_;
            // Unlocked so other workers can record outcomes meanwhile; printing_ keeps them from
            // printing too.
            hold.unlock();
            print_(at, o);
            hold.lock();
        } else if (done_ != shownDone_) {
            shownDone_ = done_;
            hold.unlock();
            progress_(shownDone_);
            hold.lock();
        } else {
            break;
        }
    }
    printing_ = false;
}

size_t Schedule::finishRun() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (; next_ < state_.size(); ++next_) {
        // Files never started after a stop are skipped, so handed_ can stay below the file count.
        if (state_[next_] != State::Done) continue;
        print_(next_, *results_[next_]);
        ++handed_;
    }
    return handed_;
}

}  // namespace plenart
