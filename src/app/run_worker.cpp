#include "run_worker.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <climits>

#include "commands/file_check.h"
#include "commands/run_record.h"
#include "commands/undo.h"
#include "core_text.h"

namespace {

std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// The core's listener on the worker thread: discrete reports go out as they
// come; the per-block ones are kept for the window to look at, and only
// those that start, end or open a step of a file go out.
class RunWorker::Forwarder final : public plenart::Listener {
public:
    explicit Forwarder(RunWorker& worker) : worker_(worker) {}

    void status(const plenart::Message& text) override {
        phase_ = true;
        emit worker_.statusChanged(CoreText(text));
    }
    void notice(const plenart::Message& text) override { emit worker_.noticed(CoreText(text)); }
    void info(const plenart::WaveInfo& info) override { emit worker_.infoRead(info); }
    void peakLevel(int level) override { emit worker_.peakLevelFound(level); }
    void blockLevel(int64_t level) override {
        level_ = static_cast<int>(std::clamp<int64_t>(level, INT_MIN, INT_MAX));
        levelPending_ = true;
        worker_.setLatestBlockLevel(level_);
    }
    void progress(uint64_t position, uint64_t maximum) override {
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
    RunWorker& worker_;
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
    // So that undo can put the run back.
    const auto record = plenart::RecordForRun(job.command, job.level, options);
    options.record = record.get();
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
