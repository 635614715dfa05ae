// The window's work off its own thread: the files of a run or an undo, and
// the header check of newly loaded files. What it learns reaches the window through
// queued signals; of the per-block reports (progress, block levels) only a
// file's start and end and each new step's first report are signalled, and
// the window looks at the latest of them once per repaint interval.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

#include "commands/file_commands.h"
#include "wave/wave_header.h"

// One file of a run or a check: its row's lasting id and its path.
struct RunItem {
    quint64 id = 0;
    QString path;
};

struct RunJob {
    plenart::Command command = plenart::Command::Normalize;
    double level = 0;
    std::optional<double> loudnessTarget;
    QList<RunItem> items;
};

Q_DECLARE_METATYPE(RunItem)
Q_DECLARE_METATYPE(RunJob)
Q_DECLARE_METATYPE(plenart::FileOutcome)
Q_DECLARE_METATYPE(plenart::WaveInfo)

class RunWorker : public QObject {
    Q_OBJECT

public:
    // Repaints of progress come no closer than this.
    static constexpr int kRepaintMs = 16;

    explicit RunWorker(QObject* parent = nullptr);

    // From any thread: the file in process is abandoned, left as it was,
    // and no further file is started. Cleared by the window before a run.
    void requestStop() { stop_.store(true); }
    void clearStop() { stop_.store(false); }
    bool stopRequested() const { return stop_.load(); }
    // Files of a run in process at once; 0: one per processor.
    void setJobs(unsigned jobs) { jobs_ = jobs; }

    // From any thread: where the file in process is and its latest block
    // level, as last reported; serial counts the block levels.
    struct Position {
        quint64 position = 0, maximum = 0;
        int blockLevel = 0;
        quint64 serial = 0;
    };
    Position latestPosition() const {
        std::lock_guard<std::mutex> hold(positionMutex_);
        return position_;
    }

public slots:
    void run(const RunJob& job);
    // Reads each file's header; reports only the files a run would not
    // process, with the row it would give them.
    void check(const QList<RunItem>& items);
    // Puts back the originals of recorded run id, file by file.
    void undo(const QString& id);

signals:
    void fileStarted(int index, int total);
    // Outcomes come in the order of the files; a file a stop or a failure
    // left unstarted gets none.
    void fileFinished(int index, const plenart::FileOutcome& outcome);
    void runFinished();
    void statusChanged(const QString& text);
    void infoRead(const plenart::WaveInfo& info);
    void progressed(quint64 position, quint64 maximum);
    void peakLevelFound(int level);
    void blockLevelChanged(int level);
    void noticed(const QString& text);
    void checked(quint64 id, const QString& row);
    // Every file of a check has been read.
    void checkFinished();
    // One file of an undo: its path, its row, for an error the message, and
    // whether a stop left it as it was.
    void undoFileFinished(const QString& path, const QString& row, const QString& message, bool interrupted);
    // An undo ended: its summary line, why the record was not trusted (empty
    // when it was), and whether a stop cut it short.
    void undoFinished(const QString& summary, const QString& damage, bool stopped);

private:
    class Forwarder;
    class RunReports;
    void setLatestPosition(quint64 position, quint64 maximum) {
        std::lock_guard<std::mutex> hold(positionMutex_);
        position_.position = position;
        position_.maximum = maximum;
    }
    void setLatestBlockLevel(int level) {
        std::lock_guard<std::mutex> hold(positionMutex_);
        position_.blockLevel = level;
        ++position_.serial;
    }

    std::atomic<bool> stop_{false};
    unsigned jobs_ = 1;
    // The file whose steps the window shows: the one started last.
    std::atomic<quint64> shownFile_{0};
    mutable std::mutex positionMutex_;
    Position position_;
};
