#include "run_worker.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <climits>

#include "commands/file_check.h"

namespace {

std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The core's listener on the worker thread: discrete reports go out as they
// come, the per-block ones are held until a repaint interval has passed.
class RunWorker::Forwarder final : public plenart::Listener {
public:
    explicit Forwarder(RunWorker& worker) : worker_(worker) {}

    void status(const std::string& text) override {
        phase_ = true;
        emit worker_.statusChanged(Text(text));
    }
    void notice(const std::string& text) override { emit worker_.noticed(Text(text)); }
    void info(const plenart::WaveInfo& info) override { emit worker_.infoRead(info); }
    void peakLevel(int level) override { emit worker_.peakLevelFound(level); }
    void blockLevel(int64_t level) override {
        level_ = static_cast<int>(std::clamp<int64_t>(level, INT_MIN, INT_MAX));
        levelPending_ = true;
    }
    void progress(uint64_t position, uint64_t maximum) override {
        worker_.setLatestPosition(position, maximum);
        const auto now = Clock::now();
        // A file's start and end, and the first step after a new status,
        // always show; between them, one report per interval carries the
        // latest position and level.
        if (position != 0 && position != maximum && !phase_ && now - last_ < std::chrono::milliseconds(kRepaintMs))
            return;
        last_ = now;
        if (position != 0) phase_ = false;
        if (levelPending_) {
            levelPending_ = false;
            emit worker_.blockLevelChanged(level_);
        }
        emit worker_.progressed(position, maximum);
    }
    bool stopRequested() override { return worker_.stopRequested(); }

private:
    using Clock = std::chrono::steady_clock;
    RunWorker& worker_;
    Clock::time_point last_{};
    int level_ = 0;
    bool levelPending_ = false;
    bool phase_ = false;
};

RunWorker::RunWorker(QObject* parent) : QObject(parent) {
    qRegisterMetaType<RunItem>();
    qRegisterMetaType<RunJob>();
    qRegisterMetaType<plenart::FileOutcome>();
    qRegisterMetaType<plenart::WaveInfo>();
}

void RunWorker::run(const RunJob& job) {
    Forwarder forwarder(*this);
    // Every replaced original goes to the Trash, where a file manager can
    // restore it; a file named twice is processed once.
    plenart::Batch batch;
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    options.batch = &batch;
    options.loudnessTarget = job.loudnessTarget;
    const int total = static_cast<int>(job.items.size());
    int reached = 0;
    for (; reached < total && !stopRequested(); ++reached) {
        emit fileStarted(reached, total);
        const plenart::FileOutcome outcome =
            plenart::ProcessFile(Encode(job.items[reached].path), job.command, job.level, forwarder, options);
        emit fileFinished(reached, outcome);
        if (outcome.stopsRun()) {
            ++reached;
            break;
        }
    }
    emit runFinished(reached);
}

void RunWorker::check(const QList<RunItem>& items) {
    for (const RunItem& item : items) {
        const std::string row = plenart::CheckFile(Encode(item.path));
        if (!row.empty()) emit checked(item.id, Text(row));
    }
    emit checkFinished();
}
