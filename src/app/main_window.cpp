#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

#include "file_list_model.h"
#include "progress_scale.h"
#include "run_summary.h"
#include "ui_main_window.h"
#include "wave/wave_header.h"
#include "wave_files.h"

namespace {

constexpr int kHintPauseMs = 100;
// While a file is processed the window answers input and repaints this often.
constexpr int kEventIntervalMs = 15;
constexpr int kStatusColumnWidth = 82;
const QString kLoudnessKey = QStringLiteral("normalize/loudness");

// Hints show 100 ms after the pointer comes to rest.
class HintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

QString AverageText(int decibels) {
    return MainWindow::tr("AVERAGE: %1dB").arg(decibels);
}

}  // namespace

// Shows the core's reports on the controls, and lets the window answer
// input and repaint while a run goes on: at most once per block, and only
// when some time has passed, so that small blocks cost nothing extra.
class MainWindow::RunListener final : public plenart::Listener {
public:
    explicit RunListener(MainWindow& window) : window_(window) {}

    // The clock runs on from file to file, so that a batch of small files
    // does not repaint after each of them either.
    void startRun() { clock_.start(); }

    void status(const std::string& text) override { window_.showStatus(Text(text)); }
    void info(const plenart::WaveInfo& info) override {
        window_.clearReadings();
        window_.showInformation(info);
    }
    void progress(uint64_t position, uint64_t maximum) override {
        window_.showProgress(position, maximum);
        if (clock_.elapsed() >= kEventIntervalMs) {
            QCoreApplication::processEvents();
            clock_.restart();
        }
    }
    void peakLevel(int level) override { window_.ui_->peakDisplay->setValue(level); }
    void notice(const std::string& text) override { window_.showStatus(Text(text)); }
    // A close asked for during a run stops it at once; the file in process
    // is left as it was.
    bool stopRequested() override { return window_.closeRequested_; }
    void blockLevel(int64_t level) override {
        window_.ui_->gainBar->setPosition(static_cast<int>(std::clamp<int64_t>(level, INT_MIN, INT_MAX)));
    }

private:
    MainWindow& window_;
    QElapsedTimer clock_;
};

MainWindow::MainWindow(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<StandardDialogs>()),
      files_(new FileListModel(this)),
      listener_(std::make_unique<RunListener>(*this)) {
    Q_INIT_RESOURCE(pictures);
    ui_->setupUi(this);

    // Stands in for "MS Sans Serif" 8 pt: a sans serif of the same pixel
    // height, narrow enough that every caption fits its place.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/plenart.svg")));
    setAcceptDrops(true);
    resize(665, 436);

    QTableView* table = ui_->fileTable;
    table->setModel(files_);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(FileListModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::StatusColumn, QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(files_, &QAbstractItemModel::dataChanged, this, &MainWindow::fitStatusColumn);
    connect(files_, &QAbstractItemModel::headerDataChanged, this, &MainWindow::fitStatusColumn);
    connect(files_, &QAbstractItemModel::modelReset, this, &MainWindow::fitStatusColumn);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showFileInRow(current.row()); });
    fitStatusColumn();

    ui_->statusBar->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(ui_->openButton, &QAbstractButton::clicked, this, &MainWindow::chooseFiles);
    connect(ui_->normalizeButton, &QAbstractButton::clicked, this, &MainWindow::normalizeAll);
    connect(ui_->compressButton, &QAbstractButton::clicked, this, &MainWindow::compressAll);
    connect(ui_->clearButton, &QAbstractButton::clicked, this, &MainWindow::clearList);
    connect(ui_->exitButton, &QAbstractButton::clicked, this, &QWidget::close);
    connect(ui_->levelKnob, &Knob::changed, this, &MainWindow::followKnob);
    connect(ui_->adjustToZeroCheck, &QCheckBox::toggled, this, &MainWindow::adjustToZero);
    ui_->loudnessCheck->setChecked(QSettings().value(kLoudnessKey, false).toBool());
    normalizeByLoudness(ui_->loudnessCheck->isChecked());
    connect(ui_->loudnessCheck, &QCheckBox::toggled, this, [this](bool on) {
        normalizeByLoudness(on);
        QSettings().setValue(kLoudnessKey, on);
    });

    // Keyboard: Alt and the underlined letter of each command.
    ui_->openButton->setShortcut(QKeySequence(tr("Alt+W")));
    ui_->normalizeButton->setShortcut(QKeySequence(tr("Alt+N")));
    ui_->compressButton->setShortcut(QKeySequence(tr("Alt+C")));
    ui_->clearButton->setShortcut(QKeySequence(tr("Alt+L")));
    ui_->exitButton->setShortcut(QKeySequence(tr("Alt+X")));
    auto* adjust = new QShortcut(QKeySequence(tr("Alt+A")), this);
    connect(adjust, &QShortcut::activated, this, [this] {
        if (ui_->adjustToZeroCheck->isEnabled()) ui_->adjustToZeroCheck->click();
    });
    auto* toList = new QShortcut(QKeySequence(tr("Alt+F")), this);
    connect(toList, &QShortcut::activated, table, [table] { table->setFocus(Qt::ShortcutFocusReason); });
    auto* toKnob = new QShortcut(QKeySequence(tr("Alt+K")), this);
    connect(toKnob, &QShortcut::activated, this, [this] {
        ui_->levelKnob->setFocus(Qt::ShortcutFocusReason);
    });

    ui_->targetDisplay->setValue(ui_->levelKnob->position());
    if (!dynamic_cast<HintPauseStyle*>(QApplication::style()))
        QApplication::setStyle(new HintPauseStyle(QApplication::style()->name()));
}

