// The order in which a run's jobs take its files, and in which their
// outcomes are handed over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/file_commands.h"

namespace plenart {

// The files of the run, each started once every earlier name of the same
// file is done, so that the later one is the row that says so whatever the
// timing. Outcomes are handed over in the order of the files by whichever
// worker finishes the next one, so that no thread waits on another to print.
class Schedule {
public:
    using Print = std::function<void(size_t index, const FileOutcome&)>;
    using Progress = std::function<void(size_t done)>;
    using Stopped = std::function<bool()>;

    // Names of one file are found by device and inode, once, here.
    Schedule(const std::vector<std::string>& files, Print print, Progress progress, Stopped stopped);

    // The next file to process, or none when every file is taken or a stop
    // was asked for. Waits while the only files left wait on others.
    std::optional<size_t> take();
    // Records a file's outcome, and hands over every one now next in order.
    void finish(size_t i, FileOutcome outcome);
    // Once every worker has returned: the outcomes still held, leaving out
    // the files never started after a stop. How many were handed over.
    size_t finishRun();

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    enum class State { Waiting, Started, Done };
    std::vector<size_t> after_;  // the earlier argument naming the same file
    std::vector<State> state_;
    std::vector<std::optional<FileOutcome>> results_;
    size_t handed_ = 0;
    size_t done_ = 0;
    size_t first_ = 0;  // no file before it is waiting
    size_t next_ = 0;   // the next outcome to hand over
    size_t shownDone_ = 0;
    bool printing_ = false;
    Print print_;
    Progress progress_;
    Stopped stopped_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace plenart
