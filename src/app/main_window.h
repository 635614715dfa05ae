// The main window: the file list, the information fields, the level
// controls and the two batch commands. The core processes every file; the
// window shows what the core reports and writes each outcome into its row.
#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commands/file_commands.h"
#include "user_dialogs.h"

namespace Ui {
class MainWindow;
}
namespace plenart {
struct WaveInfo;
}
class FileListModel;
class QMimeData;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Without dialogs the system's own are used.
    explicit MainWindow(std::unique_ptr<UserDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Loads these files as a choice in the open dialog would.
    void openFiles(const QStringList& paths);
    // The level that Normalize moves each file's peak onto.
    double targetLevel() const;
    // With "Loudness (LUFS)" ticked, the loudness (LUFS) that Normalize
    // moves each file onto instead.
    std::optional<double> loudnessTarget() const;

public slots:
    void chooseFiles();
    void normalizeAll();
    void compressAll();
    void clearList();

private slots:
    void followKnob();
    void adjustToZero(bool on);
    void normalizeByLoudness(bool on);
    void showFileInRow(int row);
    void fitStatusColumn();

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    class RunListener;

    void runAll(plenart::Command command);
    void setRunning(bool running);
    void showInformation(const plenart::WaveInfo& info);
    void clearReadings();
    void showStatus(const QString& text);
    void showFileCount();
    void showProgress(uint64_t position, uint64_t maximum);
    // The one net for errors: whatever body throws is shown, never passed on.
    void guarded(const std::function<void()>& body);
    void reportError(const QString& text);
    void placeOnScreen();
    QStringList droppedWaveFiles(const QMimeData* mime) const;

    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<UserDialogs> dialogs_;
    FileListModel* files_;
    std::unique_ptr<RunListener> listener_;
    bool running_ = false;
    bool closeRequested_ = false;
    bool placed_ = false;
    // Unreadable files already reported on selection; each is reported once.
    QSet<QString> reported_;
};