MainWindow::~MainWindow() = default;

// ---- The list -------------------------------------------------------------

void MainWindow::chooseFiles() {
    if (running_) return;
    guarded([this] {
        const std::optional<QStringList> chosen = dialogs_->chooseWaveFiles(this);
        if (chosen && !chosen->isEmpty()) openFiles(*chosen);
    });
}

void MainWindow::openFiles(const QStringList& paths) {
    if (running_) return;
    reported_.clear();
    files_->setFiles(paths, tr("OK"));
    files_->setStatusTitle(tr("Status"));
    const bool any = files_->count() > 0;
    ui_->normalizeButton->setEnabled(any);
    ui_->compressButton->setEnabled(any);
    ui_->clearButton->setEnabled(any);
    // The word stays plural for a single file.
    showStatus(tr("%1 Files loaded").arg(files_->count()));
    showFileCount();
    ui_->averageDisplay->setText(AverageText(0));
}

void MainWindow::clearList() {
    if (running_) return;
    reported_.clear();
    files_->clear();
    ui_->normalizeButton->setEnabled(false);
    ui_->compressButton->setEnabled(false);
    ui_->clearButton->setEnabled(false);
    ui_->averageDisplay->setText(AverageText(0));
    ui_->peakDisplay->setValue(0);
    ui_->infoPanel->clear();
    showStatus({});
    showFileCount();
}

void MainWindow::fitStatusColumn() {
    // Wide enough for the title and every outcome, so that the list never
    // needs to scroll sideways to show them.
    QTableView* table = ui_->fileTable;
    table->resizeColumnToContents(FileListModel::StatusColumn);
    QHeaderView* header = table->horizontalHeader();
    if (header->sectionSize(FileListModel::StatusColumn) < kStatusColumnWidth)
        header->resizeSection(FileListModel::StatusColumn, kStatusColumnWidth);
}

void MainWindow::showFileInRow(int row) {
    if (running_ || row < 0 || row >= files_->count()) return;
    const QString path = files_->path(row);
    try {
        showInformation(plenart::ReadWaveInfo(Encode(path)));
        reported_.remove(path);
    } catch (const std::exception& e) {
        // Nothing of an earlier file stays beside this path; the reason is
        // shown once, not at every move onto the row.
        ui_->infoPanel->showPathOnly(QStringLiteral(" ") + path);
        if (reported_.contains(path)) return;
        reported_.insert(path);
        reportError(Text(e.what()));
    }
}

