/*
 * Drives the main window: the list of loaded wave files, the file-information labels, the level
 * controls and the batch commands. A batch runs on the window's own thread. RunBatch calls the
 * core once per file through WindowListener, whose progress report moves the bar and processes
 * pending events, so the window keeps repainting and taking clicks. While a run is in process,
 * running_ turns away loads, new runs and drops, and closeRequested_ holds a close until the run
 * ends. ListReady keeps cell selection from reading the list while it is being rebuilt. Rows are
 * addressed from 1, with row 0 standing for the title row.
 */
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

#include "ui_tform1.h"
#include "wave/wave_header.h"

namespace {

// Applied by HintPauseStyle, which FormCreate installs.
constexpr int kHintPauseMs = 100;
// The average line as it reads with no average; loading, clearing, a knob change and Lock all
// reset it to this.
const QString kAverageZero = QStringLiteral("AVERAGE: 0dB");

// Hints show 100 ms after the pointer comes to rest.
class HintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the tooltip wake-up delay changes; every other hint comes from the wrapped style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Paths reach the core in QFile's local 8-bit file name encoding.
std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Maps the core's reports onto the controls.
class WindowListener final : public plenart::Listener {
public:
    explicit WindowListener(TForm1& form) : form_(form) {}
    void status(const std::string& text) override { form_.SetStatus(Text(text)); }
    // A file's header info arriving locks the controls; Completion unlocks them when the run ends.
    void info(const plenart::WaveInfo& info) override {
        form_.FillInfo(info);
        form_.Lock();
    }
    // Progress is the only report that yields to the event loop, so repaints, clicks and close
    // requests are handled between blocks; this re-entry is why running_ guards the commands.
    void progress(uint64_t position, uint64_t maximum) override {
        form_.SetProgress(position, maximum);
        // OnProgress, when set, sees every report, including those the bar skips as less than a
        // pixel.
        if (form_.OnProgress) form_.OnProgress(position, maximum);
        form_.ProcessPendingEvents();
    }
    void peakLevel(int level) override { form_.ui_->Num4->setValue(level); }
    // Levels outside the int range are clamped, not wrapped, before they reach the meter.
    void blockLevel(int64_t level) override {
        form_.ui_->Level1->setPosition(static_cast<int>(std::clamp<int64_t>(level, INT_MIN, INT_MAX)));
    }

private:
    TForm1& form_;
};

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    Q_INIT_RESOURCE(pictures);
    ui_->setupUi(this);

