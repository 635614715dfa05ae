/*
 * Ties the file list, the information panel, the level controls and two worker objects together,
 * each worker on its own thread. worker_ runs Normalize, Compress and Undo, while checker_ reads
 * the headers of newly loaded files. A command copies its job into a queued call on a worker. The
 * worker's signals come back to slots that set row statuses by id, update the counters and the
 * progress bar, and at the end restore the commands and look up the newest undoable run. run_ and
 * undo_ hold the state of the work in progress, every command checks isRunning first, and
 * QSettings keeps the level controls and window geometry.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

#include "commands/undo.h"
#include "core_text.h"
#include "earlier_runs_dialog.h"
#include "file_list_model.h"
#include "progress_scale.h"
#include "ui_main_window.h"
#include "wave/wave_header.h"
#include "wave_files.h"
#include "widgets/reading_accessible.h"

namespace {

constexpr int kHintPauseMs = 100;
// The narrowest the status column gets, in pixels, even when its texts are shorter.
constexpr int kStatusColumnWidth = 82;
// Default peak target in dB and default loudness target in LUFS, used when nothing has been saved
// yet.
constexpr int kDefaultPeakLevel = -40;
constexpr int kDefaultLoudness = -16;
// Settings keys. The knob's value is stored under the peak key or the loudness key depending on
// the loudness box, so each mode keeps its own level.
const QString kLoudnessKey = QStringLiteral("normalize/loudness");
const QString kPeakLevelKey = QStringLiteral("normalize/peakLevel");
const QString kLoudnessLevelKey = QStringLiteral("normalize/loudnessLevel");
const QString kAdjustToZeroKey = QStringLiteral("normalize/adjustToZero");
const QString kGeometryKey = QStringLiteral("window/geometry");

// Hints show 100 ms after the pointer comes to rest.
class HintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the tooltip wake-up delay is changed; every other hint comes from the wrapped
        // style.
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Frames the whole current row while the list has the focus, so that the
// keyboard's place shows whatever the style draws for one cell.
class FocusRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is drawn without its focus state, so the style draws no one-cell focus frame;
        // the dotted frame drawn below replaces it.
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(p, plain, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // The frame appears only on the current row, and only while the view has focus.
        if (!view || !view->hasFocus() || view->currentIndex().row() != index.row()) return;
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
        // The rectangle is pulled in by one pixel so that the right and bottom lines fall inside
        // the cell.
        const QRect r = option.rect.adjusted(0, 0, -1, -1);
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.bottomLeft(), r.bottomRight());
        // Only the first column draws a left edge and only the last a right edge, so the cells'
        // lines join into one rectangle around the row.
        if (index.column() == 0) p->drawLine(r.topLeft(), r.bottomLeft());
        if (index.column() == index.model()->columnCount() - 1) p->drawLine(r.topRight(), r.bottomRight());
        p->restore();
    }
};

// The core takes paths as byte strings, encoded the way the file system names files.
std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A listed file's path as a run's record spells it: its folder's real path
// and its own name.
QString RecordedPath(const QString& path) {
    const QFileInfo file(path);
    // Only the folder is resolved. The file keeps its own name, so a linked file is still matched
    // by the name it is listed under.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    // When the folder cannot be resolved, for example because it no longer exists, the absolute
    // path is used as it stands.
    if (folder.isEmpty()) return file.absoluteFilePath();
    // A file at the root gives "/a.wav" rather than "//a.wav".
    return (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + file.fileName();
}

// "Compress of 12 files"
QString RunName(const plenart::RunRecordData& run) {
    const int n = static_cast<int>(run.entries.size());
    const QString command = CommandName(Text(run.command));
    // Singular and plural are separate texts for translators, e.g. "Compress of 12 files".
    return n == 1 ? MainWindow::tr("%1 of 1 file").arg(command) : MainWindow::tr("%1 of %2 files").arg(command).arg(n);
}

QString AverageText(int decibels) {
    return MainWindow::tr("AVERAGE: %1dB").arg(decibels);
}

}  // namespace

// A null dialogs argument falls back to StandardDialogs.
MainWindow::MainWindow(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<StandardDialogs>()),
      files_(new FileListModel(this)),
      worker_(new RunWorker),
      checker_(new RunWorker) {
    // Makes the :/pictures resources available, which the window icon below uses.
    Q_INIT_RESOURCE(pictures);
    InstallReadingAccessibility();
    // setupUi must run before anything below reaches a widget through ui_.
    ui_->setupUi(this);

    // Stands in for "MS Sans Serif" 8 pt: a sans serif of the same pixel
    // height, narrow enough that every caption fits its place.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/plenart.svg")));
    setAcceptDrops(true);
    // The classic window below the menu bar.
    resize(665, 436 + ui_->menuBar->sizeHint().height());

    QTableView* table = ui_->fileTable;
    table->setModel(files_);
    // The table owns the delegate.
    table->setItemDelegate(new FocusRowDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    // The path column takes all spare width; the status column has a fixed width that
    // fitStatusColumn sets.
    header->setSectionResizeMode(FileListModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::StatusColumn, QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    // Rows keep one fixed height.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Measuring the column lays out the text of every row shown: once per
    // repaint interval, not once per row a run gives its outcome.
    columnFit_.setSingleShot(true);
    columnFit_.setInterval(RunWorker::kRepaintMs);
    connect(&columnFit_, &QTimer::timeout, this, &MainWindow::fitStatusColumn);
    // The timer is started only when idle, so a burst of changes leads to a single fit at most one
    // repaint interval after the first change.
    const auto fitSoon = [this] {
        if (!columnFit_.isActive()) columnFit_.start();
    };
    connect(files_, &QAbstractItemModel::dataChanged, this, fitSoon);
    connect(files_, &QAbstractItemModel::headerDataChanged, this, fitSoon);
    connect(files_, &QAbstractItemModel::modelReset, this, fitSoon);
    connect(files_, &QAbstractItemModel::rowsInserted, this, fitSoon);
    // Moving the current row shows that file's header in the panel.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showFileInRow(current.row()); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateCommands);
    // The list carries the remove and select-all actions, then a separator and the two commands
    // for selected rows.
    table->addActions({ui_->removeAction, ui_->selectAllAction});
    auto* separator = new QAction(table);
    separator->setSeparator(true);
    table->addActions({separator, ui_->normalizeSelectedAction, ui_->compressSelectedAction});
    // A first fit, so the column is sized before any file is loaded.
    fitStatusColumn();

    // Clicks pass through the status bar to whatever lies beneath it.
    ui_->statusBar->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui_->openButton, &QAbstractButton::clicked, this, &MainWindow::chooseFiles);
    connect(ui_->normalizeButton, &QAbstractButton::clicked, this, &MainWindow::normalizeAll);
    connect(ui_->compressButton, &QAbstractButton::clicked, this, &MainWindow::compressAll);
    connect(ui_->clearButton, &QAbstractButton::clicked, this, &MainWindow::clearList);
    connect(ui_->exitButton, &QAbstractButton::clicked, this, &QWidget::close);
    connect(ui_->stopButton, &QAbstractButton::clicked, this, &MainWindow::stopRun);
    connect(ui_->addFilesAction, &QAction::triggered, this, &MainWindow::addChosenFiles);
    connect(ui_->addFolderAction, &QAction::triggered, this, &MainWindow::addChosenFolder);
    connect(ui_->removeAction, &QAction::triggered, this, &MainWindow::removeSelected);
    connect(ui_->clearAction, &QAction::triggered, this, &MainWindow::clearList);
    connect(ui_->quitAction, &QAction::triggered, this, &QWidget::close);
    connect(ui_->undoAction, &QAction::triggered, this, &MainWindow::undoLast);
    // The button triggers the action, so both run undoLast through the same path.
    connect(ui_->undoButton, &QAbstractButton::clicked, ui_->undoAction, &QAction::trigger);
    connect(ui_->earlierRunsAction, &QAction::triggered, this, &MainWindow::showEarlierRuns);
    connect(ui_->selectAllAction, &QAction::triggered, this, &MainWindow::selectAllRows);
    connect(ui_->normalizeAction, &QAction::triggered, this, &MainWindow::normalizeAll);
    connect(ui_->compressAction, &QAction::triggered, this, &MainWindow::compressAll);
    connect(ui_->normalizeSelectedAction, &QAction::triggered, this, &MainWindow::normalizeSelected);
    connect(ui_->compressSelectedAction, &QAction::triggered, this, &MainWindow::compressSelected);
    connect(ui_->stopAction, &QAction::triggered, this, &MainWindow::stopRun);
    connect(ui_->manualAction, &QAction::triggered, this, &MainWindow::openManual);
    connect(ui_->aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    // Closing the window is quitting: Ctrl+W does it too.
    ui_->quitAction->setShortcuts({ui_->quitAction->shortcut(), QKeySequence(tr("Ctrl+W"))});
    // Every action answers its shortcut wherever the focus is in the window.
    addActions(findChildren<QAction*>());

    // Keyboard: Alt and the underlined letter of each command.
    ui_->openButton->setShortcut(QKeySequence(tr("Alt+W")));
    ui_->normalizeButton->setShortcut(QKeySequence(tr("Alt+N")));
    ui_->compressButton->setShortcut(QKeySequence(tr("Alt+C")));
    ui_->clearButton->setShortcut(QKeySequence(tr("Alt+L")));
    ui_->exitButton->setShortcut(QKeySequence(tr("Alt+X")));
    ui_->stopButton->setShortcut(QKeySequence(tr("Alt+S")));
    auto* adjust = new QShortcut(QKeySequence(tr("Alt+A")), this);
    connect(adjust, &QShortcut::activated, this, [this] {
        // The box can be toggled only while it is enabled, so Alt+A does nothing during a run or
        // in loudness mode; click() emits toggled, which reaches adjustToZero.
        if (ui_->adjustToZeroCheck->isEnabled()) ui_->adjustToZeroCheck->click();
    });
    auto* toList = new QShortcut(QKeySequence(tr("Alt+F")), this);
    // The lambda is tied to the table, so it is dropped with the table.
    connect(toList, &QShortcut::activated, table, [table] { table->setFocus(Qt::ShortcutFocusReason); });
    auto* toKnob = new QShortcut(QKeySequence(tr("Alt+K")), this);
    connect(toKnob, &QShortcut::activated, this, [this] {
        ui_->levelKnob->setFocus(Qt::ShortcutFocusReason);
    });

    // The level controls as they were left; the knob keeps one level for
    // peaks and one for loudness.
    const QSettings settings;
    ui_->adjustToZeroCheck->setChecked(settings.value(kAdjustToZeroKey, false).toBool());
    ui_->loudnessCheck->setChecked(settings.value(kLoudnessKey, false).toBool());
    // The saved values are set before valueChanged and toggled are connected below, so restoring
    // them writes nothing back and clears no readings.
    ui_->levelKnob->setValue(ui_->loudnessCheck->isChecked()
                                 ? settings.value(kLoudnessLevelKey, kDefaultLoudness).toInt()
                                 : settings.value(kPeakLevelKey, kDefaultPeakLevel).toInt());
    // The bar's position is the knob's distance from its minimum, e.g. with a minimum of -60 a
    // value of -40 puts the bar at 20.
    ui_->levelBar->setPosition(ui_->levelKnob->value() - ui_->levelKnob->minimum());
    ui_->targetDisplay->setValue(ui_->levelKnob->value());
    ui_->peakDisplay->setUnit(tr("dB"));
    // Called by hand because toggled is not yet connected; it sets the unit, the caption, the
    // target display and the commands for the saved mode.
    normalizeByLoudness(ui_->loudnessCheck->isChecked());
    connect(ui_->levelKnob, &QAbstractSlider::valueChanged, this, &MainWindow::followKnob);
    connect(ui_->adjustToZeroCheck, &QCheckBox::toggled, this, &MainWindow::adjustToZero);
    connect(ui_->loudnessCheck, &QCheckBox::toggled, this, &MainWindow::normalizeByLoudness);
    // Whether a geometry was restored decides later whether placeOnScreen keeps the saved position
    // or centres the window.
    if (const QByteArray geometry = settings.value(kGeometryKey).toByteArray(); !geometry.isEmpty())
        geometryRestored_ = restoreGeometry(geometry);

    // The work's thread and the header check's own, so that a check of many
    // files never holds up a run.
    worker_->moveToThread(&workThread_);
    checker_->moveToThread(&checkThread_);
    connect(worker_, &RunWorker::fileStarted, this, &MainWindow::showFileStarted);
    connect(worker_, &RunWorker::fileFinished, this, &MainWindow::showFileOutcome);
    connect(worker_, &RunWorker::runFinished, this, &MainWindow::finishRun);
    connect(worker_, &RunWorker::statusChanged, this, &MainWindow::showStatus);
    connect(worker_, &RunWorker::noticed, this, &MainWindow::showStatus);
    // A new file's header first clears the previous file's peak and average readings.
    connect(worker_, &RunWorker::infoRead, this, [this](const plenart::WaveInfo& info) {
        clearReadings();
        showInformation(info);
    });
    connect(worker_, &RunWorker::progressed, this, &MainWindow::showProgress);
    // Peak values and block levels go straight to their widgets.
    connect(worker_, &RunWorker::peakLevelFound, ui_->peakDisplay, &LedNumber::setValue);
    connect(worker_, &RunWorker::blockLevelChanged, ui_->gainBar, &LevelMeter::setPosition);
    connect(worker_, &RunWorker::undoFileFinished, this, &MainWindow::showUndoOutcome);
    connect(worker_, &RunWorker::undoFinished, this, &MainWindow::finishUndo);
    connect(checker_, &RunWorker::checked, this, &MainWindow::showCheckedRow);
    connect(checker_, &RunWorker::checkFinished, this, &MainWindow::filesChecked);
    // During a run, progress and the gain bar are polled once per repaint interval instead of
    // being signalled per block. The bar moves only when the position's serial changes, that is,
    // when a new level has been recorded.
    positionWatch_.setInterval(RunWorker::kRepaintMs);
    connect(&positionWatch_, &QTimer::timeout, this, [this] {
        const RunWorker::Position p = worker_->latestPosition();
        showProgress(p.position, p.maximum);
        if (p.serial != levelSerial_) {
            levelSerial_ = p.serial;
            ui_->gainBar->setPosition(p.blockLevel);
        }
    });
    workThread_.setObjectName(QStringLiteral("plenart-run"));
    checkThread_.setObjectName(QStringLiteral("plenart-check"));
    // Both threads start at once and stay idle until a queued call arrives.
    workThread_.start();
    checkThread_.start();

    // The style is wrapped only once; if the application already uses a HintPauseStyle, it is
    // kept. The new proxy builds a fresh base style of the same name.
    if (!dynamic_cast<HintPauseStyle*>(QApplication::style()))
        QApplication::setStyle(new HintPauseStyle(QApplication::style()->name()));
    // Runs of an earlier session, or of plenart-cli, can be undone too.
    findUndoableRun();
}

MainWindow::~MainWindow() {
    // Asking both workers to stop first lets a call in progress return, since quit ends a thread's
    // event loop only after the current queued call finishes.
    worker_->requestStop();
    checker_->requestStop();
    workThread_.quit();
    checkThread_.quit();
    // wait blocks until each thread has ended, so the deletes below never race with work still
    // running.
    workThread_.wait();
    checkThread_.wait();
    // Both threads have ended: nothing runs in the workers any more.
    delete worker_;
    delete checker_;
}

// ---- The list -------------------------------------------------------------

void MainWindow::chooseFiles() {
    // A non-empty choice replaces the whole list; openFiles itself does nothing during a run.
    const std::optional<QStringList> chosen = dialogs_->chooseWaveFiles(this);
    if (chosen && !chosen->isEmpty()) openFiles(*chosen);
}

void MainWindow::addChosenFiles() {
    if (isRunning()) return;
    const std::optional<QStringList> chosen = dialogs_->chooseWaveFiles(this);
    if (chosen && !chosen->isEmpty()) addFiles(*chosen);
}

void MainWindow::addChosenFolder() {
    if (isRunning()) return;
    const std::optional<QString> folder = dialogs_->chooseFolder(this);
    if (!folder) return;
    // The chosen folder is searched for wave files.
    const QStringList found = WaveFilesIn({*folder});
    if (found.isEmpty()) {
        showStatus(tr("No wave files in %1").arg(*folder));
        return;
    }
    addFiles(found);
}

void MainWindow::openFiles(const QStringList& paths) {
    if (isRunning()) return;
    // A new list may report again a path whose header failed before.
    reported_.clear();
    // Every row starts as "OK", and showCheckedRow relies on exactly that text to recognise a row
    // not yet touched.
    files_->setFiles(paths, tr("OK"));
    files_->setStatusTitle(tr("Status"));
    QList<RunItem> items;
    // Ids are read back from the model, so the check's answers find their rows.
    for (int r = 0; r < files_->count(); ++r) items.append({files_->id(r), files_->path(r)});
    checkFiles(items);
    showLoaded();
}

void MainWindow::addFiles(const QStringList& paths) {
    if (isRunning() || paths.isEmpty()) return;
    const QList<quint64> ids = files_->appendFiles(paths, tr("OK"));
    QList<RunItem> items;
    // appendFiles returns ids in the order of the paths, so index i pairs each path with its row.
    for (qsizetype i = 0; i < ids.size(); ++i) items.append({ids[i], paths[i]});
    checkFiles(items);
    showLoaded();
}

void MainWindow::showLoaded() {
    // The word stays plural for a single file.
    showStatus(tr("%1 Files loaded").arg(files_->count()));
    showFileCount();
    ui_->averageDisplay->setText(AverageText(0));
    updateCommands();
}

void MainWindow::checkFiles(const QList<RunItem>& items) {
    if (items.isEmpty()) return;
    // The items are copied into the call, which runs check on the checker's thread.
    QMetaObject::invokeMethod(checker_, [checker = checker_, items] { checker->check(items); },
                              Qt::QueuedConnection);
}

void MainWindow::showCheckedRow(quint64 id, const QString& row) {
    // Only a row still as loaded takes the check's word: a run's outcome,
    // or a row gone since, stays as it is.
    const int r = files_->rowOf(id);
    // The comparison is with the same translated "OK" that loading sets.
    if (r >= 0 && files_->status(r) == tr("OK")) files_->setStatus(r, row);
}

void MainWindow::removeSelected() {
    if (isRunning()) return;
    // Sorted ascending, so front() below is the smallest removed row.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    files_->removeRowList(rows);
    if (files_->count() == 0) {
        ui_->infoPanel->clear();
        showStatus({});
    } else {
        // The current row moves to where the first removed row was, or to the new last row.
        // Removing rows {2,3} of 5 leaves 3 rows and picks row 2; removing {3,4} of 5 picks row 2
        // too, the new last row.
        const int next = std::min(rows.front(), files_->count() - 1);
        ui_->fileTable->selectionModel()->setCurrentIndex(files_->index(next, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    }
    showFileCount();
    updateCommands();
}

void MainWindow::clearList() {
    if (isRunning()) return;
    reported_.clear();
    files_->clear();
    ui_->averageDisplay->setText(AverageText(0));
    ui_->peakDisplay->setValue(0);
    ui_->infoPanel->clear();
    showStatus({});
    showFileCount();
    updateCommands();
}

void MainWindow::selectAllRows() {
    ui_->fileTable->selectAll();
    ui_->fileTable->setFocus(Qt::ShortcutFocusReason);
}

QList<int> MainWindow::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : ui_->fileTable->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::fitStatusColumn() {
    // Wide enough for the title and every outcome, so that the list never
    // needs to scroll sideways to show them.
    QTableView* table = ui_->fileTable;
    // The column is first sized to its widest text, then raised to the minimum if it came out
    // narrower.
    table->resizeColumnToContents(FileListModel::StatusColumn);
    QHeaderView* header = table->horizontalHeader();
    if (header->sectionSize(FileListModel::StatusColumn) < kStatusColumnWidth)
        header->resizeSection(FileListModel::StatusColumn, kStatusColumnWidth);
}

void MainWindow::showFileInRow(int row) {
    // During a run the fields show the file in process.
    if (isRunning() || row < 0 || row >= files_->count()) return;
    const QString path = files_->path(row);
    try {
        // A header that reads well takes the path off the reported set, so a later failure is
        // reported again.
        showInformation(plenart::ReadWaveInfo(Encode(path)));
        reported_.remove(path);
    } catch (const std::exception& e) {
        // Nothing of an earlier file stays beside this path; the reason is
        // shown once, not at every move onto the row.
        ui_->infoPanel->showPathOnly(QStringLiteral(" ") + path);
        if (reported_.contains(path)) return;
        reported_.insert(path);
        // The exception's message is turned into window text before it is shown.
        reportError(CoreText(plenart::MessageOf(e)));
    }
}

// ---- Information and readings ---------------------------------------------

void MainWindow::showInformation(const plenart::WaveInfo& info) {
    // The fields' texts stand one space in from their frames.
    const auto field = [](const QString& s) { return s.isEmpty() ? QString() : QLatin1Char(' ') + s; };
    // Fields for values the core leaves empty stay empty, without the leading space.
    InfoPanel::Texts texts;
    texts.path = field(Text(info.path));
    texts.sampleRate = field(CoreText(info.sampleRate));
    texts.resolution = field(CoreText(info.resolution));
    // Float formats get " float" after the resolution.
    if (info.format == "float") texts.resolution += tr(" float");
    // The valid-bit count is added only when it is non-zero and the English resolution does not
    // already start with it. With "24 bit" and 20 valid bits it reads "24 bit, 20 valid"; with 24
    // valid bits nothing is added.
    if (info.validBits != 0 && !plenart::English(info.resolution).starts_with(std::to_string(info.validBits) + ' '))
        texts.resolution += tr(", %1 valid").arg(info.validBits);
    texts.channels = field(CoreText(info.mode));
    texts.byteRate = field(Text(info.byteRate));
    texts.dataSize = field(CoreText(info.dataBytes));
    // A resolution the core refused is shown in red.
    texts.unusualResolution = info.resolutionRefused;
    ui_->infoPanel->show(texts);
    // Only a non-empty status from the core replaces the message line.
    if (!info.status.empty()) showStatus(CoreText(info.status));
}

void MainWindow::clearReadings() {
    ui_->peakDisplay->setValue(0);
    ui_->averageDisplay->setText(AverageText(0));
}

void MainWindow::showStatus(const QString& text) {
    // A tip on show gives way to news, which stays when the tip goes.
    beforeTip_.reset();
    // The message goes straight to the panel; the status bar's own message is not used.
    ui_->messagePanel->setText(text);
}

void MainWindow::showFileCount() {
    const int n = files_->count();
    // An empty list shows no count at all.
    ui_->countPanel->setText(n == 0 ? QString() : n == 1 ? tr("1 file") : tr("%1 files").arg(n));
}

void MainWindow::showProgress(quint64 position, quint64 maximum) {
    // ScaleForBar turns the 64-bit counts into a value and maximum for the bar; the maximum is set
    // only when it changes.
    const BarProgress p = ScaleForBar(position, maximum);
    QProgressBar* bar = ui_->progressBar;
    if (bar->maximum() != p.maximum) bar->setMaximum(p.maximum);
    bar->setValue(p.value);
}

// ---- Level controls -------------------------------------------------------

void MainWindow::followKnob() {
    const int value = ui_->levelKnob->value();
    const bool loudness = ui_->loudnessCheck->isChecked();
    // The value is saved under the current mode's key, so switching modes later brings back each
    // mode's own level.
    QSettings().setValue(loudness ? kLoudnessLevelKey : kPeakLevelKey, value);
    ui_->levelBar->setPosition(value - ui_->levelKnob->minimum());
    const bool zero = ui_->adjustToZeroCheck->isChecked() && !loudness;
    ui_->targetDisplay->setValue(zero ? 1 : value);
    // Readings taken against an earlier target are cleared once the target moves.
    clearReadings();
}

void MainWindow::normalizeByLoudness(bool on) {
    QSettings settings;
    settings.setValue(kLoudnessKey, on);
    // Toggling a box takes back the knob's freedom that the end of a run gave, so a checked
    // adjust-to-zero box disables the knob again.
    knobFreed_ = false;
    // The knob's value is the target in LUFS; a peak level of 0 dB means
    // nothing for loudness.
    const int level = on ? settings.value(kLoudnessLevelKey, kDefaultLoudness).toInt()
                         : settings.value(kPeakLevelKey, kDefaultPeakLevel).toInt();
    {
        // Signals are blocked, so followKnob does not run: the level just read is not saved again
        // and the readings stay.
        const QSignalBlocker quiet(ui_->levelKnob);
        ui_->levelKnob->setValue(level);
    }
    ui_->levelBar->setPosition(ui_->levelKnob->value() - ui_->levelKnob->minimum());
    const bool zero = !on && ui_->adjustToZeroCheck->isChecked();
    // Adjust to zero applies to peaks only, so in loudness mode the target display always shows
    // the knob's value.
    ui_->targetDisplay->setValue(zero ? 0 : ui_->levelKnob->value());
    const QString unit = on ? tr("LUFS") : tr("dB");
    ui_->targetLabel->setText(on ? tr("Level(LUFS):") : tr("Level(dB):"));
    ui_->targetDisplay->setUnit(unit);
    ui_->levelKnob->setAccessibleDescription(on ? tr("Target loudness of Normalize, in LUFS")
                                                : tr("Target peak level of Normalize, in dB"));
    updateCommands();
}

std::optional<double> MainWindow::loudnessTarget() const {
    // nullopt means peak normalization; otherwise the knob's value is the loudness target in LUFS.
    if (!ui_->loudnessCheck->isChecked()) return std::nullopt;
    return static_cast<double>(ui_->levelKnob->value());
}

void MainWindow::adjustToZero(bool on) {
    QSettings().setValue(kAdjustToZeroKey, on);
    knobFreed_ = false;
    ui_->targetDisplay->setValue(on ? 0 : ui_->levelKnob->value());
    updateCommands();
}

double MainWindow::targetLevel() const {
    // With adjust to zero checked, the level is 0.1; otherwise it is the target display's value,
    // e.g. -40.
    return ui_->adjustToZeroCheck->isChecked() ? 0.1 : static_cast<double>(ui_->targetDisplay->value());
}

// ---- Commands -------------------------------------------------------------

void MainWindow::disable(QWidget* w) {
    // When the widget or one of its children has focus, focus goes to the list first, so disabling
    // the widget does not leave the keyboard focus wherever Qt would move it.
    if (w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()))
        ui_->fileTable->setFocus(Qt::OtherFocusReason);
    w->setEnabled(false);
}

void MainWindow::updateCommands() {
    const bool running = isRunning();
    const bool any = files_->count() > 0;
    const bool selected = ui_->fileTable->selectionModel()->hasSelection();
    const bool loudness = ui_->loudnessCheck->isChecked();
    const bool zero = ui_->adjustToZeroCheck->isChecked() && !loudness;
    auto set = [this](QWidget* w, bool on) {
        if (on) w->setEnabled(true);
        else disable(w);
    };
    set(ui_->openButton, !running);
    set(ui_->normalizeButton, !running && any);
    set(ui_->compressButton, !running && any);
    set(ui_->clearButton, !running && any);
    set(ui_->levelKnob, !running && (!zero || knobFreed_));
    set(ui_->adjustToZeroCheck, !running && !loudness);
    set(ui_->loudnessCheck, !running);
    // Stop takes Exit's place while a run goes on.
    if (running) {
        disable(ui_->exitButton);
        ui_->exitButton->hide();
        ui_->stopButton->setEnabled(true);
        ui_->stopButton->show();
    } else {
        disable(ui_->stopButton);
        ui_->stopButton->hide();
        ui_->exitButton->setEnabled(true);
        ui_->exitButton->show();
    }
    ui_->addFilesAction->setEnabled(!running);
    ui_->addFolderAction->setEnabled(!running);
    ui_->removeAction->setEnabled(!running && selected);
    ui_->clearAction->setEnabled(!running && any);
    ui_->normalizeAction->setEnabled(!running && any);
    ui_->compressAction->setEnabled(!running && any);
    ui_->normalizeSelectedAction->setEnabled(!running && selected);
    ui_->compressSelectedAction->setEnabled(!running && selected);
    ui_->stopAction->setEnabled(running);
    // Undo needs a run that findUndoableRun found; undoId_ is empty when there is none.
    ui_->undoAction->setEnabled(!running && !undoId_.isEmpty());
    ui_->undoButton->setEnabled(!running && !undoId_.isEmpty());
    ui_->earlierRunsAction->setEnabled(!running);
    // Select All stays available during a run because the list stays usable.
    ui_->selectAllAction->setEnabled(any);
}

void MainWindow::normalizeAll() {
    QList<int> rows;
    for (int r = 0; r < files_->count(); ++r) rows << r;
    startRun(plenart::Command::Normalize, rows);
}

void MainWindow::compressAll() {
    QList<int> rows;
    for (int r = 0; r < files_->count(); ++r) rows << r;
    startRun(plenart::Command::Compress, rows);
}

void MainWindow::normalizeSelected() { startRun(plenart::Command::Normalize, selectedRows()); }

void MainWindow::compressSelected() { startRun(plenart::Command::Compress, selectedRows()); }

void MainWindow::stopRun() {
    // A stop is only a request; the run ends through runFinished.
    if (isRunning()) worker_->requestStop();
}

void MainWindow::startRun(plenart::Command command, const QList<int>& rows) {
    if (isRunning() || rows.isEmpty()) return;
    const bool compress = command == plenart::Command::Compress;
    RunJob job;
    job.command = command;
    // Compress takes no loudness target and a level of 0; Normalize takes its target from the
    // level controls.
    job.loudnessTarget = compress ? std::nullopt : loudnessTarget();
    job.level = compress ? 0.0 : targetLevel();
    // Each item pairs a row's id with its path, so outcomes find their rows by id and never by row
    // number.
    for (int r : rows) job.items.append({files_->id(r), files_->path(r)});
    // The status column's title names what its values mean for this run: Average for Compress,
    // Loudness or Max Peak for Normalize.
    files_->setStatusTitle(compress ? tr("Average") : job.loudnessTarget ? tr("Loudness") : tr("Max Peak"));
    // One finished flag per item, all false, and a summary sized to the number of rows chosen.
    run_.emplace(Run{command, job.items, RunSummary(command, static_cast<int>(rows.size())), {},
                     QList<bool>(job.items.size(), false)});
    // The commands are locked before the job is queued.
    setRunning(true);
    // clearStop drops a stop requested earlier, for example by a stop that came after the last
    // file.
    worker_->clearStop();
    // The job is copied into the queued call and runs on the work thread.
    QMetaObject::invokeMethod(worker_, [worker = worker_, job] { worker->run(job); }, Qt::QueuedConnection);
}

void MainWindow::setRunning(bool running) {
    // The list stays usable; everything that could start or change a run
    // waits for its end.
    updateCommands();
    // Polling runs only for Normalize and Compress. An undo has no run_ and gets its progress from
    // showUndoOutcome.
    if (running && run_) {
        positionWatch_.start();
    } else {
        positionWatch_.stop();
        // The count panel goes back from "n/m" to the file count.
        showFileCount();
    }
}

void MainWindow::showFileStarted(int index, int total) {
    // The index counts from 0, so the first of 12 files shows "1/12".
    ui_->countPanel->setText(tr("%1/%2").arg(index + 1).arg(total));
}

void MainWindow::showFileOutcome(int index, const plenart::FileOutcome& outcome) {
    // Outcomes that arrive when no run is held are dropped.
    if (!run_) return;
    const RunItem& item = run_->items.at(index);
    // The flag is set before the stop check, so a file that ended the run does not also count as
    // never started in finishRun.
    run_->finished[index] = true;
    // A row removed since the run began is skipped.
    if (const int row = files_->rowOf(item.id); row >= 0) files_->setStatus(row, CoreText(outcome.row));
    if (outcome.stopsRun()) {
        // ended counts every file that stopped the run, but only the first one writes the
        // summary's reason.
        const bool failed = outcome.kind == plenart::FileOutcome::Kind::Failed;
        ++run_->ended;
        // The first file to end the run says why; files already in process
        // beside it still give their rows.
        if (run_->summary.stopped()) return;
        run_->summary.stop(failed ? CoreText(outcome.message)
                                  : QFileInfo(item.path).fileName() + QStringLiteral(": ") + CoreText(outcome.row));
        // Only a failure is later reported in an error dialog.
        if (failed) run_->error = CoreText(outcome.message);
        return;
    }
    run_->summary.count(outcome.kind);
    if (outcome.originalInTrash) run_->summary.keptInTrash();
    if (outcome.changed) run_->summary.changedFile();
    if (run_->command == plenart::Command::Compress) {
        // Only a successfully compressed file updates the average display.
        if (outcome.kind == plenart::FileOutcome::Kind::Done) ui_->averageDisplay->setText(AverageText(outcome.value));
        // The bar rests between files: levels already seen stay unshown.
        levelSerial_ = worker_->latestPosition().serial;
        // Between files the gain bar rests at -30.
        ui_->gainBar->setPosition(-30);
    }
}

void MainWindow::finishRun() {
    if (!run_) return;
    // run_ is emptied before setRunning(false), so polling stops and late outcomes find no run.
    const Run run = std::move(*run_);
    run_.reset();
    RunSummary summary = run.summary;
    int notProcessed = 0;
    for (qsizetype i = 0; i < run.items.size(); ++i) {
        if (run.finished[i]) continue;
        ++notProcessed;
        // Every item never finished is marked "Not processed" in its row, if that row still
        // exists.
        if (const int row = files_->rowOf(run.items[i].id); row >= 0) files_->setStatus(row, tr("Not processed"));
    }
    // A stop between two files: the rest were never started.
    if (notProcessed > 0 && !summary.stopped()) summary.stop({});
    // A file that ended the run counts as not processed too.
    summary.setNotProcessed(notProcessed + run.ended);
    // After a run the knob stays usable even when adjust to zero is checked.
    knobFreed_ = true;
    setRunning(false);
    // The summary is shown first; any error dialog follows it.
    showStatus(summary.text());
    if (!run.error.isEmpty()) reportError(run.error);
    // The run just recorded may now be the one offered for undo.
    findUndoableRun();
    emit runFinished();
    // A close asked for during the run is carried out now.
    if (closeRequested_) close();
}

// ---- Undo -----------------------------------------------------------------

void MainWindow::findUndoableRun() {
    // Cleared first, so undo is disabled when no record qualifies.
    undoId_.clear();
    QString text = tr("&Undo");
    for (const std::string& id : plenart::ListRuns()) {
        const plenart::RunRecordData run = plenart::ReadRun(id);
        // The first record ListRuns gives that is not undone, not damaged and still has files to
        // restore is the one offered.
        if (run.undone || !run.damage.empty() || plenart::UndoableFiles(run) == 0) continue;
        undoId_ = Text(id);
        text = tr("&Undo %1").arg(RunName(run));
        break;
    }
    ui_->undoAction->setText(text);
    // The hint is the menu text without its mnemonic ampersand.
    ui_->undoButton->setToolTip(QString(text).remove(QLatin1Char('&')));
    updateCommands();
}

void MainWindow::undoLast() {
    if (!undoId_.isEmpty()) undoRun(undoId_);
}

void MainWindow::undoRun(const QString& id) {
    if (isRunning() || id.isEmpty()) return;
    // The record is read again when the undo starts; a check made when the menu was built may be
    // out of date.
    const plenart::RunRecordData record = plenart::ReadRun(id.toStdString());
    if (!record.damage.empty()) {
        // A damaged record is reported, and the undo offer is looked up again.
        reportError(tr("Run %1 cannot be undone: %2").arg(id, CoreText(record.damage)));
        findUndoableRun();
        return;
    }
    // Each file of the run shows in its own row where the list has it, else
    // in a new row at the end.
    QHash<QString, quint64> listed;
    // Rows are read bottom up, so when a path is listed twice the topmost row wins. Paths are
    // keyed the way records spell them, so they match the record's entries.
    for (int r = files_->count() - 1; r >= 0; --r) listed.insert(RecordedPath(files_->path(r)), files_->id(r));
    QStringList paths, added;
    QSet<QString> seen;
    for (const plenart::RunEntry& e : record.entries) {
        if (!e.damage.empty()) continue;  // no row: undo passes it over
        const QString path = QFile::decodeName(e.path.c_str());
        // A path that occurs twice in the record gets one row.
        if (seen.contains(path)) continue;
        seen.insert(path);
        paths << path;
        if (!listed.contains(path)) added << path;
    }
    // Files of the run that are not in the list get new rows; appendFiles with an empty list adds
    // nothing.
    const QList<quint64> ids = files_->appendFiles(added, tr("OK"));
    for (qsizetype i = 0; i < added.size(); ++i) listed.insert(added[i], ids[i]);
    Undo undo;
    undo.files = paths.size();
    // Each path maps to the id of the row that will show its outcome.
    for (const QString& path : paths) undo.rows.insert(path, listed.value(path));
    files_->setStatusTitle(tr("Status"));
    undo_.emplace(std::move(undo));
    setRunning(true);
    // The bar starts empty on a scale of 1 until the first outcome arrives.
    showProgress(0, 1);
    showStatus(tr("Undoing %1").arg(RunName(record)));
    worker_->clearStop();
    // The undo itself runs on the work thread, keyed by the run's id.
    QMetaObject::invokeMethod(worker_, [worker = worker_, id] { worker->undo(id); }, Qt::QueuedConnection);
}

void MainWindow::showUndoOutcome(const QString& path, const QString& row, const QString& message, bool interrupted) {
    if (!undo_) return;
    const int total = static_cast<int>(undo_->files);
    ++undo_->reached;
    // The third outcome of 5 shows "3/5" and fills the bar to 3 of 5.
    ui_->countPanel->setText(tr("%1/%2").arg(undo_->reached).arg(total));
    showProgress(static_cast<quint64>(undo_->reached), static_cast<quint64>(total));
    // A path found is erased from rows, so the rows still there at the end are those the undo
    // never reached.
    if (const auto it = undo_->rows.constFind(path); it != undo_->rows.constEnd()) {
        if (const int r = files_->rowOf(*it); r >= 0) files_->setStatus(r, row);
        // Its row has its outcome: it is not among those a stop left.
        undo_->rows.erase(it);
    }
    if (interrupted) ++undo_->interrupted;
    // Only the first file's message is kept for the error dialog.
    if (!message.isEmpty() && undo_->error.isEmpty()) undo_->error = message;
}

void MainWindow::finishUndo(const QString& summary, const QString& damage, bool stopped) {
    if (!undo_) return;
    const Undo run = std::move(*undo_);
    undo_.reset();
    // Rows the undo never reached are marked "Not processed".
    for (const quint64 id : run.rows)
        if (const int r = files_->rowOf(id); r >= 0) files_->setStatus(r, tr("Not processed"));
    setRunning(false);
    // The bar is emptied, since polling does not run for an undo.
    ui_->progressBar->setValue(0);
    // Files left are those never reached plus those interrupted, e.g. 2 unreached and 1
    // interrupted make 3.
    const int left = static_cast<int>(run.rows.size()) + run.interrupted;
    // Damage before any file was reached shows "Nothing undone". A stop with files left shows the
    // summary followed by "; stopped, 3 not undone". Anything else shows the summary alone.
    if (!damage.isEmpty() && run.reached == 0) showStatus(tr("Nothing undone"));
    else if (stopped && left > 0) showStatus(tr("%1; stopped, %2 not undone").arg(summary).arg(left));
    else showStatus(summary);
    // Damage is reported in preference to a file's message; only one error dialog is shown.
    if (!damage.isEmpty()) reportError(tr("Undo: %1").arg(damage));
    else if (!run.error.isEmpty()) reportError(run.error);
    findUndoableRun();
    emit undoFinished();
    if (closeRequested_) close();
}

void MainWindow::showEarlierRuns() {
    if (isRunning()) return;
    // The runs are read when the dialog opens.
    auto* dialog = new EarlierRunsDialog(ReadEarlierRuns(), this);
    // The dialog deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &EarlierRunsDialog::undoChosen, this, &MainWindow::undoRun);
    // open() is window-modal and returns at once; a chosen run reaches undoRun through the signal.
    dialog->open();
}

// ---- Help -----------------------------------------------------------------

void MainWindow::openManual() {
    // The manual the package installs beside the program.
    QStringList places{QDir(QCoreApplication::applicationDirPath())
                           .absoluteFilePath(QStringLiteral("../share/doc/plenart/README.md"))};
    // Next to the path relative to the program come the doc/plenart folders of every generic data
    // location, in the order Qt lists them.
    for (const QString& shared : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        places << QDir(shared).absoluteFilePath(QStringLiteral("doc/plenart/README.md"));
    for (const QString& place : places) {
        // The first place where the file exists is used; later places are not tried, even if
        // opening it fails.
        if (!QFileInfo(place).isFile()) continue;
        const QString path = QFileInfo(place).canonicalFilePath();
        // A false from openDocument means no program opened it, and that is reported.
        if (!dialogs_->openDocument(QUrl::fromLocalFile(path)))
            reportError(tr("No program could open the manual %1").arg(path));
        return;
    }
    // When no place has the manual, the message names the first place, tidied with cleanPath.
    reportError(tr("The manual is not installed: %1 is missing").arg(QDir::cleanPath(places.front())));
}

void MainWindow::showAbout() {
    const QString text =
        tr("<h3>Plenart %1</h3>"
           "<p>Normalizes and compresses PCM and float WAV files in place, as a batch; every replaced "
           "original is kept in the Trash.</p>"
           "<p>MIT License. Copyright &copy; 2026 Plenart developers.</p>"
           "<p>Built with Qt %2 (running on Qt %3) and libebur128 for loudness.</p>")
            .arg(QCoreApplication::applicationVersion().toHtmlEscaped(), QStringLiteral(QT_VERSION_STR),
                 QString::fromLatin1(qVersion()));
    dialogs_->showAbout(this, tr("About Plenart"), text);
}

// ---- Window ---------------------------------------------------------------

void MainWindow::reportError(const QString& text) {
    try {
        // An exception while showing an error does not leave the slot that reported it.
        dialogs_->showError(this, text);
    } catch (...) {
        // Nothing is left to show it with.
    }
}

bool MainWindow::event(QEvent* e) {
    // Another window or plenart-cli may have run or undone since.
    if (e->type() == QEvent::WindowActivate && !isRunning()) findUndoableRun();
    if (e->type() != QEvent::StatusTip) return QMainWindow::event(e);
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    if (!tip.isEmpty()) {
        // The message panel's text is saved only for the first tip, so moving from tip to tip
        // still restores the news shown before them.
        if (!beforeTip_) beforeTip_ = ui_->messagePanel->text();
        ui_->messagePanel->setText(tip);
    } else if (beforeTip_) {
        // An empty tip puts back the saved text; showStatus has already dropped it if news came in
        // meanwhile.
        ui_->messagePanel->setText(*beforeTip_);
        beforeTip_.reset();
    }
    // Status tips are consumed here and never reach the status bar.
    return true;
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Placement happens only at the first show; later shows keep wherever the user left the
    // window.
    if (placed_) return;
    placed_ = true;
    placeOnScreen();
}

void MainWindow::placeOnScreen() {
    // The default or remembered size where the screen has room for it, else
    // the room there is; centred at first, where it was when remembered, and
    // never beyond the screen's edges.
    QScreen* s = screen();
    if (!s) return;
    const QRect room = s->availableGeometry();
    const QRect frame = frameGeometry();
    // The decoration is the size of the frame minus the client area, e.g. title bar and borders.
    const QSize decoration = frame.size() - size();
    // The client size is shrunk to fit the screen minus the decoration, but never below the
    // minimum size hint.
    resize(size().boundedTo(room.size() - decoration).expandedTo(minimumSizeHint()));
    QRect placed(geometryRestored_ ? frame.topLeft() : QPoint(), size() + decoration);
    if (!geometryRestored_) placed.moveCenter(room.center());
    // Clamped to the screen's edges. With a screen spanning 0 to 1279 and a frame 665 wide, a left
    // of 900 becomes min(900, 615) = 615, and a negative left becomes 0.
    placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - placed.height())));
    move(placed.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // A close during a run stops the run at the file in process, which is
    // left untouched; the window closes when the run has ended.
    if (isRunning()) {
        // The close is deferred: finishRun or finishUndo calls close again once the work has
        // ended.
        closeRequested_ = true;
        worker_->requestStop();
        e->ignore();
        return;
    }
    // The geometry is saved only when the window really closes.
    QSettings().setValue(kGeometryKey, saveGeometry());
    e->accept();
}

QStringList MainWindow::droppedWaveFiles(const QMimeData* mime) const {
    if (!mime || !mime->hasUrls()) return {};
    QStringList paths;
    // Only local files count; other URLs are dropped.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    // Folders among the dropped files are searched for wave files the same way as Add Folder.
    return WaveFilesIn(paths);
}

std::optional<Qt::DropAction> MainWindow::DropActionFor(const QDropEvent* e) {
    // A source told Move could delete the files it gave.
    const Qt::DropActions allowed = e->possibleActions();
    // A proposed Copy or Link is kept as is.
    if (e->proposedAction() == Qt::CopyAction || e->proposedAction() == Qt::LinkAction) return e->proposedAction();
    // Otherwise Copy is preferred over Link. Move is never accepted, and with neither Copy nor
    // Link the drop is refused.
    if (allowed & Qt::CopyAction) return Qt::CopyAction;
    if (allowed & Qt::LinkAction) return Qt::LinkAction;
    return std::nullopt;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    const std::optional<Qt::DropAction> action = DropActionFor(e);
    // The enter event reads the dropped data to refuse drags that bring no wave files; the move
    // event does not read it again.
    if (isRunning() || !action || droppedWaveFiles(e->mimeData()).isEmpty()) return e->ignore();
    e->setDropAction(*action);
    e->accept();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
    const std::optional<Qt::DropAction> action = DropActionFor(e);
    if (isRunning() || !action) return e->ignore();
    e->setDropAction(*action);
    e->accept();
}

void MainWindow::dropEvent(QDropEvent* e) {
    const std::optional<Qt::DropAction> action = DropActionFor(e);
    if (isRunning() || !action) return e->ignore();
    const QStringList files = droppedWaveFiles(e->mimeData());
    // A drop with nothing to add is refused, so the source sees no action taken.
    if (files.isEmpty()) return e->ignore();
    e->setDropAction(*action);
    e->accept();
    // Dropped files are added to the list; they never replace it.
    addFiles(files);
}
