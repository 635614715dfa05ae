// The main window: file list, level controls and the two batch commands.
// Every file is processed by the core; the window only shows what the core
// reports and writes each file's outcome into its row.
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commands/file_commands.h"

namespace Ui {
class TForm1;
}
class QFileDialog;
class QLabel;
class QMimeData;
class VrHyperButton;
class WindowListener;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Stand-ins for the modal dialogs, so that tests can answer them.
    // OpenFiles answers the chosen paths, or nothing when cancelled.
    std::function<std::optional<QStringList>()> OpenFiles;
    std::function<void(const QString& text)> ShowError;

    // True while the list holds files and no command runs.
    bool ListReady = false;

    // The list: row 0 is the title row, files are rows 1 .. RowCount() - 1.
    int RowCount() const;
    QString Keys(int row) const;
    QString Values(int row) const;
    void SetValues(const QString& key, const QString& text);
    QString TitleCaption(int column) const;

    QString StatusText() const;  // panel 1 of the status bar
    bool Running() const { return running_; }
    // The target level that Normalize uses for its next file.
    double TargetLevel() const;

    // Loads these paths as the open dialog's choice would.
    void LoadFiles(const QStringList& paths);
    // The .wav files that a drop of these local paths loads: files as given,
    // folders as their .wav files sorted by name.
    static QStringList WaveFilesOf(const QStringList& paths);

    // Shows a file's progress on Gp1, whose int range is scaled to fit.
    void SetProgress(uint64_t position, uint64_t maximum);

    // Called after each progress report, before pending events are
    // processed; for tests.
    std::function<void(uint64_t position, uint64_t maximum)> OnProgress;

    QFileDialog* Open1 = nullptr;

public slots:
    void SpeedButton1Click();  // "Wave files"
    void SpeedButton2Click();  // "Compress"
    void SpeedButton3Click();  // "Normalize"
    void SpeedButton4Click();  // "Clear"
    void SpeedButton5Click();  // "Exit"
    void CheckBox2Click();
    void Slider2Change();
    void vle1SelectCell(int ARow);

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    friend class WindowListener;

    void FormCreate();
    void ShowWaveInfo(const QString& path);
    plenart::FileOutcome NormalizeFile(const QString& path, double level);
    plenart::FileOutcome CompressFile(const QString& path);
    void RunBatch(plenart::Command command);

    void SetStatus(const QString& text);
    void FillInfo(const plenart::WaveInfo& info);
    void Lock();
    void Completion();
    void ProcessPendingEvents();
    void EmptyList();
    QStringList DroppedWaveFiles(const QMimeData* mime) const;
    // Runs a handler's body; an error it throws is shown, never passed on.
    void Guarded(const std::function<void()>& body);
    QList<QWidget*> LockedControls() const;

    std::unique_ptr<Ui::TForm1> ui_;
    bool running_ = false;
    bool closeRequested_ = false;
    bool centred_ = false;
    std::unique_ptr<WindowListener> listener_;
};