// ---- Information and readings ---------------------------------------------

void MainWindow::showInformation(const plenart::WaveInfo& info) {
    // The fields' texts stand one space in from their frames.
    const auto field = [](const std::string& s) { return s.empty() ? QString() : Text(' ' + s); };
    InfoPanel::Texts texts;
    texts.path = field(info.path);
    texts.sampleRate = field(info.sampleRate);
    texts.resolution = field(info.resolution);
    if (info.format == "float") texts.resolution += tr(" float");
    if (info.validBits != 0 && !info.resolution.starts_with(std::to_string(info.validBits) + ' '))
        texts.resolution += tr(", %1 valid").arg(info.validBits);
    texts.channels = field(info.mode);
    texts.byteRate = field(info.byteRate);
    texts.dataSize = field(info.dataBytes);
    texts.unusualResolution = info.resolutionRefused;
    ui_->infoPanel->show(texts);
    if (!info.status.empty()) showStatus(Text(info.status));
}

void MainWindow::clearReadings() {
    ui_->peakDisplay->setValue(0);
    ui_->averageDisplay->setText(AverageText(0));
}

void MainWindow::showStatus(const QString& text) { ui_->messagePanel->setText(text); }

void MainWindow::showFileCount() {
    const int n = files_->count();
    ui_->countPanel->setText(n == 0 ? QString() : n == 1 ? tr("1 file") : tr("%1 files").arg(n));
}

void MainWindow::showProgress(uint64_t position, uint64_t maximum) {
    const BarProgress p = ScaleForBar(position, maximum);
    QProgressBar* bar = ui_->progressBar;
    if (bar->maximum() != p.maximum) bar->setMaximum(p.maximum);
    // Setting the bar costs more than a block; skip moves of less than a pixel.
    const int pixel = std::max(1, p.maximum / std::max(1, bar->width()));
    if (p.value == 0 || p.value == p.maximum || std::abs(p.value - bar->value()) >= pixel)
        bar->setValue(p.value);
}

// ---- Level controls -------------------------------------------------------

void MainWindow::followKnob() {
    const int position = ui_->levelKnob->position();
    ui_->levelBar->setPosition(position - ui_->levelKnob->minValue());
    const bool zero = ui_->adjustToZeroCheck->isChecked() && !ui_->loudnessCheck->isChecked();
    ui_->targetDisplay->setValue(zero ? 1 : position);
    clearReadings();
}

void MainWindow::normalizeByLoudness(bool on) {
    // The knob's value is the target in LUFS; a peak level of 0 dB means
    // nothing for loudness.
    const bool zero = !on && ui_->adjustToZeroCheck->isChecked();
    ui_->adjustToZeroCheck->setEnabled(!on && !running_);
    ui_->levelKnob->setEnabled(!zero && !running_);
    ui_->targetDisplay->setValue(zero ? 0 : ui_->levelKnob->position());
}

std::optional<double> MainWindow::loudnessTarget() const {
    if (!ui_->loudnessCheck->isChecked()) return std::nullopt;
    return static_cast<double>(ui_->levelKnob->position());
}

void MainWindow::adjustToZero(bool on) {
    ui_->levelKnob->setEnabled(!on);
    ui_->targetDisplay->setValue(on ? 0 : ui_->levelKnob->position());
}

double MainWindow::targetLevel() const {
    return ui_->adjustToZeroCheck->isChecked() ? 0.1 : static_cast<double>(ui_->targetDisplay->value());
}

// ---- Batch commands -------------------------------------------------------

void MainWindow::normalizeAll() { runAll(plenart::Command::Normalize); }

void MainWindow::compressAll() { runAll(plenart::Command::Compress); }