    // Stands in for "MS Sans Serif" 8 pt: a sans serif of the same pixel
    // height, narrow enough that every caption fits its place.
    QFont font(QStringLiteral("Liberation Sans"));
    // A pixel size rather than a point size, so the text height does not depend on the screen's
    // dots per inch.
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // Labels take the width of their text, as auto-sized labels do: the font
    // is a little wider than the one the places were measured in.
    for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4, ui_->Label5,
                          ui_->Label6, ui_->Label7, ui_->Label9, ui_->Label10})
        label->resize(std::max(label->width(), label->fontMetrics().horizontalAdvance(label->text()) + 1),
                      label->height());
    // The check box keeps its designed width unless its text needs more.
    ui_->CheckBox2->resize(std::max(ui_->CheckBox2->width(), ui_->CheckBox2->sizeHint().width()),
                           ui_->CheckBox2->height());

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(665, 436);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/plenart.svg")));
    setAcceptDrops(true);

    // The dialog is a child of the window and is reused for every load.
    Open1 = new QFileDialog(this, QStringLiteral("Select wav file"));
    Open1->setObjectName(QStringLiteral("Open1"));
    Open1->setNameFilter(QStringLiteral("wave files (*.wav)"));
    Open1->setFileMode(QFileDialog::ExistingFiles);
    Open1->setAcceptMode(QFileDialog::AcceptOpen);
    Open1->setDefaultSuffix(QStringLiteral("wav"));
    Open1->setDirectory(QDir::homePath());
    Open1->setSizeGripEnabled(true);
    // OpenFiles and ShowError are replaceable function members; these defaults show the dialog and
    // a message box. A cancelled dialog gives nullopt.
    OpenFiles = [this]() -> std::optional<QStringList> {
        if (Open1->exec() != QDialog::Accepted) return std::nullopt;
        return Open1->selectedFiles();
    };
    ShowError = [this](const QString& text) {
        QMessageBox::critical(this, QStringLiteral("Plenart"), text);
    };

    QTableWidget* list = ui_->vle1;
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // Column 0 is fixed at 369 pixels and column 1 takes the rest; a long path is elided from the
    // left, so its file name stays visible.
    list->horizontalHeader()->resizeSection(0, 369);
    list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->horizontalHeader()->setSectionsClickable(false);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->setTextElideMode(Qt::ElideLeft);
    EmptyList();

    // Clicks on the status bar pass through to whatever lies beneath it.
    ui_->StatusBar1->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui_->SpeedButton1, &QAbstractButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui_->SpeedButton2, &QAbstractButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(ui_->SpeedButton3, &QAbstractButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(ui_->SpeedButton4, &QAbstractButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(ui_->SpeedButton5, &QAbstractButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(ui_->Slider2, &VrWheel::changed, this, &TForm1::Slider2Change);
    connect(ui_->CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    // Table rows count from 0 and vle1SelectCell counts from 1, so row 0 of the table is passed as
    // 1. A row of -1, meaning no current cell, is ignored.
    connect(list, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0) vle1SelectCell(row + 1);
    });

    // Keyboard: Alt and the underlined letter of each command.
    ui_->SpeedButton1->setShortcut(QKeySequence(QStringLiteral("Alt+W")));
    ui_->SpeedButton3->setShortcut(QKeySequence(QStringLiteral("Alt+N")));
    ui_->SpeedButton2->setShortcut(QKeySequence(QStringLiteral("Alt+C")));
    ui_->SpeedButton4->setShortcut(QKeySequence(QStringLiteral("Alt+L")));
    ui_->SpeedButton5->setShortcut(QKeySequence(QStringLiteral("Alt+X")));
    // Alt+A clicks the check box only while it is enabled, so the lock during a run also covers
    // the shortcut.
    auto* adjust = new QShortcut(QKeySequence(QStringLiteral("Alt+A")), this);
    connect(adjust, &QShortcut::activated, this, [this] {
        if (ui_->CheckBox2->isEnabled()) ui_->CheckBox2->click();
    });
    auto* toList = new QShortcut(QKeySequence(QStringLiteral("Alt+F")), this);
    connect(toList, &QShortcut::activated, list, [list] { list->setFocus(Qt::ShortcutFocusReason); });
    auto* toKnob = new QShortcut(QKeySequence(QStringLiteral("Alt+K")), this);
    connect(toKnob, &QShortcut::activated, this, [this] {
        ui_->Slider2->setFocus(Qt::ShortcutFocusReason);
    });

    // The listener is created only after setupUi, because its reports write straight to the
    // controls.
    listener_ = std::make_unique<WindowListener>(*this);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    ui_->Num3->setValue(-40);
    // The style is replaced only once per application, so a second window does not wrap the hint
    // style in yet another one.
    if (!dynamic_cast<HintPauseStyle*>(QApplication::style()))
        QApplication::setStyle(new HintPauseStyle(QApplication::style()->name()));
}

// ---- The list -------------------------------------------------------------

namespace {
int FileRows(const QTableWidget* list) {
    // With no file the list shows one empty row, as the title row's partner.
    if (list->rowCount() == 1 && !list->item(0, 0)) return 0;
    return list->rowCount();
}
}  // namespace

int TForm1::RowCount() const { return FileRows(ui_->vle1) + 1; }

QString TForm1::Keys(int row) const {
    // Any row outside 1 to RowCount() - 1, including the title row 0, gives an empty string.
    if (row < 1 || row >= RowCount()) return {};
    return ui_->vle1->item(row - 1, 0)->text();
}

QString TForm1::Values(int row) const {
    if (row < 1 || row >= RowCount()) return {};
    return ui_->vle1->item(row - 1, 1)->text();
}

// Finds the row by its path rather than by index; only the first row holding that path gets the
// text.
void TForm1::SetValues(const QString& key, const QString& text) {
    for (int row = 1; row < RowCount(); ++row) {
        if (Keys(row) == key) {
            ui_->vle1->item(row - 1, 1)->setText(text);
            return;
        }
    }
}

QString TForm1::TitleCaption(int column) const {
    return ui_->vle1->horizontalHeaderItem(column)->text();
}

void TForm1::EmptyList() {
    QTableWidget* list = ui_->vle1;
    // Going down to 0 rows drops every item; adding one row back gives the blank placeholder that
    // FileRows counts as empty.
    list->setRowCount(0);
    list->setRowCount(1);
}

QString TForm1::StatusText() const { return ui_->StatusPanel1->text(); }

void TForm1::SetStatus(const QString& text) { ui_->StatusPanel1->setText(text); }

double TForm1::TargetLevel() const {
    // With the check box on, the target is 0.1 whatever the knob shows.
    return ui_->CheckBox2->isChecked() ? 0.1 : static_cast<double>(ui_->Num3->value());
}

// ---- Loading and clearing -------------------------------------------------

void TForm1::SpeedButton1Click() {
    // This click can arrive during a run, because progress processes events.
    if (running_) return;
    Guarded([this] {
        std::optional<QStringList> chosen = OpenFiles();
        if (!chosen || chosen->isEmpty()) return;
        LoadFiles(*chosen);
    });
}

void TForm1::LoadFiles(const QStringList& paths) {
    // ListReady stays false while the table is rebuilt, so that currentCellChanged from
    // setRowCount and insertRow does not read rows that are only partly filled.
    ListReady = false;
    QTableWidget* list = ui_->vle1;
    list->setRowCount(0);
    list->horizontalHeaderItem(1)->setText(QStringLiteral("Status"));
    // With no paths the placeholder row comes back, and the status then reads "0 Files loaded".
    if (paths.isEmpty()) EmptyList();
    for (const QString& path : paths) {
        const int row = list->rowCount();
        list->insertRow(row);
        auto* key = new QTableWidgetItem(path);
        auto* value = new QTableWidgetItem(QStringLiteral("OK"));
        // Cells can be selected but not edited.
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        list->setItem(row, 0, key);
        list->setItem(row, 1, value);
    }
    ui_->SpeedButton2->setEnabled(true);
    ui_->SpeedButton3->setEnabled(true);
    ui_->SpeedButton4->setEnabled(true);
    // For example, 3 paths make RowCount() 4 with the title row, so the status reads "3 Files
    // loaded".
    SetStatus(QString::number(RowCount() - 1) + QStringLiteral(" Files loaded"));
    ui_->Num2->setText(kAverageZero);
    ListReady = true;
}

void TForm1::SpeedButton4Click() {
    if (running_) return;
    ListReady = false;
    EmptyList();
    ui_->SpeedButton2->setEnabled(false);
    ui_->SpeedButton3->setEnabled(false);
    ui_->SpeedButton4->setEnabled(false);
    ui_->Num2->setText(kAverageZero);
    ui_->Num4->setValue(0);
    for (QLabel* st : {ui_->st1, ui_->st2, ui_->st3, ui_->st4, ui_->st5, ui_->st6}) st->clear();
}

void TForm1::SpeedButton5Click() { close(); }

void TForm1::vle1SelectCell(int ARow) {
    if (!ListReady) return;
    // A failure while reading the header becomes a message box instead of leaving the slot.
    Guarded([this, ARow] { ShowWaveInfo(Keys(ARow)); });
}

// ---- File information -----------------------------------------------------

void TForm1::ShowWaveInfo(const QString& path) {
    // The path shows before the file is opened, also when it cannot be.
    ui_->st1->setText(QStringLiteral(" ") + path);
    // The tooltip shows the full path when the label cuts it short.
    ui_->st1->setToolTip(ui_->st1->text());
    try {
        // On success FillInfo replaces the label with the core's text; if the core throws, the
        // bare path set above stays.
        FillInfo(plenart::ShowWaveInfo(Encode(path)));
    } catch (const std::exception& e) {
        ShowError(Text(e.what()));
    }
}

void TForm1::FillInfo(const plenart::WaveInfo& info) {
    ui_->st1->setText(Text(info.st1));
    ui_->st1->setToolTip(Text(info.st1));
    ui_->st2->setText(Text(info.st2));
    ui_->st4->setText(Text(info.st4));
    ui_->st5->setText(Text(info.st5));
    ui_->st6->setText(Text(info.st6));
    QPalette palette = ui_->st3->palette();
    // st3Red picks red or black text for st3 only.
    palette.setColor(QPalette::WindowText, info.st3Red ? Qt::red : Qt::black);
    ui_->st3->setPalette(palette);
    ui_->st3->setText(Text(info.st3));
    // An empty status leaves the panel's current text.
    if (!info.status.empty()) SetStatus(Text(info.status));
}

// ---- Level controls -------------------------------------------------------

void TForm1::Slider2Change() {
    // Level2 sits 40 above the knob: a knob at -40 puts it at 0.
    ui_->Level2->setPosition(ui_->Slider2->position() + 40);
    ui_->Num3->setValue(ui_->CheckBox2->isChecked() ? 1 : ui_->Slider2->position());
    // A new target makes the earlier peak and average readings stale, so both are reset.
    ui_->Num4->setValue(0);
    ui_->Num2->setText(kAverageZero);
}

void TForm1::CheckBox2Click() {
    // Turning the box on disables the knob and shows 0; turning it off restores the knob's
    // position.
    if (ui_->CheckBox2->isChecked()) {
        ui_->Slider2->setEnabled(false);
        ui_->Num3->setValue(0);
    } else {
        ui_->Slider2->setEnabled(true);
        ui_->Num3->setValue(ui_->Slider2->position());
    }
}

// ---- Batch commands -------------------------------------------------------

void TForm1::SpeedButton3Click() { RunBatch(plenart::Command::Normalize); }

void TForm1::SpeedButton2Click() { RunBatch(plenart::Command::Compress); }

plenart::FileOutcome TForm1::NormalizeFile(const QString& path, double level) {
    // Runs on the window's thread and returns only when the file is done, reporting through
    // listener_ as it goes.
    return plenart::ProcessFile(Encode(path), plenart::Command::Normalize, level, *listener_);
}

plenart::FileOutcome TForm1::CompressFile(const QString& path) {
    // Compressing takes no target, so the level passed is 0.0.
    return plenart::ProcessFile(Encode(path), plenart::Command::Compress, 0.0, *listener_);
}

// Lock disables and Completion enables exactly this list, so a control added here is covered by
// both. Completion enables every listed control, whatever its state before Lock.
QList<QWidget*> TForm1::LockedControls() const {
    return {ui_->CheckBox2,    ui_->SpeedButton1, ui_->SpeedButton3, ui_->SpeedButton4,
            ui_->SpeedButton5, ui_->Slider2,      ui_->SpeedButton2};
}

void TForm1::Lock() {
    for (QWidget* w : LockedControls()) w->setEnabled(false);
    ui_->Num4->setValue(0);
    ui_->Num2->setText(kAverageZero);
}

void TForm1::Completion() {
    ListReady = true;
    for (QWidget* w : LockedControls()) w->setEnabled(true);
}

void TForm1::RunBatch(plenart::Command command) {
    if (running_) return;
    running_ = true;
    // Compress and Normalize differ in the column caption, the call per file and the average line.
    const bool compress = command == plenart::Command::Compress;
    std::optional<QString> error;
    try {
        ListReady = false;
        ui_->vle1->horizontalHeaderItem(1)->setText(compress ? QStringLiteral("Average")
                                                             : QStringLiteral("Max Peak"));
        // Lets the new caption paint before the first file occupies the thread.
        QCoreApplication::processEvents();
        // The count is fixed before the loop, and each path is read from the list by its row.
        const int n = RowCount() - 1;
        for (int r = 1; r <= n; ++r) {
            const QString path = Keys(r);
            const plenart::FileOutcome outcome =
                compress ? CompressFile(path) : NormalizeFile(path, TargetLevel());
            // A stopping outcome ends the loop before its row is written, so that file keeps its
            // earlier status. Only a Failed stop is shown as an error.
            if (outcome.stopsRun()) {
                // The core has put the reason of a stop into the status panel.
                if (outcome.kind == plenart::FileOutcome::Kind::Failed) error = Text(outcome.message);
                break;
            }
            SetValues(path, Text(outcome.row));
            if (compress) {
                // The average line shows the value of the latest Done file; other outcomes leave
                // it unchanged.
                if (outcome.kind == plenart::FileOutcome::Kind::Done)
                    ui_->Num2->setText(QStringLiteral("AVERAGE: ") + QString::number(outcome.value) +
                                       QStringLiteral("dB"));
                // The block meter goes back to -30 after each compressed file.
                ui_->Level1->setPosition(-30);
            }
        }
    } catch (const std::exception& e) {
        error = Text(e.what());
    } catch (...) {
        error = QStringLiteral("Unexpected error");
    }
    // However the run ended, the window is usable again.
    Completion();
    // running_ is cleared only after Completion, so nothing can start a new run while the controls
    // are being enabled.
    running_ = false;
    // The error is shown only after the run state is cleared; Guarded keeps a failing message box
    // from escaping.
    if (error) Guarded([this, &error] { ShowError(*error); });
    // A close asked for during the run happens now; closeEvent accepts it, since running_ is
    // false.
    if (closeRequested_) close();
}

void TForm1::SetProgress(uint64_t position, uint64_t maximum) {
    // The bar counts in ints: scale files above 1 GiB down by a power of two.
    int shift = 0;
    while ((maximum >> shift) > static_cast<uint64_t>(INT_MAX)) ++shift;
    // The range is at least 1, so an empty file (maximum 0) still gives the bar a valid range. For
    // example, a 6 GiB maximum (6442450944) needs shift 2 to fit an int, which gives 1610612736; a
    // position of 3 GiB then becomes 805306368.
    const int max = std::max(1, static_cast<int>(maximum >> shift));
    const int value = static_cast<int>(std::min(position >> shift, static_cast<uint64_t>(max)));
    QProgressBar* bar = ui_->Gp1;
    if (bar->maximum() != max) bar->setMaximum(max);
    // Setting the bar costs more than a block; skip moves of less than a pixel.
    const int pixel = std::max(1, max / std::max(1, bar->width()));
    // The two ends are always set, so the bar reads exactly empty at a start and full at a finish,
    // even after a move of less than a pixel. With the example range and a bar 300 pixels wide,
    // one pixel is 5368709 units.
    if (value == 0 || value == max || std::abs(value - bar->value()) >= pixel) bar->setValue(value);
}

// Runs the event loop from inside the core's call; this is how clicks and closes reach the window
// during a run.
void TForm1::ProcessPendingEvents() { QCoreApplication::processEvents(); }

// ---- Window ---------------------------------------------------------------

void TForm1::Guarded(const std::function<void()>& body) {
    // Any exception from body becomes a message box; one thrown by ShowError itself is swallowed,
    // so nothing leaves a Qt slot or event handler.
    try {
        body();
    } catch (const std::exception& e) {
        try {
            ShowError(Text(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            ShowError(QStringLiteral("Unexpected error"));
        } catch (...) {
        }
    }
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The window is centred only on its first show; later shows keep it where it was moved.
    if (centred_) return;
    centred_ = true;
    if (QScreen* s = screen()) {
        // frameGeometry includes the title bar, so the whole frame is centred on the screen's free
        // area.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    // A close during a run waits for the run's end.
    if (running_) {
        closeRequested_ = true;
        e->ignore();
        return;
    }
    e->accept();
}

// Folders are read one level deep, hidden files included and in name order. Only regular files
// with a .wav suffix, in any case, are taken; any other path, including one that does not exist,
// is dropped.
QStringList TForm1::WaveFilesOf(const QStringList& paths) {
    auto isWave = [](const QFileInfo& fi) {
        return fi.isFile() && fi.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
    };
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo fi(path);
        if (fi.isDir()) {
            const QFileInfoList entries =
                QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QFileInfo& entry : entries)
                if (isWave(entry)) files << entry.absoluteFilePath();
        } else if (isWave(fi)) {
            files << fi.absoluteFilePath();
        }
    }
    return files;
}

QStringList TForm1::DroppedWaveFiles(const QMimeData* mime) const {
    // Only local-file URLs count, so a drop with no URLs, or with none of them local, gives an
    // empty list.
    if (!mime || !mime->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return WaveFilesOf(paths);
}

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    // The drag is accepted only when no run is in process and it brings at least one wave file;
    // the folders are scanned on each drag enter.
    if (!running_ && !DroppedWaveFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    if (running_) return;
    const QStringList files = DroppedWaveFiles(e->mimeData());
    if (files.isEmpty()) return;
    e->acceptProposedAction();
    // A drop replaces the current list, just as choosing files in the dialog does.
    Guarded([this, &files] { LoadFiles(files); });
}
