// The main window: the file list, the information fields, the level
// controls, the two batch commands and their menus. The core processes every
// file on a worker thread; the window shows what it reports and writes each
// outcome into its row.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>

#include "commands/file_commands.h"
#include "run_summary.h"
#include "run_worker.h"
#include "user_dialogs.h"

namespace Ui {
class MainWindow;
}
class FileListModel;
class QMimeData;
class QDropEvent;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Without dialogs the system's own are used.
    explicit MainWindow(std::unique_ptr<UserDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    // Stops a run still going on and waits for the file in process to be
    // left as it was.
    ~MainWindow() override;

    // Loads these files in place of the list, as a choice in the open
    // dialog does.
    void openFiles(const QStringList& paths);
    // Adds these files at the end of the list, as a drop does.
    void addFiles(const QStringList& paths);
    // The level that Normalize moves each file's peak onto.
    double targetLevel() const;
    // With "Loudness (LUFS)" ticked, the loudness (LUFS) that Normalize
    // moves each file onto instead.
    std::optional<double> loudnessTarget() const;
    // A run or an undo goes on.
    bool isRunning() const { return run_.has_value() || undo_.has_value(); }
    // The object that runs the files on the work's thread; its signals say
    // where a run is.
    RunWorker* runWorker() const { return worker_; }

signals:
    // A run ended; its rows and the status line show how.
    void runFinished();
    // An undo ended; its rows and the status line show how.
    void undoFinished();
    // The headers of newly loaded files have been read; their rows say
    // which of them a run would not process.
    void filesChecked();

public slots:
    void chooseFiles();
    void addChosenFiles();
    void addChosenFolder();
    void normalizeAll();
    void compressAll();
    void normalizeSelected();
    void compressSelected();
    void stopRun();
    // Puts back the originals of the run Undo names.
    void undoLast();
    // Puts back the originals of recorded run id.
    void undoRun(const QString& id);
    // The "Earlier runs" dialog, from which a run can be undone.
    void showEarlierRuns();
    void removeSelected();
    void clearList();
    void selectAllRows();
    void openManual();
    void showAbout();

private slots:
    void followKnob();
    void adjustToZero(bool on);
    void normalizeByLoudness(bool on);
    void showFileInRow(int row);
    void fitStatusColumn();
    void showFileStarted(int index, int total);
    void showFileOutcome(int index, const plenart::FileOutcome& outcome);
    void finishRun();
    void showCheckedRow(quint64 id, const QString& row);
    void showProgress(quint64 position, quint64 maximum);
    void updateCommands();
    void showUndoOutcome(const QString& path, const QString& row, const QString& message, bool interrupted);
    void finishUndo(const QString& summary, const QString& damage, bool stopped);

protected:
    // A menu's status tip shows on the status line while the pointer is on
    // its entry; the line's own text comes back after.
    bool event(QEvent* e) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    // The run under way: its files by row id, in order, and what it did.
    struct Run {
        plenart::Command command;
        QList<RunItem> items;
        RunSummary summary;
        QString error;
        // Which files have their outcome: with several in process at once,
        // a failure may leave gaps.
        QList<bool> finished;
        // Files whose outcome ended the run.
        int ended = 0;
    };
    // The undo under way: the rows by path of its files not yet gone
    // through, and how many have their outcome.
    struct Undo {
        qsizetype files = 0;
        QHash<QString, quint64> rows;
        QString error;
        int reached = 0;
        int interrupted = 0;
    };

    void startRun(plenart::Command command, const QList<int>& rows);
    void setRunning(bool running);
    // Looks for the run Undo names, and names it on the action.
    void findUndoableRun();
    void checkFiles(const QList<RunItem>& items);
    QList<int> selectedRows() const;
    void showInformation(const plenart::WaveInfo& info);
    void clearReadings();
    void showStatus(const QString& text);
    void showFileCount();
    void showLoaded();
    // Disables w; a focus on it moves to the list first, never to the
    // control that follows it.
    void disable(QWidget* w);
    void reportError(const QString& text);
    void placeOnScreen();
    QStringList droppedWaveFiles(const QMimeData* mime) const;
    // Copy where the source allows it, else Link; never Move.
    static std::optional<Qt::DropAction> DropActionFor(const QDropEvent* e);

    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<UserDialogs> dialogs_;
    FileListModel* files_;
    // While a run goes on, looks at the file's position once per repaint
    // interval, for the stretches with no report.
    QTimer positionWatch_;
    quint64 levelSerial_ = 0;
    QThread workThread_;
    QThread checkThread_;
    RunWorker* worker_;
    RunWorker* checker_;
    std::optional<Run> run_;
    std::optional<Undo> undo_;
    // The run that Undo puts back: the newest one not undone whose record
    // is sound and that has a file to restore; empty when there is none.
    QString undoId_;
    bool closeRequested_ = false;
    bool placed_ = false;
    bool geometryRestored_ = false;
    // A run ended with "Adjust to 0.0dB" ticked leaves the knob free, until
    // the box changes.
    bool knobFreed_ = false;
    std::optional<QString> beforeTip_;
    // Unreadable files already reported on selection; each is reported once.
    QSet<QString> reported_;
};