void MainWindow::setRunning(bool running) {
    running_ = running;
    // The list stays usable; everything that could start or change a run
    // waits for its end.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->adjustToZeroCheck, ui_->openButton, ui_->normalizeButton, ui_->compressButton,
             ui_->clearButton, ui_->exitButton, ui_->levelKnob, ui_->loudnessCheck})
        w->setEnabled(!running);
    if (!running && ui_->loudnessCheck->isChecked()) ui_->adjustToZeroCheck->setEnabled(false);
    if (running) listener_->startRun();
    else showFileCount();
}

void MainWindow::runAll(plenart::Command command) {
    if (running_ || files_->count() == 0) return;
    const bool compress = command == plenart::Command::Compress;
    const std::optional<double> loudness = compress ? std::nullopt : loudnessTarget();
    files_->setStatusTitle(compress ? tr("Average") : loudness ? tr("Loudness") : tr("Max Peak"));
    setRunning(true);
    QCoreApplication::processEvents();

    const int n = files_->count();
    RunSummary summary(command, n);
    // Every replaced original goes to the Trash, where a file manager can
    // restore it; a file named twice is processed once.
    plenart::Batch batch;
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    options.batch = &batch;
    options.loudnessTarget = loudness;
    QString error;
    guarded([&] {
        for (int row = 0; row < n; ++row) {
            ui_->countPanel->setText(tr("%1/%2").arg(row + 1).arg(n));
            const QString path = files_->path(row);
            const plenart::FileOutcome outcome = plenart::ProcessFile(
                Encode(path), command, compress ? 0.0 : targetLevel(), *listener_, options);
            files_->setStatus(row, Text(outcome.row));
            if (outcome.stopsRun()) {
                const bool failed = outcome.kind == plenart::FileOutcome::Kind::Failed;
                summary.stop(row, failed ? Text(outcome.message)
                                         : QFileInfo(path).fileName() + QStringLiteral(": ") + Text(outcome.row));
                if (failed) error = Text(outcome.message);
                break;
            }
            summary.count(outcome.kind);
            if (outcome.originalInTrash) summary.keptInTrash();
            if (compress) {
                if (outcome.kind == plenart::FileOutcome::Kind::Done)
                    ui_->averageDisplay->setText(AverageText(outcome.value));
                ui_->gainBar->setPosition(-30);
            }
        }
    });
    setRunning(false);
    showStatus(summary.text());
    if (!error.isEmpty()) reportError(error);
    if (closeRequested_) close();
}

// ---- Window ---------------------------------------------------------------

void MainWindow::guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        reportError(Text(e.what()));
    } catch (...) {
        reportError(tr("Unexpected error"));
    }
}

void MainWindow::reportError(const QString& text) {
    try {
        dialogs_->showError(this, text);
    } catch (...) {
        // Nothing is left to show it with.
    }
}

void MainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (placed_) return;
    placed_ = true;
    placeOnScreen();
}

void MainWindow::placeOnScreen() {
    // The default size where the screen has room for it, else the room
    // there is; centred, and never beyond the screen's edges.
    QScreen* s = screen();
    if (!s) return;
    const QRect room = s->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize decoration = frame.size() - size();
    resize(size().boundedTo(room.size() - decoration).expandedTo(minimumSizeHint()));
    QRect placed(QPoint(), size() + decoration);
    placed.moveCenter(room.center());
    placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - placed.height())));
    move(placed.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // A close during a run stops the run at the file in process, which is
    // left untouched; the window closes when the run has ended.
    if (running_) {
        closeRequested_ = true;
        e->ignore();
        return;
    }
    e->accept();
}

QStringList MainWindow::droppedWaveFiles(const QMimeData* mime) const {
    if (!mime || !mime->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return WaveFilesIn(paths);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (!running_ && !droppedWaveFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    if (running_) return;
    const QStringList files = droppedWaveFiles(e->mimeData());
    if (files.isEmpty()) return;
    e->acceptProposedAction();
    guarded([this, &files] { openFiles(files); });
}
