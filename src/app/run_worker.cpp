#include "run_worker.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <memory>

#include "commands/file_check.h"
#include "commands/run_files.h"
#include "commands/run_record.h"
#include "commands/undo.h"
#include "core_text.h"

namespace {

std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// The core's listener for one file on a job's thread: discrete reports go
// out as they come; the per-block ones are kept for the window to look at,
// and only those that start, end or open a step of a file go out. Of files
// in process at once, only the one started last shows its steps.
class RunWorker::Forwarder final : public plenart::Listener {
public:
    Forwarder(RunWorker& worker, quint64 serial) : worker_(worker), serial_(serial) {}

    void status(const plenart::Message& text) override {
        if (!shown()) return;
        phase_ = true;
        emit worker_.statusChanged(CoreText(text));
    }
    void notice(const plenart::Message& text) override { emit worker_.noticed(CoreText(text)); }
    void info(const plenart::WaveInfo& info) override {
        if (shown()) emit worker_.infoRead(info);
    }
    void peakLevel(int level) override {
        if (shown()) emit worker_.peakLevelFound(level);
    }
    void blockLevel(int64_t level) override {
        if (!shown()) return;
        level_ = static_cast<int>(std::clamp<int64_t>(level, INT_MIN, INT_MAX));
        levelPending_ = true;
        worker_.setLatestBlockLevel(level_);
    }
    void progress(uint64_t position, uint64_t maximum) override {
        if (!shown()) return;
        worker_.setLatestPosition(position, maximum);
        if (position != 0 && position != maximum && !phase_) return;
        if (position != 0) phase_ = false;
        if (levelPending_) {
            levelPending_ = false;
            emit worker_.blockLevelChanged(level_);
        }
        emit worker_.progressed(position, maximum);
    }
    bool stopRequested() override { return worker_.stopRequested(); }

private:
    bool shown() const { return worker_.shownFile_.load() == serial_; }

    RunWorker& worker_;
    const quint64 serial_;
    int level_ = 0;
    bool levelPending_ = false;
    bool phase_ = false;
};

// A run's files through the core's run loop, reported as signals.
class RunWorker::RunReports final : public plenart::RunListener {
public:
    RunReports(RunWorker& worker, int total) : worker_(worker), total_(total) {}

    std::unique_ptr<plenart::Listener> fileStarted(size_t index, bool) override {
        const quint64 serial = ++worker_.shownFile_;
        emit worker_.fileStarted(static_cast<int>(index), total_);
        return std::make_unique<Forwarder>(worker_, serial);
    }
    void fileFinished(size_t index, const plenart::FileOutcome& outcome) override {
        emit worker_.fileFinished(static_cast<int>(index), outcome);
    }
    bool stopRequested() override { return worker_.stopRequested(); }

private:
    RunWorker& worker_;
    const int total_;
};

RunWorker::RunWorker(QObject* parent) : QObject(parent) {
    qRegisterMetaType<RunItem>();
    qRegisterMetaType<RunJob>();
    qRegisterMetaType<plenart::FileOutcome>();
    qRegisterMetaType<plenart::WaveInfo>();
}

void RunWorker::run(const RunJob& job) {
    plenart::RunRequest request;
    request.command = job.command;
    request.level = job.level;
    request.loudnessTarget = job.loudnessTarget;
    // Every replaced original goes to the Trash, where a file manager can
    // restore it, and the run is recorded so that undo can put it back.
    request.trashOriginals = true;
    request.jobs = jobs_;
    // A file that fails ends the run: the window shows why at once.
    request.endAtFailure = true;
    for (const RunItem& item : job.items) request.files.push_back(Encode(item.path));
    RunReports reports(*this, static_cast<int>(job.items.size()));
    plenart::RunFiles(request, reports);
    emit runFinished();
}

void RunWorker::check(const QList<RunItem>& items) {
    for (const RunItem& item : items) {
        const plenart::Message row = plenart::CheckFile(Encode(item.path));
        if (!row.empty()) emit checked(item.id, CoreText(row));
    }
    emit checkFinished();
}

void RunWorker::undo(const QString& id) {
    plenart::UndoOptions options;
    options.stopRequested = [this] { return stopRequested(); };
    const plenart::UndoSummary s = plenart::UndoRun(id.toStdString(), options, [this](const plenart::UndoOutcome& o) {
        emit undoFileFinished(QFile::decodeName(o.path.c_str()), CoreText(o.row), CoreText(o.message),
                              o.kind == plenart::UndoOutcome::Kind::Interrupted);
    });
    // "12 files: 11 restored, 1 changed since the run", each part translated.
    QStringList parts;
    for (const plenart::Message& part : plenart::UndoSummaryParts(s)) parts << CoreText(part);
    const QString head = CoreText(plenart::UndoSummaryHead(s));
    const QString summary = parts.isEmpty() ? head : tr("%1: %2").arg(head, parts.join(QStringLiteral(", ")));
    // Passed-over parts of the record are said along with any damage.
    QStringList problems;
    if (!s.damage.empty()) problems << CoreText(s.damage);
    for (const plenart::Message& note : s.notes) problems << CoreText(note);
    emit undoFinished(summary, problems.join(QLatin1Char('\n')), s.stopped);
}
