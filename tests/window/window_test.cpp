// The window driven through its controls, with stand-ins for the open dialog
// and the message box, over real wave files in a temporary folder.
#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QElapsedTimer>
#include <QAction>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QDialog>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/file_commands.h"
#include "core_text.h"
#include "file_list_model.h"
#include "main_window.h"
#include "progress_scale.h"
#include "run_summary.h"
#include "cli/run_summary_text.h"
#include "support/wav_fixture.h"
#include "user_dialogs.h"
#include "wave_files.h"
#include "wave/file_io.h"
#include "widgets/dot_matrix_display.h"
#include "widgets/image_button.h"
#include "widgets/info_field.h"
#include "widgets/knob.h"
#include "widgets/led_number.h"
#include "widgets/level_meter.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;

namespace {

// Paths the core opened, recorded through its system-call seam.
std::vector<std::string> g_opened;
// Installed as the core's open call only by stoppedRun. It logs each path before handing the call
// to the real open, so the test can check afterwards that the third file was never opened. cleanup
// empties g_opened between tests.
int RecordingOpen(const char* path, int flags, mode_t mode) {
    g_opened.emplace_back(path);
    return ::open(path, flags, mode);
}
// Stands in for the core's pwrite. Every write fails at once with ENOSPC and nothing reaches the
// disk, so a run's first write fails. The tests that install it expect the system text "No space
// left on device" in the error.
ssize_t FullDisk(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}
// A slow disk, of some 64 MB/s: a millisecond for every 64 KiB read.
ssize_t SlowRead(int fd, void* buf, size_t count, off_t offset) {
    // The sleep follows the size of the read. A 64 KiB read sleeps (65536 / 65536 + 1) = 2 ms, and
    // a 100-byte read sleeps 1 ms. The integer division rounds down, so every read pays at least
    // one millisecond.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 * (count / 65536 + 1)));
    return ::pread(fd, buf, count, offset);
}

// Holds the window's run thread at one system call until the test opens
// it: the first read of a file ("a.wav"), or the first write into the
// temporary that is to take a file's place ("b.wav written").
class Gate {
public:
    // Each call starts from a cleared gate, so the empty description that cleanup passes only
    // disarms it. A trailing " written" selects the write side and is cut off: "b.wav written"
    // gives target b.wav with writes_ true, while "a.wav" gives target a.wav on the read side.
    static void arm(const std::string& what) {
        // Clearing held_ and open_ here means Gate::held() reports only a hold made after this
        // arming, and a new hold waits for a new open().
        held_ = false;
        open_ = false;
        armed_ = false;
        // With nothing to hold at, the gate stays disarmed. Any hooks an earlier arm installed
        // then pass every call straight through, until cleanup's ResetSystemCalls removes them.
        if (what.empty()) return;
        const std::string written = " written";
        writes_ = what.ends_with(written);
        target_ = writes_ ? what.substr(0, what.size() - written.size()) : what;
        // Both sides are hooked whichever side is chosen. Read and Write each check writes_ to
        // decide which of them may hold.
        plenart::Sys().pread = &Read;
        plenart::Sys().pwrite = &Write;
        // armed_ is set last, after the target, the side and the hooks are in place, so a run
        // thread that sees the gate armed finds the target already set.
        armed_ = true;
    }
    // True once the run thread has reached the chosen call and is waiting in it. stopDuringRun
    // polls this before it stops the run, so the stop lands at the chosen moment.
    static bool held() { return held_; }
    // Releases the waiting thread, whose loop checks this flag every millisecond.
    static void open() { open_ = true; }

private:
    // Only the window's run thread can be held. The test's own reads and writes, such as those of
    // expected() running the core on a copy, pass through. Linux keeps thread names within 16
    // bytes including the terminator, hence the buffer size.
    static bool InRunThread() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string_view(name) == "plenart-run";
    }
    // Finds the file behind a descriptor through its /proc/self/fd link. On the read side the file
    // name must equal the target. On the write side it must start with a dot, the target and the
    // temporary's fixed prefix, which is how the run names the file that is to take the target's
    // place.
    static bool Names(int fd) {
        char path[4096] = {};
        // readlink does not add a terminator. The buffer starts zeroed, one byte is kept free, and
        // the returned length is used to build the path.
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        // A link that cannot be read never matches, so that descriptor is never held.
        if (n <= 0) return false;
        const std::string name = fs::path(std::string(path, static_cast<size_t>(n))).filename().string();
        return writes_ ? name.starts_with("." + target_ + ".plenart-") : name == target_;
    }
    // Checks are ordered cheapest first: the armed flag, then the thread's name, then the /proc
    // lookup.
    static void Wait(int fd) {
        if (!armed_ || !InRunThread() || !Names(fd)) return;
        bool armed = true;
        // Only one call can turn armed_ from true to false, so only the first matching read or
        // write is held. Later calls on the same file, and other jobs, go on untouched.
        if (!armed_.compare_exchange_strong(armed, false)) return;
        // held_ is set before the spin, so the test can see the thread is parked before it acts.
        held_ = true;
        while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // On the read side the check comes before the read itself, so the held read has not yet
    // touched the file.
    static ssize_t Read(int fd, void* buf, size_t count, off_t offset) {
        if (!writes_) Wait(fd);
        // Whether held or not, the call goes on to the real pread with the same arguments.
        return ::pread(fd, buf, count, offset);
    }
    // On the write side the check comes before the write, so the held temporary has had nothing
    // written to it yet by this call.
    static ssize_t Write(int fd, const void* buf, size_t count, off_t offset) {
        if (writes_) Wait(fd);
        return ::pwrite(fd, buf, count, offset);
    }
    // The file name to hold at, without the " written" suffix.
    static inline std::string target_;
    // true: hold at the first write into the file's temporary. false: hold at the first read of
    // the file itself.
    static inline bool writes_ = false;
    // These flags are atomic because the run thread and the test thread both read and write them.
    // armed_ is cleared by the one call that holds, held_ marks that a thread waits, and open_
    // lets it go.
    static inline std::atomic<bool> armed_{false}, held_{false}, open_{false};
};

// Descriptors open on files in this folder (the test's own, those a run
// opened and its temporaries).
int OpenDescriptorsIn(const fs::path& folder) {
    // Counts the entries of /proc/self/fd whose link target lies under the folder. The "/" added
    // to the prefix keeps a sibling folder whose name merely starts the same way from counting.
    // Links that fail to read are skipped through the error code.
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.starts_with(folder.string() + "/")) ++n;
    }
    return n;
}

// A mono file whose largest magnitude, 1000, is its peak: it shows -30 dB.
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// Before the change at the middle, the values (i * 37) % 1000 - 500 stay within -500 to 499. The
// single 1000 is therefore the largest magnitude, and 20·log10(1000 / 32767) is about -30.3 dB,
// the "-30 dB" the rows show.
std::vector<int16_t> Peak1000(size_t count = 10000) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>((i * 37) % 1000 - 500);
    // The peak sits at count / 2, for example sample 5000 of the default 10000.
    s[count / 2] = 1000;
    return s;
}

// Gives the same text form of a path that the window's list stores, so paths compare equal in
// QCOMPARE.
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Answers the window's dialogs as a test tells it to.
class FakeDialogs : public UserDialogs {
public:
    // What the open dialog answers. An empty optional behaves as a cancelled dialog, which
    // loadShowsRows uses to check that a cancel changes nothing.
    std::optional<QStringList> choice;
    // Counts the calls to chooseWaveFiles, so keyboard tests can tell that the dialog was asked
    // for even when the list does not change.
    int opened = 0;
    // Every text the window sent to its message box, in order. Tests check both the count and the
    // wording.
    QStringList errors;
    // Called after the text is recorded, while the window is still inside showError.
    // ioErrorIsShown uses it to look at the controls at the moment the box would be up.
    std::function<void()> onError;
    // Answer for the folder dialog. Left unset, the dialog returns an empty optional.
    std::optional<QString> folder;
    // Filled in pairs, title then text, once for each About request.
    QStringList aboutTexts;
    // Each URL the window asked to open, such as the manual opened by F1.
    QList<QUrl> documents;
    std::optional<QStringList> chooseWaveFiles(QWidget*) override {
        ++opened;
        return choice;
    }
    std::optional<QString> chooseFolder(QWidget*) override { return folder; }
    void showAbout(QWidget*, const QString& title, const QString& text) override { aboutTexts << title << text; }
    // Reports success without opening anything, so the manual path ends without an error when the
    // file exists.
    bool openDocument(const QUrl& url) override {
        documents << url;
        return true;
    }
    // Records the text instead of showing a box, so a test never blocks on a modal dialog.
    void showError(QWidget*, const QString& text) override {
        errors << text;
        if (onError) onError();
    }
};

}  // namespace

// Each slot is one test. init gives it a fresh window over a fresh temporary folder, and cleanup
// undoes every hook in a fixed order.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // A new folder for each test, made in init and dropped in cleanup after the window.
    std::unique_ptr<fixture::TempDir> dir;
    // The window's settings live here, never in the user's own.
    fixture::TempDir settingsDir;
    // Rebuilt by init for every test. Some tests replace it in the middle to check what a new
    // window reads back from settings or from the run record.
    std::unique_ptr<MainWindow> form;
    // A plain pointer into the FakeDialogs the window owns. It is valid only while that window
    // lives, so undoAfterRestart points it at the new fake when it replaces the window.
    FakeDialogs* dialogs = nullptr;  // owned by the window
    // The single connection duringRun keeps to the progress bar. cleanup drops it before the
    // window goes.
    QMetaObject::Connection progressWatch;

    // Looks up a child of the window by object name and type. A missing control aborts the whole
    // program through qFatal, because every caller uses the result straight away.
    template <typename T>
    T* c(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    // Writes the bytes into the test folder and returns the path as the window will list it.
    QString file(const std::string& name, const Bytes& bytes) {
        fixture::WriteFile(dir->path() / name, bytes);
        return Q(dir->path() / name);
    }
    // Loads through the open dialog, and waits for the rows the header
    // check gives.
    void load(const QStringList& paths) {
        // The fake dialog hands these paths to chooseFiles.
        dialogs->choice = paths;
        // The spy exists before chooseFiles is called, so a filesChecked emitted during the call
        // is still counted.
        QSignalSpy checked(form.get(), &MainWindow::filesChecked);
        form->chooseFiles();
        // An empty list loads nothing and is not waited for. Otherwise the test allows up to 5 s
        // for the header check to fill the rows.
        if (!paths.isEmpty()) QVERIFY(checked.wait(5000));
    }
    // A run over every row, waited for.
    void runNormalize() { runAndWait([this] { form->normalizeAll(); }); }
    void runCompress() { runAndWait([this] { form->compressAll(); }); }
    // isRunning must be true as soon as start returns, so the run has to go on in the background.
    // The test then waits up to 20 s for runFinished and expects the window idle again.
    void runAndWait(const std::function<void()>& start) {
        QSignalSpy finished(form.get(), &MainWindow::runFinished);
        start();
        QVERIFY(form->isRunning());
        QVERIFY(finished.wait(20000));
        QVERIFY(!form->isRunning());
    }
    // qobject_cast gives null if the table's model is not a FileListModel. Every helper below goes
    // through this cast.
    FileListModel* list() { return qobject_cast<FileListModel*>(c<QTableView>("fileTable")->model()); }
    int count() { return list()->count(); }
    QString path(int row) { return list()->path(row); }
    // The text in a row's status column. A load writes "OK" or a refusal there, and a run replaces
    // it with a level or an outcome.
    QString row(int r) { return list()->status(r); }
    // The status column's header. A run renames it, for example to "Max Peak", "Average" or
    // "Loudness".
    QString title() { return list()->statusTitle(); }
    QString status() { return c<QLabel>("messagePanel")->text(); }
    // Moving the current index is what makes the window show a file's header in its info fields.
    void select(int r) { c<QTableView>("fileTable")->setCurrentIndex(list()->index(r, 0)); }
    // The eight controls a run disables and an ended run gives back.
    QList<QWidget*> locked() {
        return {c<QWidget>("adjustToZeroCheck"), c<QWidget>("openButton"), c<QWidget>("normalizeButton"),
                c<QWidget>("clearButton"),       c<QWidget>("exitButton"), c<QWidget>("levelKnob"),
                c<QWidget>("compressButton"), c<QWidget>("loudnessCheck")};
    }
    // True only when all eight controls match the wanted state. A single control that differs
    // makes it false.
    bool allEnabled(bool enabled) {
        for (QWidget* w : locked())
            if (w->isEnabled() != enabled) return false;
        return true;
    }
    // Runs body at every move of the progress bar while a file is processed.
    void duringRun(std::function<void(int value, int maximum)> body) {
        // Only one watcher is kept at a time. The previous one is dropped first, so a null body
        // simply removes it.
        QObject::disconnect(progressWatch);
        if (!body) return;
        auto* bar = c<QProgressBar>("progressBar");
        // The bar is the connection's context, so the lambda runs in the bar's thread on each
        // value change and is disconnected if the bar is destroyed. The value includes the reset
        // to 0 at a file's start, which most bodies filter out.
        progressWatch = connect(bar, &QProgressBar::valueChanged, bar,
                                [bar, body](int value) { body(value, bar->maximum()); });
    }
    // What the core itself makes of a copy of the file.
    Bytes expected(const QString& path, plenart::Command command, double level,
                   plenart::FileOutcome* outcome = nullptr) {
        // Runs the core itself on a copy in the test's thread, so the exact bytes a run should
        // leave are known in advance. overwrite_existing lets repeated calls reuse the one copy
        // name.
        const fs::path copy = dir->path() / "expected-copy.wav";
        fs::copy_file(path.toStdString(), copy, fs::copy_options::overwrite_existing);
        plenart::Listener quiet;
        // The outcome comes back through the optional pointer. compressRun reads its value to know
        // each row's text.
        plenart::FileOutcome o = plenart::ProcessFile(copy.string(), command, level, quiet);
        if (outcome) *outcome = o;
        Bytes b = fixture::ReadFile(copy);
        // The copy is removed at once, so it never counts among the folder's files; stopDuringRun
        // counts them.
        fs::remove(copy);
        return b;
    }
    // Static because it needs only the path. It reads the whole file as it is on disk now.
    static Bytes bytes(const QString& path) { return fixture::ReadFile(path.toStdString()); }
    // The classic window's height, below the menu bar.
    int defaultHeight() { return 436 + c<QWidget>("menuBar")->sizeHint().height(); }
    // Waits until the window is really on the screen, which grabs and geometry checks need.
    void showWindow() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

private slots:
    // Runs once before all tests. Test mode for QStandardPaths and a settings path under
    // settingsDir keep every setting out of the user's own. The organisation and application names
    // fix the settings file's name.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(settingsDir.path()));
        QCoreApplication::setOrganizationName("Plenart");
        QCoreApplication::setApplicationName("Plenart");
    }
    void init() {
        // Clearing the settings gives every test a first start: the knob at -40, both boxes
        // unticked, and no remembered folder or place.
        QSettings().clear();
        dir = std::make_unique<fixture::TempDir>();
        // Replaced originals go to this Trash, and runs are recorded here, not
        // in the user's.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir->path() / "data").string()));
        // The run record and the undo it allows live under the test folder, so undo tests see only
        // the runs made here.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir->path() / "state").string()));
        // The window takes ownership of the fake, and the test keeps a plain pointer to steer its
        // answers.
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        form = std::make_unique<MainWindow>(std::move(fake));
    }
    // The order matters. The watcher, the gate and the system-call seam are undone while the
    // window still exists, so no hook set by one test reaches the next.
    void cleanup() {
        QObject::disconnect(progressWatch);
        Gate::arm({});
        plenart::ResetSystemCalls();
        g_opened.clear();
        form.reset();
        dir.reset();
    }

    // Checks the window's fixed look at its default size, with each control's class, place,
    // caption and tooltip, and then the state of a fresh start.
    void layoutAndStartState() {
        QCOMPARE(form->objectName(), QString("MainWindow"));
        QCOMPARE(form->windowTitle(), QString("Orvel's professional normalizing audio data compressor"));
        QCOMPARE(form->size(), QSize(665, defaultHeight()));
        // A maximum width this large stands for a resizable window.
        QVERIFY(form->maximumSize().width() > 2000);  // resizable
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        // A 100 ms tooltip delay set through the application's style.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);

        // At its default size the window keeps its look, at any scale.
        showWindow();
        // Set explicitly because a small screen may have shown the window smaller. The content
        // area then settles at the classic 665 x 377.
        form->resize(665, defaultHeight());
        QTRY_COMPARE(c<QWidget>("content")->size(), QSize(665, 377));
        // The menu bar on top, the classic window right below it.
        QCOMPARE(c<QWidget>("menuBar")->geometry().top(), 0);
        // The central widget begins right under the menu bar. Its top is defaultHeight() - 436,
        // the menu's height, and its size is the classic 665 x 436.
        QCOMPARE(c<QWidget>("centralWidget")->geometry(), QRect(0, defaultHeight() - 436, 665, 436));
        // Places: of the outer controls in the window, of the others in
        // their group, where they may move by a few pixels with the style's
        // frame of a group. Side by side, the fields share their borders.
        struct Control { const char* name; const char* kind; const char* in; QRect geometry; const char* text; const char* hint; };
        // Each entry gives an object name, a class the widget must inherit, the group it sits in
        // (null for the central widget), its place there, its caption (null when not checked) and
        // its tooltip.
        const Control controls[] = {
            {"openButton", "ImageButton", nullptr, {8, 8, 121, 49}, "Wave files", "Open wave files"},
            {"normalizeButton", "ImageButton", nullptr, {136, 8, 129, 49}, "Normalize", "Normalize audio levels"},
            {"compressButton", "ImageButton", nullptr, {272, 8, 129, 49}, "Compress", "Compress audio levels"},
            {"clearButton", "ImageButton", nullptr, {408, 8, 129, 49}, "Clear", "Clear application"},
            {"exitButton", "ImageButton", nullptr, {544, 8, 113, 49}, "Exit", "Exit from application"},
            {"separatorLine", "QFrame", nullptr, {8, 64, 649, 1}, nullptr, ""},
            {"infoPanel", "QGroupBox", nullptr, {8, 72, 457, 113}, " In process WaveFile Info ", ""},
            {"pathField", "InfoField", "infoPanel", {16, 32, 417, 17}, "", ""},
            {"sampleRateLabel", "QLabel", "infoPanel", {16, 64, 61, 13}, "SampleRate:", ""},
            {"resolutionLabel", "QLabel", "infoPanel", {88, 64, 53, 13}, "Resolution:", ""},
            {"channelsLabel", "QLabel", "infoPanel", {160, 64, 62, 13}, "Wave Mode:", ""},
            {"byteRateLabel", "QLabel", "infoPanel", {240, 64, 85, 13}, "Bytes per second:", ""},
            {"dataSizeLabel", "QLabel", "infoPanel", {336, 64, 82, 13}, "Audio DataBytes:", ""},
            {"sampleRateField", "InfoField", "infoPanel", {16, 80, 73, 17}, "", "Audio SampleRate"},
            {"resolutionField", "InfoField", "infoPanel", {88, 80, 73, 17}, "", "Bits per sample"},
            {"channelsField", "InfoField", "infoPanel", {160, 80, 81, 17}, "", "Channels"},
            {"byteRateField", "InfoField", "infoPanel", {240, 80, 97, 17}, "", "Wave Rate"},
            {"dataSizeField", "InfoField", "infoPanel", {336, 80, 97, 17}, "", "Audio data size in KB"},
            {"normalizeGroup", "QGroupBox", nullptr, {472, 72, 185, 178}, " Normalize ", ""},
            {"levelLabel", "QLabel", "normalizeGroup", {14, 40, 26, 13}, "Level", ""},
            {"levelKnob", "Knob", "normalizeGroup", {8, 56, 43, 43}, nullptr, ""},
            {"levelBar", "LevelMeter", "normalizeGroup", {56, 25, 19, 89}, nullptr, "Audio level"},
            {"targetLabel", "QLabel", "normalizeGroup", {96, 24, 48, 13}, "Level(dB):", ""},
            {"targetDisplay", "LedNumber", "normalizeGroup", {94, 40, 51, 24}, nullptr, ""},
            {"peakLabel", "QLabel", "normalizeGroup", {93, 72, 69, 13}, "Max peak(dB):", ""},
            {"peakDisplay", "LedNumber", "normalizeGroup", {94, 88, 51, 26}, nullptr, ""},
            {"adjustToZeroCheck", "QCheckBox", "normalizeGroup", {16, 136, 97, 17}, "Adjust to 0.0dB", "Level 0.0 dB"},
            {"loudnessCheck", "QCheckBox", "normalizeGroup", {16, 153, 97, 17}, "Loudness (LUFS)",
             "Normalize onto a loudness target in LUFS"},
            {"compressGroup", "QGroupBox", nullptr, {472, 257, 185, 120}, " Plenart ", ""},
            {"averageDisplay", "DotMatrixDisplay", "compressGroup", {16, 32, 156, 17}, "AVERAGE: 0dB", ""},
            {"gainLabel", "QLabel", "compressGroup", {16, 72, 72, 13}, "Compress gain:", ""},
            {"gainBar", "LevelMeter", "compressGroup", {16, 89, 153, 19}, nullptr, "Compress level"},
            {"fileTable", "QTableView", nullptr, {8, 192, 457, 185}, nullptr, "Wave files in process"},
            {"progressBar", "QProgressBar", nullptr, {8, 384, 649, 25}, nullptr, ""},
            {"statusBar", "QFrame", nullptr, {8, 410, 649, 19}, nullptr, ""},
        };
        // One pass over the table checks the class, the place, the tooltip and, where one is
        // given, the caption.
        for (const Control& k : controls) {
            QWidget* w = c<QWidget>(k.name);
            QVERIFY2(w->inherits(k.kind), k.name);
            // Outer controls are measured against the central widget, and controls inside a group
            // against that group.
            QWidget* anchor = k.in ? c<QWidget>(k.in) : c<QWidget>("centralWidget");
            // mapTo gives the top-left in the anchor's coordinates even when other containers lie
            // between the two.
            const QRect place(w->mapTo(anchor, QPoint(0, 0)), w->size());
            const QString seen = QString("%1 at %2,%3 %4x%5").arg(k.name).arg(place.x()).arg(place.y())
                                     .arg(place.width()).arg(place.height());
            if (!k.in) {
                // Outer controls must sit exactly at the pixel given.
                QVERIFY2(place == k.geometry, qPrintable(seen));
            } else {
                // Labels and the check box may be wider: they take the width of their text.
                const bool text = QString(k.name).endsWith("Label") || QString(k.name).endsWith("Check");
                // Inside a group the top-left may drift by up to 4 in Manhattan length, for
                // example 3 right and 1 down. The height must match exactly.
                QVERIFY2((place.topLeft() - k.geometry.topLeft()).manhattanLength() <= 4, qPrintable(seen));
                QVERIFY2(place.height() == k.geometry.height(), qPrintable(seen));
                // Labels and check boxes may only grow. Other controls may differ by one pixel,
                // since neighbouring fields share a border.
                QVERIFY2(text ? place.width() >= k.geometry.width() : std::abs(place.width() - k.geometry.width()) <= 1,
                         qPrintable(seen));
            }
            // An empty hint in the table means the control must have no tooltip at all.
            QVERIFY2(w->toolTip() == QString(k.hint), k.name);
            // A null caption leaves the text unchecked, as with the knob and the meters.
            if (!k.text) continue;
            QString text;
            // The caption is read the way each kind of widget holds it: a button's text, a group's
            // title, a label's text or the dot-matrix display's text.
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
            else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* m = qobject_cast<DotMatrixDisplay*>(w)) text = m->text();
            QVERIFY2(text == QString(k.text), k.name);
        }
        // The dot-matrix display is 14 characters wide.
        QCOMPARE(c<DotMatrixDisplay>("averageDisplay")->cells(), 14);

        // No control overlaps a neighbour, and each lies inside its parent.
        QList<QWidget*> parents = form->findChildren<QWidget*>();
        // The window itself is also checked as a parent.
        parents << form.get();
        for (QWidget* parent : parents) {
            // Widgets in other windows are skipped, and so are scroll areas and their direct
            // children, whose parts are laid out by the style.
            if (parent->window() != form.get() || parent->inherits("QAbstractScrollArea") ||
                (parent->parentWidget() && parent->parentWidget()->inherits("QAbstractScrollArea")))
                continue;
            QList<QWidget*> kids;
            // Only named, visible children that are not windows count. Qt's own helpers, whose
            // names start with "qt_", are left out.
            for (QObject* o : parent->children())
                if (auto* k = qobject_cast<QWidget*>(o); k && !k->isWindow() && k->isVisible() &&
                                                         !k->objectName().isEmpty() && !k->objectName().startsWith("qt_"))
                    kids << k;
            for (int i = 0; i < kids.size(); ++i) {
                // Each child must lie wholly inside its parent's rectangle.
                QVERIFY2(parent->rect().contains(kids[i]->geometry()), qPrintable(kids[i]->objectName()));
                for (int j = i + 1; j < kids.size(); ++j) {
                    // Every pair is intersected once. Any non-empty overlap fails, naming both
                    // widgets.
                    const QRect both = kids[i]->geometry() & kids[j]->geometry();
                    QVERIFY2(both.isEmpty(), qPrintable(kids[i]->objectName() + " / " + kids[j]->objectName()));
                }
            }
        }

        // Start state.
        QVERIFY(c<QWidget>("openButton")->isEnabled());
        // At a fresh start only opening files and leaving are possible, because the list is empty.
        QVERIFY(c<QWidget>("exitButton")->isEnabled());
        for (const char* name : {"compressButton", "normalizeButton", "clearButton"})
            QVERIFY2(!c<QWidget>(name)->isEnabled(), name);
        // The knob spans -40 to 0 and starts at its lowest point.
        QCOMPARE(c<Knob>("levelKnob")->value(), -40);
        QCOMPARE(c<Knob>("levelKnob")->minimum(), -40);
        QCOMPARE(c<Knob>("levelKnob")->maximum(), 0);
        // The level bar shows the knob's value plus 40, so -40 reads 0 here, and levelControls
        // shows -6 reading 34.
        QCOMPARE(c<LevelMeter>("levelBar")->position(), 0);
        QCOMPARE(c<LevelMeter>("levelBar")->maxValue(), 40);
        // The gain bar rests at -10, the lowest position it keeps (see widgetsHoldTheirRanges).
        QCOMPARE(c<LevelMeter>("gainBar")->position(), -10);
        QCOMPARE(c<LedNumber>("targetDisplay")->value(), -40);
        // The target display shows the knob's value as text.
        QCOMPARE(c<LedNumber>("targetDisplay")->shownText(), QString("-40"));
        QCOMPARE(c<LedNumber>("peakDisplay")->value(), 0);
        QVERIFY(!c<QCheckBox>("adjustToZeroCheck")->isChecked());
        QCOMPARE(c<QProgressBar>("progressBar")->value(), 0);
        QCOMPARE(c<QProgressBar>("progressBar")->maximum(), 100);
        // The count panel takes the first 50 pixels of the status line, and the message panel
        // starts where it ends.
        QCOMPARE(c<QLabel>("countPanel")->geometry(), QRect(0, 0, 50, 19));
        QCOMPARE(c<QLabel>("messagePanel")->geometry().left(), 50);
        // Undo closes the status line on the right, disabled with nothing to undo.
        QCOMPARE(c<QLabel>("messagePanel")->geometry().right() + 1, c<QWidget>("undoButton")->geometry().left());
        // The undo button ends at x = 648, the last pixel of the 649-wide status bar.
        QCOMPARE(c<QWidget>("undoButton")->geometry().right(), 648);
        QCOMPARE(c<QWidget>("undoButton")->height(), 19);
        QVERIFY(!c<QWidget>("undoButton")->isEnabled());
        QCOMPARE(status(), QString());
        QCOMPARE(count(), 0);
        // An empty list has no rows at all, not even one that says it is empty.
        QCOMPARE(c<QTableView>("fileTable")->model()->rowCount(), 0);  // no placeholder row
        QCOMPARE(list()->headerData(0, Qt::Horizontal).toString(), QString("File"));
        QCOMPARE(title(), QString("Status"));
        // The level a run would aim at follows the knob, -40 at a fresh start.
        QCOMPARE(form->targetLevel(), -40.0);

        // The open dialog's settings.
        std::unique_ptr<QFileDialog> open(StandardDialogs::makeOpenDialog(nullptr));
        // The dialog the window builds is checked without being shown: its title, its one name
        // filter, and its choice of several existing files.
        QCOMPARE(open->windowTitle(), QString("Select wav file"));
        QCOMPARE(open->nameFilters(), QStringList{"wave files (*.wav)"});
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFiles);
    }

    // Every caption fits its place in the window's font, with no neighbour
    // overlapped.
    void captionsFit() {
        // Every label's text, every button's caption and every group's title must fit in its place
        // at the window's 11-pixel font.
        showWindow();
        QCOMPARE(form->font().pixelSize(), 11);
        for (QLabel* l : form->findChildren<QLabel*>()) {
            if (l->text().isEmpty()) continue;
            // The room is the contents width less the label's margin on both sides.
            const int room = l->contentsRect().width() - 2 * l->margin();
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= room, qPrintable(l->objectName()));
        }
        for (auto* b : form->findChildren<ImageButton*>())
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(b->objectName()));
        for (auto* g : form->findChildren<QGroupBox*>())
            QVERIFY2(g->fontMetrics().horizontalAdvance(g->title()) + 16 <= g->width(), qPrintable(g->objectName()));
        for (const char* name : {"adjustToZeroCheck", "loudnessCheck"})
            QVERIFY2(c<QCheckBox>(name)->sizeHint().width() <= c<QCheckBox>(name)->width(), name);
        // The fields a file fills: a long sample rate and byte rate still fit.
        QVERIFY(c<QLabel>("byteRateField")->fontMetrics().horizontalAdvance(" 2147483647") <=
                c<QLabel>("byteRateField")->contentsRect().width());
        QVERIFY(c<QLabel>("sampleRateField")->fontMetrics().horizontalAdvance(" 192000 Hz") <=
                c<QLabel>("sampleRateField")->contentsRect().width());
    }

    // Shown, the window lies inside the screen's free area, centred, at its
    // default size where that fits (100 %) and smaller where it does not
    // (200 % of an 800 x 600 screen); it can be resized and the list grows.
    void fitsTheScreen() {
        // Works on whatever screen the test runs on: a full-size check where the screen has room,
        // and a smaller-window check where it has not.
        showWindow();
        const QRect room = form->screen()->availableGeometry();
        QVERIFY2(room.contains(form->frameGeometry()), "inside the screen");
        // The centres of the frame and of the free area must lie within 2 pixels of each other in
        // Manhattan distance.
        const QPoint off = form->frameGeometry().center() - room.center();
        QVERIFY2(off.manhattanLength() <= 2, "centred on first show");
        // Where the free area holds the default size the window has it; otherwise at least one
        // side must be smaller.
        if (room.width() >= 665 && room.height() >= defaultHeight()) QCOMPARE(form->size(), QSize(665, defaultHeight()));
        else QVERIFY(form->width() < 665 || form->height() < defaultHeight());
        const QPixmap shot = form->grab();
        // A grab is in device pixels, so at a ratio of 2 a 665-pixel-wide window gives a
        // 1330-pixel-wide picture.
        QCOMPARE(shot.size(), (QSizeF(form->size()) * form->devicePixelRatioF()).toSize());
        // The matrix display is lit in its colour at any scale.
        const QImage img = c<DotMatrixDisplay>("averageDisplay")->grab().toImage();
        bool lit = false;
        // Stops at the first pure cyan pixel found.
        for (int y = 0; y < img.height() && !lit; ++y)
            for (int x = 0; x < img.width() && !lit; ++x) lit = img.pixelColor(x, y) == QColor(0, 255, 255);
        QVERIFY(lit);

        // 900 x 700 is larger than the default size in both directions.
        form->resize(900, 700);
        // The list takes all the extra height. If the default height is 457, the list grows by 700
        // - 457 = 243 pixels, from 185 to 428.
        QTRY_COMPARE(c<QWidget>("fileTable")->height(), 185 + 700 - defaultHeight());
        QVERIFY(c<QWidget>("fileTable")->width() > 457);
        // The normalize group keeps its size when the window grows.
        QCOMPARE(c<QWidget>("normalizeGroup")->size(), QSize(185, 178));
    }

    void widgetsHoldTheirRanges() {
        auto* gainBar = c<LevelMeter>("gainBar");
        // The gain bar holds positions from -10 to 60: -30 is kept at -10 and 75 at 60.
        gainBar->setPosition(-30);
        QCOMPARE(gainBar->position(), -10);
        gainBar->setPosition(75);
        QCOMPARE(gainBar->position(), 60);
        auto* peak = c<LedNumber>("peakDisplay");
        // The LED number stops at -99, and a positive value is right-aligned in three characters,
        // as in "  7".
        peak->setValue(-120);
        QCOMPARE(peak->value(), -99);
        QCOMPARE(peak->shownText(), QString("-99"));
        peak->setValue(7);
        QCOMPARE(peak->shownText(), QString("  7"));

        // The knob: whole positions from the pointer's angle, ends held.
        auto* knob = c<Knob>("levelKnob");
        QSignalSpy changes(knob, &QAbstractSlider::valueChanged);
        // The centre of the 43 x 43 knob is 43 / 2 = 21.5 in each direction.
        const QPointF centre(21.5, 21.5);
        // Straight up from the centre is the middle of the range, -20.
        QCOMPARE(knob->valueAt(centre + QPointF(0, -15)), -20);   // top: half way
        // Just left of straight down gives -40 and just right of it gives 0, so the two ends of
        // the sweep meet at the bottom.
        QCOMPARE(knob->valueAt(centre + QPointF(-1, 15)), -40);   // below the start
        QCOMPARE(knob->valueAt(centre + QPointF(1, 15)), 0);      // below the end
        // (21, 6) lies straight above the centre, so this left click sets -20.
        QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(21, 6));
        QCOMPARE(knob->value(), -20);
        // A right click is ignored, even at a point that would give another value.
        QTest::mouseClick(knob, Qt::RightButton, {}, QPoint(40, 21));
        QCOMPARE(knob->value(), -20);
        // Clicking the same point again leaves -20 unchanged, so valueChanged is not emitted and
        // the spy still holds one report.
        QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(21, 6));  // no move, no report
        QCOMPARE(changes.count(), 1);
        knob->setFocus();
        // The arrow keys move the knob by one, here from -20 to -19.
        QTest::keyClick(knob, Qt::Key_Right);
        QCOMPARE(knob->value(), -19);
        QTest::keyClick(knob, Qt::Key_End);
        QCOMPARE(knob->value(), 0);
        QTest::keyClick(knob, Qt::Key_Up);
        // Up at the maximum changes nothing. The three reports are -20, -19 and 0.
        QCOMPARE(changes.count(), 3);

        // The wheel turns it 1 dB a notch; a fine wheel's small steps add up.
        auto wheel = [knob](int eighths) {
            QWheelEvent e(QPointF(21, 21), knob->mapToGlobal(QPointF(21, 21)), {}, QPoint(0, eighths),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(knob, &e);
        };
        knob->setValue(-10);
        // -120 is one notch down: -10 becomes -11.
        wheel(-120);
        QCOMPARE(knob->value(), -11);
        // 360 is three notches up: -11 becomes -8.
        wheel(3 * 120);
        QCOMPARE(knob->value(), -8);
        // 60 is half a notch and moves nothing on its own.
        wheel(60);
        QCOMPARE(knob->value(), -8);
        // A second half notch completes one, so the part left over from the last event was kept:
        // -8 becomes -7.
        wheel(60);
        QCOMPARE(knob->value(), -7);
        // The target display follows the wheel as it follows any other change of the knob.
        QCOMPARE(c<LedNumber>("targetDisplay")->value(), -7);
        // Twenty notches from -7 would pass 0, and the knob stops at 0.
        wheel(20 * 120);
        QCOMPARE(knob->value(), 0);

        // Dot-matrix text keeps its case; unknown characters are blank.
        QVERIFY(DotMatrixDisplay::glyph('d') != DotMatrixDisplay::glyph('D'));
        // A character outside the display's font gives seven rows with no dot lit.
        const unsigned char* blank = DotMatrixDisplay::glyph(QChar(0x263A));
        QVERIFY(std::all_of(blank, blank + 7, [](unsigned char r) { return r == 0; }));
        // Every character the average text can show, including the minus sign and all ten digits,
        // has at least one dot lit.
        for (QChar ch : QString("AVERAGE:-0123456789dB")) {
            const unsigned char* g = DotMatrixDisplay::glyph(ch);
            QVERIFY2(std::any_of(g, g + 7, [](unsigned char r) { return r != 0; }), qPrintable(QString(ch)));
        }
    }

    // The caption of a disabled button is drawn grey and never dark.
    void disabledButtonCaptionIsGrey() {
        showWindow();
        auto* button = c<ImageButton>("normalizeButton");  // disabled at start
        // Count the caption's pixels, bevel and focus frame left out.
        auto caption = [](QWidget* w, int& dark, int& grey) {
            const QImage img = w->grab().toImage();
            dark = grey = 0;
            for (int y = 28; y < img.height() - 5; ++y)
                for (int x = 5; x < img.width() - 5; ++x) {
                    const int l = img.pixelColor(x, y).lightness();
                    if (l < 90) ++dark;
                    else if (l < 200) ++grey;
                }
        };
        int dark = 0, grey = 0;
        caption(button, dark, grey);
        // More than 20 grey pixels and not one dark pixel: the disabled caption is drawn fully
        // grey.
        QVERIFY(grey > 20);
        QCOMPARE(dark, 0);
        caption(c<ImageButton>("openButton"), dark, grey);
        // The enabled Open button's caption does have dark pixels, so the counting itself can tell
        // the two apart.
        QVERIFY(dark > 20);
    }

    // Each load replaces the list. A run writes its levels into the rows, and Clear empties the
    // list but keeps the run's column title.
    void loadShowsRows() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        load({a, b});
        QCOMPARE(dialogs->opened, 1);
        QCOMPARE(count(), 2);
        QCOMPARE(path(0), a);
        QCOMPARE(path(1), b);
        // Right after the header check a readable 16-bit file reads "OK".
        QCOMPARE(row(0), QString("OK"));
        QCOMPARE(row(1), QString("OK"));
        QCOMPARE(title(), QString("Status"));
        QCOMPARE(status(), QString("2 Files loaded"));
        // The count panel says "files", with a lower-case f, apart from the message.
        QCOMPARE(c<QLabel>("countPanel")->text(), QString("2 files"));
        for (const char* name : {"compressButton", "normalizeButton", "clearButton"})
            QVERIFY2(c<QWidget>(name)->isEnabled(), name);

        // A single file: the word stays plural.
        load({a});
        QCOMPARE(count(), 1);
        QCOMPARE(status(), QString("1 Files loaded"));

        // A run, then a cancelled dialog changes nothing; a new load starts afresh.
        runNormalize();
        // The row shows the peak measured before the run, -30 dB for Peak1000 data.
        QCOMPARE(row(0), QString("-30 dB"));
        dialogs->choice.reset();
        // With choice reset the fake returns an empty optional, and the rows and title stay as the
        // run left them.
        form->chooseFiles();
        QCOMPARE(row(0), QString("-30 dB"));
        QCOMPARE(title(), QString("Max Peak"));
        // A new load resets the rows to "OK" and the title to "Status", in the new order.
        load({b, a});
        QCOMPARE(path(0), b);
        QCOMPARE(row(0), QString("OK"));
        QCOMPARE(row(1), QString("OK"));
        QCOMPARE(title(), QString("Status"));

        // Clear empties the list, the fields and the status line; the
        // title stays.
        runNormalize();
        // Clear also resets the average display and the peak display and disables the buttons that
        // need files.
        form->clearList();
        QCOMPARE(count(), 0);
        QCOMPARE(title(), QString("Max Peak"));
        QCOMPARE(status(), QString());
        QCOMPARE(c<QLabel>("countPanel")->text(), QString());
        QCOMPARE(c<DotMatrixDisplay>("averageDisplay")->text(), QString("AVERAGE: 0dB"));
        QCOMPARE(c<LedNumber>("peakDisplay")->value(), 0);
        for (const char* name : {"compressButton", "normalizeButton", "clearButton"})
            QVERIFY2(!c<QWidget>(name)->isEnabled(), name);
        QVERIFY(c<QWidget>("openButton")->isEnabled() && c<QWidget>("exitButton")->isEnabled());
    }

    // Drops are sent straight to the window as enter and drop events, without a real drag.
    void dropLoadsWaveFilesAndFolders() {
        const fs::path folder = dir->path() / "album";
        fs::create_directory(folder);
        const Bytes wav = fixture::Wav({1, 2, 3});
        fixture::WriteFile(folder / "b.wav", wav);
        fixture::WriteFile(folder / "a.WAV", wav);
        fixture::WriteFile(folder / "c.txt", wav);
        // A folder whose name ends in .wav must not be taken for a wave file.
        fs::create_directory(folder / "d.wav");  // a folder, not a file
        const QString single = file("z.wav", wav);
        file("notes.txt", wav);

        // Only files ending in .wav in any case, sorted by name: the .txt file and the folder
        // named d.wav are left out, and a.WAV comes before b.wav.
        QCOMPARE(WaveFilesIn({Q(folder)}), (QStringList{Q(folder / "a.WAV"), Q(folder / "b.wav")}));

        // Returns whether the enter event was accepted, that is, whether the window offered to
        // take the drop. The drop itself is then sent either way.
        auto drop = [this](const QStringList& paths) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(form.get(), &enter);
            const bool accepted = enter.isAccepted();
            QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(form.get(), &dropped);
            return accepted;
        };
        // The loose file comes first, then the folder's two wave files, in the order dropped. The
        // text file adds nothing.
        QVERIFY(drop({single, Q(folder), Q(dir->path() / "notes.txt")}));
        QCOMPARE(count(), 3);
        QCOMPARE(path(0), single);
        QCOMPARE(path(1), Q(folder / "a.WAV"));
        QCOMPARE(path(2), Q(folder / "b.wav"));
        QCOMPARE(status(), QString("3 Files loaded"));
        QVERIFY(c<QWidget>("normalizeButton")->isEnabled());

        // Nothing to load: the list stays.
        QVERIFY(!drop({Q(dir->path() / "notes.txt")}));
        QCOMPARE(count(), 3);

        // Not while a run is under way.
        const QString big = file("big.wav", fixture::Wav(Peak1000(20000)));
        load({big});
        bool accepted = true;
        // Tries one drop at each progress move after the run starts. Once a drop is refused,
        // accepted stays false and no further drops are tried.
        duringRun([&](int value, int) {
            if (value > 0 && accepted) accepted = drop({single});
        });
        runNormalize();
        // Each drop tried during the run was refused, and the list still holds only big.wav.
        QVERIFY(!accepted);
        QCOMPARE(count(), 1);
        QCOMPARE(path(0), big);
    }

    // Every processed format is shown in black, with its encoding and valid bits.
    void processedFormatsInformation() {
        // Format 3 with 32 bits: float samples.
        const QString f = file("f.wav", fixture::Wav(std::vector<int16_t>(600, 7), {.audioFormat = 3, .bits = 32}));
        // Format 0xFFFE with a 40-byte fmt chunk: an extensible header that names a sub-format and
        // 20 valid bits inside 24-bit samples.
        const QString e = file("e.wav", fixture::Wav(std::vector<int16_t>(600, 7), {.audioFormat = 0xFFFE,
                                                                                   .bits = 24,
                                                                                   .fmtSize = 40,
                                                                                   .subFormat = 1,
                                                                                   .validBits = 20}));
        auto* resolution = c<InfoField>("resolutionField");
        load({f, e});
        select(0);
        // Float data is named as such after the bit count.
        QCOMPARE(resolution->text(), QString(" 32 Bits float"));
        QCOMPARE(resolution->palette().color(QPalette::WindowText), QColor(Qt::black));
        select(1);
        // Valid bits below the sample size are shown after a comma.
        QCOMPARE(resolution->text(), QString(" 24 Bits, 20 valid"));
        QCOMPARE(resolution->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void selectingRows() {
        // Stereo at 48 kHz and 16 bits gives 48000 × 2 × 2 = 192000 bytes a second. 20000 samples
        // of 2 bytes are 40000 bytes of data, which is 39 KB once divided by 1024 and rounded
        // down.
        const QString a = file("a.wav", fixture::Wav(Peak1000(20000), {.channels = 2, .sampleRate = 48000}));
        const QString b = file("b.wav", fixture::Wav(std::vector<int16_t>(600, 7), {.bits = 12}));
        auto* pathField = c<QLabel>("pathField");
        auto* resolution = c<InfoField>("resolutionField");
        load({a, b});

        select(1);
        QCOMPARE(pathField->text(), " " + b);
        QCOMPARE(pathField->toolTip(), " " + b);
        QCOMPARE(resolution->text(), QString(" 12 Bits"));
        // A resolution the commands refuse is shown in red, with the reason on the status line.
        QCOMPARE(resolution->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(status(), QString("Operations not supported at 12 Bit resolution"));
        // Only the text is red; the border stays black.
        {
            showWindow();
            const QImage img = resolution->grab().toImage();
            // The top edge and the left edge of the field stay black while the text is red.
            QCOMPARE(img.pixelColor(img.width() / 2, 0), QColor(Qt::black));
            QCOMPARE(img.pixelColor(0, img.height() / 2), QColor(Qt::black));
        }

        select(0);
        QCOMPARE(pathField->text(), " " + a);
        QCOMPARE(c<QLabel>("sampleRateField")->text(), QString(" 48000 Hz"));
        QCOMPARE(resolution->text(), QString(" 16 Bits"));
        QCOMPARE(resolution->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(c<QLabel>("channelsField")->text(), QString(" STEREO"));
        QCOMPARE(c<QLabel>("byteRateField")->text(), QString(" 192000"));
        QCOMPARE(c<QLabel>("dataSizeField")->text(), QString(" 39 KB"));
        // The warning stays until another message replaces it.
        QCOMPARE(status(), QString("Operations not supported at 12 Bit resolution"));

        // During a run: nothing is shown and the seven controls are locked.
        int checks = 0;
        // checks limits the body to the first move above 0. There, selecting row 1 must leave the
        // fields on a.wav, and the controls must be locked.
        duringRun([&](int value, int) {
            if (value == 0 || checks) return;
            ++checks;
            select(1);
            QCOMPARE(pathField->text(), " " + a);
            QVERIFY(allEnabled(false));
            QVERIFY(c<QProgressBar>("progressBar")->value() > 0);
        });
        // Row 0 is current before the run, so the fields show a.wav when the body runs.
        select(0);
        runNormalize();
        QCOMPARE(checks, 1);
        QVERIFY(allEnabled(true));

        // After "Clear": nothing is shown, the fields are empty.
        duringRun(nullptr);
        // Clear also drops the current row, so no file's header stays in the fields.
        form->clearList();
        for (const char* name : {"pathField", "sampleRateField", "resolutionField", "channelsField",
                                 "byteRateField", "dataSizeField"})
            QVERIFY2(c<QLabel>(name)->text().isEmpty(), name);
        QCOMPARE(c<QTableView>("fileTable")->currentIndex().isValid(), false);
        QVERIFY(pathField->text().isEmpty());
        QVERIFY(dialogs->errors.isEmpty());

        // A row whose file went away: the message box names it, once; the
        // fields show its path and nothing of the file shown before.
        load({a, b});
        // The file is removed after loading, so its row still exists but its header can no longer
        // be read.
        fs::remove(b.toStdString());
        // Selecting row 0 first makes the move to row 1 a real change of the current row.
        select(0);
        select(1);
        QCOMPARE(pathField->text(), " " + b);
        for (const char* name : {"sampleRateField", "resolutionField", "channelsField", "byteRateField", "dataSizeField"})
            QVERIFY2(c<QLabel>(name)->text().isEmpty(), name);
        QCOMPARE(dialogs->errors.size(), 1);
        // The one error names the missing file.
        QVERIFY(dialogs->errors[0].contains("b.wav"));
        auto* table = c<QTableView>("fileTable");
        table->setFocus();
        // Moving away from the missing row and back onto it twice must not raise the box again,
        // and the fields stay on its path.
        QTest::keyClick(table, Qt::Key_Up);
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Up);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QCOMPARE(dialogs->errors.size(), 1);
        QCOMPARE(pathField->text(), " " + b);
    }

    // Four files: two with audio, a silent one and one without samples. Each ends in its own kind
    // of row, and only the changed files' originals go to the Trash.
    void normalizeRun() {
        // The tag after the wave data checks that extra data in the file is handled the same way
        // the core handles it in expected().
        const QString a = file("a.wav", fixture::Wav(Peak1000()) + fixture::Tag());
        const QString b = file("b.wav", fixture::Wav(Peak1000(30000), {.channels = 2}));
        const QString silent = file("silent.wav", fixture::Wav(std::vector<int16_t>(500, 0)));
        const QString empty = file("empty.wav", fixture::Wav({}));
        // The expected bytes come from the core before loading, at the -6 the knob is set to
        // below.
        const Bytes wantA = expected(a, plenart::Command::Normalize, -6);
        const Bytes wantB = expected(b, plenart::Command::Normalize, -6);
        const Bytes silentBefore = bytes(silent);
        load({a, b, silent, empty});
        c<Knob>("levelKnob")->setValue(-6);
        // Each file's steps are shown, one file after another.
        form->runWorker()->setJobs(1);

        // Collects every distinct text the status line showed during the run's progress moves.
        std::set<QString> statuses;
        int lastMax = 0;
        duringRun([&](int, int maximum) {
            statuses.insert(status());
            lastMax = std::max(lastMax, maximum);
        });
        // Emptied so that every text collected comes from this run.
        c<QLabel>("messagePanel")->clear();
        runNormalize();

        QCOMPARE(title(), QString("Max Peak"));
        QCOMPARE(row(0), QString("-30 dB"));
        QCOMPARE(row(1), QString("-30 dB"));
        QCOMPARE(row(2), QString("Silent"));
        // A file with a header but no samples reads "No audio data" and is not counted as changed.
        QCOMPARE(row(3), QString("No audio data"));
        QVERIFY(bytes(a) == wantA);
        QVERIFY(bytes(b) == wantB);
        // A silent file has no peak to raise, so its bytes stay as they were.
        QVERIFY(bytes(silent) == silentBefore);
        QVERIFY(statuses.count("Analizing file... a.wav"));
        QVERIFY(statuses.count("Normalizing file a.wav to -6dB"));
        QCOMPARE(status(), QString("4 files: 2 normalised, 1 silent, 1 without audio data; originals are in the Trash"));
        const fs::path trash = dir->path() / "data" / "Trash";
        // Only the two changed files, a.wav and b.wav, have their originals in the Trash.
        QCOMPARE(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 2);
        QVERIFY(fs::exists(trash / "info" / "a.wav.trashinfo"));
        // The copy in the Trash holds the original bytes, not the new ones.
        QVERIFY(fixture::ReadFile(trash / "files" / "a.wav") != wantA);
        // The bar's maximum for a file is twice that file's size in bytes, so b.wav, the largest
        // file, sets the highest value seen.
        QCOMPARE(lastMax, static_cast<int>(2 * fs::file_size(b.toStdString())));
        QCOMPARE(c<QProgressBar>("progressBar")->value(), 0);
        // The empty file was processed last, and its start set the peak display back to 0.
        QCOMPARE(c<LedNumber>("peakDisplay")->value(), 0);  // the last file's start reset it
        QCOMPARE(c<DotMatrixDisplay>("averageDisplay")->text(), QString("AVERAGE: 0dB"));
        QVERIFY(allEnabled(true));
        QVERIFY(dialogs->errors.isEmpty());

        // The peak display holds the peak of a file that was normalised last.
        load({b});
        statuses.clear();
        runNormalize();
        // b.wav is already at -6 from the first run, so the peak measured now is -6.
        QCOMPARE(c<LedNumber>("peakDisplay")->value(), -6);  // it was normalised to -6 before
        QVERIFY(statuses.count("Normalizing file b.wav to -6dB"));
        // Already at the target: every byte stays, nothing goes to the Trash.
        QCOMPARE(row(0), QString("-6 dB"));
        QVERIFY(bytes(b) == wantB);
        QCOMPARE(status(), QString("1 file: 1 normalised"));
        // Still two files in the Trash: nothing was added for the file left as it was.
        QCOMPARE(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 2);

        // A file listed twice is processed once; its second row says so.
        const QString twice = file("twice.wav", fixture::Wav(Peak1000()));
        // Expected bytes for a single normalise of twice.wav.
        const Bytes wantTwice = expected(twice, plenart::Command::Normalize, -6);
        load({twice, twice});
        runNormalize();
        QCOMPARE(row(0), QString("-30 dB"));
        // The second row names the same file, so it is skipped. The file is normalised once, not
        // twice.
        QCOMPARE(row(1), QString("Same file as an earlier row"));
        QVERIFY(bytes(twice) == wantTwice);
    }

    // Two files with different averages, so each row and the average display show a value of their
    // own.
    void compressRun() {
        std::vector<int16_t> loud(5000);
        // A square wave of ±30000 is far louder than the Peak1000 data.
        for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<int16_t>(i % 2 ? 30000 : -30000);
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(loud));
        plenart::FileOutcome outA, outB;
        const Bytes wantA = expected(a, plenart::Command::Compress, 0, &outA);
        const Bytes wantB = expected(b, plenart::Command::Compress, 0, &outB);
        // The two outcomes differ, so the rows can tell the files apart.
        QVERIFY(outA.value != outB.value);
        load({a, b});
        // Each file's steps are shown, one file after another.
        form->runWorker()->setJobs(1);

        std::vector<int> levels;
        // At each file's end (value equal to maximum) the gain bar's position is recorded. While
        // a.wav is in process, before any file has ended, the status line must name it.
        duringRun([&](int value, int maximum) {
            if (value == maximum) levels.push_back(c<LevelMeter>("gainBar")->position());
            if (value > 0 && row(0) == "OK" && levels.empty())
                QCOMPARE(status(), QString("Compressing audio data... a.wav"));
        });
        runCompress();

        QCOMPARE(title(), QString("Average"));
        QVERIFY(bytes(a) == wantA);
        QVERIFY(bytes(b) == wantB);
        QCOMPARE(row(0), QString::number(outA.value) + " dB");
        QCOMPARE(row(1), QString::number(outB.value) + " dB");
        // The average display shows the value of the last file compressed, b.wav.
        QCOMPARE(c<DotMatrixDisplay>("averageDisplay")->text(), "AVERAGE: " + QString::number(outB.value) + "dB");
        // After the run the gain bar rests again at -10.
        QCOMPARE(c<LevelMeter>("gainBar")->position(), -10);
        QCOMPARE(levels.size(), size_t{2});
        // Above 1 at a.wav's end: the bar moved away from its rest during the compression.
        QVERIFY(levels[0] > 1);  // the bar showed the block averages
        QCOMPARE(status(), QString("2 files: 2 compressed; originals are in the Trash"));
        QCOMPARE(c<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(allEnabled(true));
    }

    // Files the commands refuse each get their row, and the run goes on.
    void refusedFilesInTheMiddle_data() {
        // Each row gives the format code (-1 for no wave header at all), the bits, the row text
        // expected and whether Compress is run instead of Normalize.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("compress");
        QTest::newRow("12 bits, normalize") << 1 << 12 << "12 Bits file" << false;
        QTest::newRow("12 bits, compress") << 1 << 12 << "12 Bits file" << true;
        QTest::newRow("20 bits") << 1 << 20 << "20 Bits file" << false;
        QTest::newRow("mu-law") << 7 << 8 << "Not a PCM file" << false;
        // Not a wave file, checked under Compress.
        QTest::newRow("not a wave file") << -1 << 16 << "Not a wave file" << true;
    }
    void refusedFilesInTheMiddle() {
        QFETCH(int, format);
        QFETCH(int, bits);
        QFETCH(QString, row);
        QFETCH(bool, compress);
        const QString first = file("first.wav", fixture::Wav(Peak1000()));
        // A negative format gives 200 bytes of 'x' with no header. Otherwise a short wave with the
        // given format and bits, followed by a tag.
        const Bytes odd = format < 0 ? Bytes(200, 'x')
                                     : fixture::Wav(std::vector<int16_t>(300, 1000),
                                                    {.audioFormat = static_cast<uint16_t>(format),
                                                     .bits = static_cast<uint16_t>(bits)}) +
                                           fixture::Tag();
        const QString middle = file("middle.wav", odd);
        const QString last = file("last.wav", fixture::Wav(Peak1000()));
        const plenart::Command command = compress ? plenart::Command::Compress : plenart::Command::Normalize;
        // -40 is the knob's value at a fresh start, and nothing here turns it.
        const Bytes wantLast = expected(last, command, -40);
        load({first, middle, last});
        compress ? runCompress() : runNormalize();
        // The fetched QString called row hides the helper of the same name, so the helper is
        // reached through this.
        QCOMPARE(this->row(1), row);
        // The refused file keeps every byte, including its tag.
        QVERIFY(bytes(middle) == odd);  // untouched, no tag appended
        QVERIFY(bytes(last) == wantLast);
        // The run went past the refused file and rewrote the last one.
        QVERIFY(this->row(2) != QString("OK"));
        // With the 12-bit file in the middle, the fields end showing the last file's 16 bits.
        if (bits == 12) {
            QCOMPARE(c<QLabel>("resolutionField")->text(), QString(" 16 Bits"));  // the last file
        }
        QCOMPARE(status(), QString(compress ? "3 files: 2 compressed, 1 refused; originals are in the Trash"
                                          : "3 files: 2 normalised, 1 refused; originals are in the Trash"));
        QVERIFY(allEnabled(true));
        QVERIFY(dialogs->errors.isEmpty());
    }

    // A missing or read-only file stops the run: its row says why, the
    // status line names it and counts the files left; the window comes back.
    void stoppedRun_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << false << "File doesn,t exist";
        QTest::newRow("read-only") << true << "Unable to open file";
    }
    void stoppedRun() {
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        const QString third = file("c.wav", fixture::Wav(Peak1000()));
        const Bytes bBefore = bytes(b), thirdBefore = bytes(third);
        load({a, b, third});
        // Readable by owner and group only, so the core cannot open the file to replace it.
        if (readOnly) fs::permissions(b.toStdString(), fs::perms::owner_read | fs::perms::group_read);
        else fs::remove(b.toStdString());
        // From here on every path the core opens is recorded, to prove the third file was never
        // touched.
        plenart::Sys().open = &RecordingOpen;

        runNormalize();
        QCOMPARE(row(0), QString("-30 dB"));
        QCOMPARE(row(1), message);
        QCOMPARE(row(2), QString("Not processed"));
        // Two files are not processed, b.wav and c.wav, and the first file's original is in the
        // Trash.
        QCOMPARE(status(), "b.wav: " + message + ". Run stopped, 2 files not processed; the original is in the Trash");
        QVERIFY(std::find(g_opened.begin(), g_opened.end(), third.toStdString()) == g_opened.end());
        QVERIFY(bytes(third) == thirdBefore);
        // A read-only file keeps every byte.
        if (readOnly) QVERIFY(bytes(b) == bBefore);
        QVERIFY(allEnabled(true));
        QVERIFY(dialogs->errors.isEmpty());

        // Stopped at the last file: one file not processed; the first, at
        // its target already, stays as it is.
        load({a, b});
        runNormalize();
        QCOMPARE(status(), "b.wav: " + message + ". Run stopped, 1 file not processed");
    }

    // A write failure shows one message box and stops the run. The window is usable again by the
    // time the box appears, and no descriptor stays open.
    void ioErrorIsShown() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        load({a, b});
        // One file at a time: the disk is full for both.
        form->runWorker()->setJobs(1);
        // Counted before the run, so any descriptor left open on the folder would show as a
        // difference.
        const int fds = OpenDescriptorsIn(dir->path());
        plenart::Sys().pwrite = &FullDisk;
        bool unlockedFirst = false;
        // Runs inside showError, and records whether the controls were already enabled at that
        // moment.
        dialogs->onError = [&] { unlockedFirst = allEnabled(true); };
        runCompress();
        QVERIFY(unlockedFirst);  // the message box comes with a usable window
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY(dialogs->errors[0].contains("a.wav"));
        QVERIFY(dialogs->errors[0].contains("No space left on device"));
        QVERIFY(row(0).startsWith("Error: "));
        QCOMPARE(row(1), QString("Not processed"));
        // The status line holds the same text as the box, followed by the stop summary.
        QCOMPARE(status(), dialogs->errors[0] + ". Run stopped, 2 files not processed");
        QCOMPARE(OpenDescriptorsIn(dir->path()), fds);
        // None were open before the run, so none may be open after it either.
        QCOMPARE(fds, 0);
        QVERIFY(allEnabled(true));
    }

    // The window's own message box: critical, captioned "Plenart".
    void defaultMessageBox() {
        // A window built without dialogs uses its own message box.
        MainWindow plain;
        const QString gone = Q(dir->path() / "gone.wav");
        // Listed twice, so row 1 exists and names the missing file.
        plain.openFiles({gone, gone});
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A zero-delay timer queued before the box opens. The box's own event loop runs it, reads
        // the box and accepts it, so the selection below can return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        });
        auto* table = plain.findChild<QTableView*>("fileTable");
        // Making the missing file's row current brings up the box.
        table->setCurrentIndex(table->model()->index(1, 0));
        QCOMPARE(caption, QString("Plenart"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(text.contains("gone.wav"));
    }

    // Ticked, the knob sets a loudness target and "Adjust to 0.0dB" steps
    // aside; unticked, the peak controls are as they were.
    void loudnessControls() {
        auto* knob = c<Knob>("levelKnob");
        auto* zero = c<QCheckBox>("adjustToZeroCheck");
        auto* loudness = c<QCheckBox>("loudnessCheck");
        auto* target = c<LedNumber>("targetDisplay");
        QVERIFY(!loudness->isChecked());
        QVERIFY(!form->loudnessTarget());
        // Ticking "Adjust to 0.0dB" disables the knob and shows 0 as the target.
        zero->click();
        QVERIFY(!knob->isEnabled());
        QCOMPARE(target->value(), 0);

        // The knob takes the loudness level, -16 LUFS at first, and the
        // label says LUFS.
        loudness->click();
        QVERIFY(!zero->isEnabled());
        QVERIFY(knob->isEnabled());
        // Ticking loudness disables the zero box, enables the knob and loads the loudness level,
        // -16 at first.
        QCOMPARE(target->value(), -16);
        QCOMPARE(c<QLabel>("targetLabel")->text(), QString("Level(LUFS):"));
        QCOMPARE(target->valueText(), QString("-16 LUFS"));
        knob->setValue(-23);
        QCOMPARE(target->value(), -23);
        QCOMPARE(form->loudnessTarget().value_or(1.0), -23.0);
        // Alt+A would toggle the zero box, but the box is disabled, so it stays ticked.
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);  // no way to the disabled box
        QVERIFY(zero->isChecked());

        // Unticking loudness brings the zero box back still ticked, so the knob is disabled again
        // and the target is 0.1.
        loudness->click();
        QVERIFY(zero->isEnabled());
        QVERIFY(!knob->isEnabled());
        QCOMPARE(target->value(), 0);
        QCOMPARE(form->targetLevel(), 0.1);
        QVERIFY(!form->loudnessTarget());
        QCOMPARE(c<QLabel>("targetLabel")->text(), QString("Level(dB):"));
        // Each kind of level kept its own value.
        zero->click();
        // Unticking the zero box brings back the peak level the knob had, -40.
        QCOMPARE(knob->value(), -40);
        loudness->click();
        // Ticking loudness again brings back -23.
        QCOMPARE(knob->value(), -23);
    }

    // The choice outlives the window, in the settings' own place.
    void loudnessRemembered() {
        // The settings file lies under the test's own folder, set in initTestCase.
        QVERIFY(QSettings().fileName().startsWith(Q(settingsDir.path())));
        c<QCheckBox>("loudnessCheck")->click();
        // A new window reads the choice back from the settings.
        form = std::make_unique<MainWindow>(std::make_unique<FakeDialogs>());
        QVERIFY(c<QCheckBox>("loudnessCheck")->isChecked());
        QVERIFY(!c<QCheckBox>("adjustToZeroCheck")->isEnabled());
        c<QCheckBox>("loudnessCheck")->click();
        form = std::make_unique<MainWindow>(std::make_unique<FakeDialogs>());
        QVERIFY(!c<QCheckBox>("loudnessCheck")->isChecked());
    }

    // Normalize moves each file onto the knob's loudness; the row shows the
    // loudness measured before.
    void loudnessRun() {
        std::vector<int16_t> sine;
        // -23 dB of full scale: 10^(-23 / 20) × 32767 is about 2320.
        const double amplitude = std::pow(10.0, -23.0 / 20.0) * 32767.0;
        for (int i = 0; i < 48000; ++i) {
            // A period of 48 samples at 48 kHz is a 1 kHz tone. Each value is written to both
            // channels of a frame.
            const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / 48.0)));
            sine.insert(sine.end(), {v, v});
        }
        const QString a = file("a.wav", fixture::Wav(sine, {.channels = 2, .sampleRate = 48000}));
        const QString quiet = file("quiet.wav", fixture::Wav(std::vector<int16_t>(96000, 0), {.channels = 2, .sampleRate = 48000}));
        c<QCheckBox>("loudnessCheck")->click();
        c<Knob>("levelKnob")->setValue(-16);
        load({a, quiet});
        runNormalize();
        QCOMPARE(title(), QString("Loudness"));
        // The row shows the loudness measured before the change, with one decimal.
        QCOMPARE(row(0), QString("-23.0 LUFS"));
        QCOMPARE(row(1), QString("Silent"));
        QVERIFY(!c<QCheckBox>("adjustToZeroCheck")->isEnabled());
        // The file on disk is measured again: within 0.1 of the -16 asked for.
        const plenart::Loudness after = plenart::MeasureLoudness(a.toStdString());
        QVERIFY2(std::abs(after.integrated + 16.0) <= 0.1, qPrintable(QString::number(after.integrated)));
    }

    // Turning the knob moves the level bar and the target display and clears the readings; the
    // zero box overrides the target.
    void levelControls() {
        auto* knob = c<Knob>("levelKnob");
        auto* box = c<QCheckBox>("adjustToZeroCheck");
        auto* levelBar = c<LevelMeter>("levelBar");
        auto* target = c<LedNumber>("targetDisplay");
        auto* peak = c<LedNumber>("peakDisplay");
        auto* average = c<DotMatrixDisplay>("averageDisplay");

        // levelBar is the bar's expected position, target the shown target, level the level a run
        // would aim at, and knobEnabled whether the knob can be turned.
        struct Step { const char* what; int knob; int tick; int levelBar, target; double level; bool knobEnabled; };
        // tick: 1 ticks the box, -1 unticks it, 0 leaves it.
        const Step steps[] = {
            {"knob to -6", -6, 0, 34, -6, -6.0, true},
            {"knob to 0", 0, 0, 40, 0, 0.0, true},
            {"knob to -6 again", -6, 0, 34, -6, -6.0, true},
            {"tick", -6, 1, 34, 0, 0.1, false},
            {"untick", -6, -1, 34, -6, -6.0, true},
        };
        // Each step starts from non-zero readings, so a reset by the step can be seen.
        for (const Step& s : steps) {
            peak->setValue(-12);
            average->setText("AVERAGE: 5dB");
            // Whether this step actually moves the knob. Only a real move is expected to clear the
            // readings.
            const bool turned = knob->value() != s.knob;
            knob->setValue(s.knob);
            // A tick of 0 leaves the box as the step before left it.
            if (s.tick) box->setChecked(s.tick > 0);
            QVERIFY2(levelBar->position() == s.levelBar, s.what);
            QVERIFY2(target->value() == s.target, s.what);
            QVERIFY2(form->targetLevel() == s.level, s.what);
            QVERIFY2(knob->isEnabled() == s.knobEnabled, s.what);
            // Turning clears the readings; the box leaves them.
            QVERIFY2((peak->value() == 0) == turned, s.what);
            QVERIFY2((average->text() == "AVERAGE: 0dB") == turned, s.what);
        }

        // After a completed run with the box ticked the knob is enabled; turning
        // it shows 1 while Normalize still targets 0.1.
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        // With the box ticked the run aims at 0.1, so the expected bytes are made at that level.
        const Bytes want = expected(a, plenart::Command::Normalize, 0.1);
        load({a});
        box->setChecked(true);
        runNormalize();
        QVERIFY(bytes(a) == want);
        // The knob is enabled after the run even though the box is still ticked.
        QVERIFY(knob->isEnabled());
        QVERIFY(box->isChecked());
        knob->setValue(-20);
        // The bar follows the knob, -20 + 40 = 20.
        QCOMPARE(levelBar->position(), 20);
        // The display reads 1 while the box is ticked.
        QCOMPARE(target->value(), 1);
        QCOMPARE(peak->value(), 0);
        // The level a run aims at stays 0.1 while the box is ticked.
        QCOMPARE(form->targetLevel(), 0.1);
        box->setChecked(false);
        // Unticking the box brings back the knob's own level, -20.
        QCOMPARE(target->value(), -20);
        QCOMPARE(form->targetLevel(), -20.0);
    }

    // Stop, by each of its ways, at several moments of a run: the file in
    // process is left byte for byte as it was, its row reads "Interrupted",
    // every row not reached "Not processed"; a close also closes the window
    // once the run has ended.
    void stopDuringRun_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("summary");
        const QString notProcessed = "Not processed";
        // Stopped between files: a.wav was finished and its original kept, the other two files not
        // started.
        QTest::newRow("between the first two files")
            << "worker" << "a.wav done" << QStringList{"-30 dB", notProcessed, notProcessed}
            << "Run stopped, 2 files not processed; the original is in the Trash";
        // Held at a.wav's first read: nothing has been changed yet, so the summary has no Trash
        // clause and all three count as not processed.
        QTest::newRow("button, as the first file opens")
            << "button" << "a.wav" << QStringList{"Interrupted", notProcessed, notProcessed}
            << "a.wav: Interrupted. Run stopped, 3 files not processed";
        QTest::newRow("Esc, in the second file's rewrite")
            << "Esc" << "b.wav written" << QStringList{"-30 dB", "Interrupted", notProcessed}
            << "b.wav: Interrupted. Run stopped, 2 files not processed; the original is in the Trash";
        QTest::newRow("menu, in the second file's rewrite")
            << "menu" << "b.wav written" << QStringList{"-30 dB", "Interrupted", notProcessed}
            << "b.wav: Interrupted. Run stopped, 2 files not processed; the original is in the Trash";
        QTest::newRow("close, in the second file's rewrite")
            << "close" << "b.wav written" << QStringList{"-30 dB", "Interrupted", notProcessed}
            << "b.wav: Interrupted. Run stopped, 2 files not processed; the original is in the Trash";
    }
    void stopDuringRun() {
        QFETCH(QString, how);
        QFETCH(QString, moment);
        QFETCH(QStringList, rows);
        QFETCH(QString, summary);
        // Three files of 20000 samples, enough for the held moments to fall inside a file.
        const QStringList paths{file("a.wav", fixture::Wav(Peak1000(20000))),
                                file("b.wav", fixture::Wav(Peak1000(20000))),
                                file("c.wav", fixture::Wav(Peak1000(20000)))};
        std::vector<Bytes> before;
        for (const QString& p : paths) before.push_back(bytes(p));
        // a.wav's expected bytes at the default -40, for rows in which it was finished.
        const Bytes wantA = expected(paths[0], plenart::Command::Normalize, -40);
        load(paths);
        // The moments are those of one file after another.
        form->runWorker()->setJobs(1);
        form->show();
        // The window must be active for Esc to reach it.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        // Between two files: asked for on the run's thread as the first ends.
        RunWorker* worker = form->runWorker();
        // A direct connection makes the stop request run on the run thread as fileFinished is
        // emitted for index 0, before the next file can be taken.
        const QMetaObject::Connection between =
            how == "worker" ? connect(worker, &RunWorker::fileFinished, worker,
                                      [worker](int index) { if (index == 0) worker->requestStop(); },
                                      Qt::DirectConnection)
                            : QMetaObject::Connection();
        // The "worker" case stops without the gate, so the gate is left disarmed.
        Gate::arm(how == "worker" ? std::string() : moment.toStdString());
        QSignalSpy finished(form.get(), &MainWindow::runFinished);
        form->normalizeAll();
        // While the run lasts, Stop takes the place of Exit.
        QVERIFY(c<QWidget>("stopButton")->isVisible() && c<QWidget>("stopButton")->isEnabled());
        QVERIFY(!c<QWidget>("exitButton")->isVisible());
        // Waits until the run thread is parked at the chosen read or write.
        if (how != "worker") QTRY_VERIFY(Gate::held());
        if (how == "worker") {
        } else if (how == "button") QTest::mouseClick(c<QWidget>("stopButton"), Qt::LeftButton);
        else if (how == "Esc") QTest::keyClick(form.get(), Qt::Key_Escape);
        else if (how == "menu") form->findChild<QAction*>("stopAction")->trigger();
        else QVERIFY(!form->close());
        // The window is still visible in every case while the run is held.
        QVERIFY(form->isVisible());
        // Only now is the held thread let go, so the stop takes effect at the held call.
        Gate::open();
        QVERIFY(finished.wait(10000));
        // An empty connection from the other cases is disconnected harmlessly.
        disconnect(between);

        for (int i = 0; i < 3; ++i) QCOMPARE(row(i), rows[i]);
        QCOMPARE(status(), summary);
        // a.wav holds the run's bytes when its row shows the level, and its old bytes when it was
        // interrupted.
        QVERIFY(bytes(paths[0]) == (rows[0] == "-30 dB" ? wantA : before[0]));
        QVERIFY(bytes(paths[1]) == before[1]);
        QVERIFY(bytes(paths[2]) == before[2]);
        // No temporary is left beside the files.
        QCOMPARE(std::distance(fs::directory_iterator(dir->path()), fs::directory_iterator()),
                 3 + (fs::exists(dir->path() / "data") ? 1 : 0) + (fs::exists(dir->path() / "state") ? 1 : 0));
        // Only a close ends with the window hidden.
        QCOMPARE(form->isVisible(), how != "close");
        QVERIFY(c<QWidget>("stopButton")->isHidden());
        QVERIFY(!c<QWidget>("exitButton")->isHidden());
        // Stop is hidden again and its menu entry disabled once the run has ended.
        QVERIFY(!form->findChild<QAction*>("stopAction")->isEnabled());
    }

    // By default a run works on as many files at once as there are
    // processors.
    void runWorksOnFilesAtOnce() {
        // With a single processor only one job runs, so the test skips.
        if (std::thread::hardware_concurrency() < 2) QSKIP("one processor: one file at a time");
        QStringList paths;
        // Eight files of 200000 samples each, long enough for jobs to overlap.
        for (int i = 0; i < 8; ++i) paths << file("f" + std::to_string(i) + ".wav", fixture::Wav(Peak1000(200000)));
        load(paths);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        // Called directly on each job's thread as its file starts. The mutex guards the set, since
        // jobs can emit at the same time.
        const QMetaObject::Connection started =
            connect(form->runWorker(), &RunWorker::fileStarted, form->runWorker(), [&] {
                std::lock_guard<std::mutex> hold(mutex);
                threads.insert(std::this_thread::get_id());
            }, Qt::DirectConnection);
        // As a user starts it: the Normalize button.
        showWindow();
        // Started by a click, so the button's default number of jobs is used, not one set by the
        // test.
        runAndWait([this] { QTest::mouseClick(c<QWidget>("normalizeButton"), Qt::LeftButton); });
        disconnect(started);
        for (int i = 0; i < 8; ++i) QCOMPARE(row(i), QString("-30 dB"));
        // At least two different threads took files.
        QVERIFY(threads.size() >= 2);
    }

    // With several files in process at once, a stop or a failing file ends
    // the run as one: no file starts after it, every row reads its outcome
    // or "Not processed", and each file holds what its row says.
    void parallelRunEndsAsOne_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop as the third file starts") << "stop";
        QTest::newRow("second file missing") << "missing";
    }
    // With two jobs, the end of the run must be seen by both jobs before either takes another
    // file.
    void parallelRunEndsAsOne() {
        QFETCH(QString, how);
        QStringList paths;
        std::vector<Bytes> before;
        for (int i = 0; i < 8; ++i) {
            paths << file("f" + std::to_string(i) + ".wav", fixture::Wav(Peak1000(20000)));
            before.push_back(bytes(paths.back()));
        }
        const Bytes want = expected(paths[0], plenart::Command::Normalize, -40);
        load(paths);
        // Two jobs, so the stop and the failure come while another file may be in process.
        form->runWorker()->setJobs(2);
        RunWorker* worker = form->runWorker();
        // The stop is asked for on the run thread as file 2 starts.
        const QMetaObject::Connection stopping =
            how == "stop" ? connect(worker, &RunWorker::fileStarted, worker,
                                    [worker](int index) { if (index == 2) worker->requestStop(); },
                                    Qt::DirectConnection)
                          : QMetaObject::Connection();
        // Removed after loading, so file 1's row stops the run when it is reached.
        if (how == "missing") QVERIFY(QFile::remove(paths[1]));
        // The default value is set anyway, so the expected bytes at -40 hold.
        c<Knob>("levelKnob")->setValue(-40);
        runNormalize();
        disconnect(stopping);
        int notProcessed = 0;
        for (int i = 0; i < 8; ++i) {
            if (how == "missing" && i == 1) {
                QCOMPARE(row(i), QString("File doesn,t exist"));
                continue;
            }
            // Every other row is either finished, not started, or interrupted.
            QVERIFY2(row(i) == "-30 dB" || row(i) == "Not processed" || row(i) == "Interrupted", qPrintable(row(i)));
            // Each file holds exactly what its row says: the run's bytes when finished, the old
            // bytes otherwise.
            QVERIFY(bytes(paths[i]) == (row(i) == "-30 dB" ? want : before[i]));
            // Counts every row other than a finished level.
            notProcessed += row(i) != "-30 dB";
        }
        // Files taken before the end was known: up to the third, and one
        // more that the other job took as the end came.
        QVERIFY2(notProcessed >= (how == "stop" ? 4 : 5), qPrintable(QString::number(notProcessed)));
        // The missing file itself is also counted as not processed in the summary.
        const int counted = notProcessed + (how == "missing" ? 1 : 0);
        QVERIFY2(status().contains(QStringLiteral("Run stopped, %1 files not processed").arg(counted)),
                 qPrintable(status()));
    }

    // The run goes on off the window's thread: the window answers at once
    // all through it, and the progress is repainted at most once per
    // interval, not after every block.
    void windowAnswersDuringRun() {
        // 2,400,000 samples over 600 blocks a pass is 4,000 samples a block.
        const QString a = file("a.wav", fixture::Wav(Peak1000(2400000)));  // 600 blocks a pass
        load({a});
        // Every read is slowed, so the run lasts long enough to measure the window's answers.
        plenart::Sys().pread = &SlowRead;
        int ticks = 0, moves = 0;
        QTimer ticker;
        // Counts the ticks the GUI thread manages while the run goes on.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        duringRun([&](int, int) { ++moves; });
        QElapsedTimer clock;
        clock.start();
        // A 1 ms timer, which a busy GUI thread would fall behind on.
        ticker.start(1);
        runNormalize();
        const qint64 ms = clock.elapsed();
        ticker.stop();
        QCOMPARE(row(0), QString("-30 dB"));
        // At least one tick per 25 ms: a run of 1000 ms needs 40 ticks.
        QVERIFY2(ticks >= ms / 25, qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(ms)));
        // Between 3 and ms / 15 + 6 progress moves: a 1500 ms run allows at most 106.
        QVERIFY2(moves >= 3 && moves <= ms / 15 + 6, qPrintable(QString("%1 moves in %2 ms").arg(moves).arg(ms)));
    }

    void progressAboveOneGiB() {
        // Twice a 3 GiB file is 6 GiB, well beyond the range of an int.
        const uint64_t max = 2 * (uint64_t{3} << 30);  // twice a 3 GiB file
        // A total beyond that range is scaled down: the maximum stays positive and at least half
        // of INT32_MAX.
        BarProgress p = ScaleForBar(0, max);
        QVERIFY(p.maximum > 0);
        QVERIFY(p.maximum >= INT32_MAX / 2);
        QCOMPARE(p.value, 0);
        p = ScaleForBar(max / 2, max);
        // Halfway through the total gives half of the scaled maximum.
        QCOMPARE(p.value, p.maximum / 2);
        p = ScaleForBar(max, max);
        QCOMPARE(p.value, p.maximum);
        // A small total is passed through unscaled.
        p = ScaleForBar(8198, 16396);
        QCOMPARE(p.maximum, 16396);
        QCOMPARE(p.value, 8198);
        // An empty file still gets a maximum of 1, so the bar never has a zero range.
        p = ScaleForBar(0, 0);  // an empty file
        QCOMPARE(p.maximum, 1);
        QCOMPARE(p.value, 0);
    }

    // Builds summaries from counts alone, with no run, and checks their English.
    void runSummaryTexts() {
        using Kind = plenart::FileOutcome::Kind;
        RunSummary twelve(plenart::Command::Normalize, 12);
        for (int i = 0; i < 10; ++i) twelve.count(Kind::Done);
        twelve.count(Kind::Silent);
        twelve.count(Kind::Refused);
        // Counts are listed in the order the kinds are named, and a kind never counted is left
        // out.
        QCOMPARE(twelve.text(), QString("12 files: 10 normalised, 1 silent, 1 refused"));
        RunSummary one(plenart::Command::Compress, 1);
        one.count(Kind::NoAudio);
        // One file takes the singular "file".
        QCOMPARE(one.text(), QString("1 file: 1 without audio data"));
        RunSummary stopped(plenart::Command::Compress, 5);
        stopped.count(Kind::Done);
        stopped.stop("b.wav: File doesn,t exist");
        stopped.setNotProcessed(4);
        // The stop reason comes first, followed by the number of files not processed.
        QCOMPARE(stopped.text(), QString("b.wav: File doesn,t exist. Run stopped, 4 files not processed"));
        RunSummary twice(plenart::Command::Normalize, 3);
        twice.count(Kind::Done);
        twice.keptInTrash();
        // Each changed file is counted with its original kept, so the Trash clause appears.
        twice.changedFile();
        twice.count(Kind::SameFile);
        twice.count(Kind::Done);
        twice.keptInTrash();
        twice.changedFile();
        QCOMPARE(twice.text(), QString("3 files: 2 normalised, 1 same as an earlier row; originals are in the Trash"));
        // The Trash is named only when it holds every changed file's original.
        RunSummary notAll(plenart::Command::Compress, 3);
        notAll.count(Kind::Done);
        notAll.keptInTrash();
        notAll.changedFile();
        notAll.count(Kind::NotKept);
        notAll.count(Kind::Done);
        notAll.changedFile();
        QCOMPARE(notAll.text(), QString("3 files: 2 compressed, 1 left unchanged (original cannot be kept)"));
    }

    // plenart-cli says the summary in its own copy of these words: the same
    // counts give the same English.
    void runSummaryAgreesWithTheCli() {
        using Kind = plenart::FileOutcome::Kind;
        // kept, changed and notProcessed feed the Trash counts and the stop count. stopped adds
        // the stop clause with an empty reason.
        struct Case {
            plenart::Command command;
            std::vector<Kind> kinds;
            int kept, changed, notProcessed;
            bool stopped;
        };
        // The cases cover each kind of outcome, with and without a stop, and a stop with no file
        // handled.
        const std::vector<Case> cases = {
            {plenart::Command::Normalize, {Kind::Done, Kind::Done, Kind::Silent, Kind::Refused}, 0, 2, 0, false},
            {plenart::Command::Compress, {Kind::NoAudio}, 0, 0, 0, false},
            {plenart::Command::Compress, {Kind::Missing}, 0, 0, 0, false},
            {plenart::Command::Normalize, {Kind::Done, Kind::SameFile, Kind::Done}, 2, 2, 0, false},
            {plenart::Command::Compress, {Kind::Done, Kind::NotKept, Kind::Done}, 1, 2, 0, false},
            {plenart::Command::Normalize, {Kind::Done}, 1, 1, 0, false},
            {plenart::Command::Normalize, {Kind::Done, Kind::Failed}, 1, 1, 3, true},
            {plenart::Command::Compress, {}, 0, 0, 1, true},
        };
        for (const Case& c : cases) {
            // The run's file total counts the files not processed too, as a real stopped run does.
            const int files = static_cast<int>(c.kinds.size()) + c.notProcessed;
            RunSummary window(c.command, files);
            plenart::cli::RunCounts cli;
            cli.files = static_cast<size_t>(files);
            for (Kind k : c.kinds) {
                window.count(k);
                plenart::FileOutcome o;
                o.kind = k;
                // The CLI counts whole outcomes, so each kind is wrapped in a FileOutcome.
                cli.count(o);
            }
            for (int i = 0; i < c.kept; ++i) window.keptInTrash();
            for (int i = 0; i < c.changed; ++i) window.changedFile();
            cli.keptInTrash = static_cast<size_t>(c.kept);
            cli.changed = static_cast<size_t>(c.changed);
            if (c.stopped) {
                // An empty reason, so only the counts decide the text.
                window.stop(QString());
                window.setNotProcessed(c.notProcessed);
                cli.stopped = true;
                cli.notProcessed = static_cast<size_t>(c.notProcessed);
            }
            // The same counts must give the same English on both sides.
            QCOMPARE(QString::fromStdString(plenart::cli::SummaryText(c.command, cli)), window.text());
        }
    }

    // Each command reached with its Alt key, and Space on a focused button.
    void keyboardReachesEveryCommand() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        dialogs->choice = QStringList{a};
        // A button's shortcut presses it visibly, so its click comes a moment later.
        QTest::keyClick(form.get(), Qt::Key_W, Qt::AltModifier);
        // QTRY waits, since the button's visible press delays the click.
        QTRY_COMPARE(dialogs->opened, 1);
        QCOMPARE(count(), 1);
        QTest::keyClick(form.get(), Qt::Key_N, Qt::AltModifier);
        // The row changes when this file is done; the run ends a moment later.
        QTRY_COMPARE(row(0), QString("-30 dB"));
        // The row comes a moment before the run's end.
        QTRY_VERIFY(!form->isRunning());
        // Alt+C compresses; the column's title shows the run was a Compress.
        QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(title(), QString("Average"));
        QTRY_VERIFY(!form->isRunning());
        // Alt+A toggles the zero box each time it is pressed.
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(c<QCheckBox>("adjustToZeroCheck")->isChecked());
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(!c<QCheckBox>("adjustToZeroCheck")->isChecked());
        // Alt+K gives the knob the focus without changing its value.
        QTest::keyClick(form.get(), Qt::Key_K, Qt::AltModifier);
        QVERIFY(c<QWidget>("levelKnob")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // Right from -40 gives -39.
        QCOMPARE(c<LedNumber>("targetDisplay")->value(), -39);
        // Alt+F moves the focus to the list.
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        QVERIFY(c<QWidget>("fileTable")->hasFocus());
        // Tab reaches the buttons; space presses the focused one.
        c<QWidget>("clearButton")->setFocus();
        // Space on the focused Clear button empties the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(count(), 0);
        // Alt+X closes the window through Exit.
        QTest::keyClick(form.get(), Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(!form->isVisible());
    }

    // Tab runs through every control once, in reading order, and leaves the
    // list like any other control.
    void tabOrder() {
        // The file is loaded twice so the list has rows to hold the focus.
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        load({a, a});
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The focus reason counts as a Tab arrival, which the list handles like any other control.
        c<QWidget>("openButton")->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Ten presses go through the nine controls and show the wrap back to the first.
        for (int i = 0; i < 10; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited, (QStringList{"openButton", "normalizeButton", "compressButton", "clearButton",
                                       "exitButton", "levelKnob", "adjustToZeroCheck", "loudnessCheck", "fileTable",
                                       "openButton"}));
        // Backwards out of the list too.
        c<QWidget>("fileTable")->setFocus(Qt::TabFocusReason);
        // Backtab from the list goes to loudnessCheck, the control before it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("loudnessCheck"));
    }

    // The list never scrolls sideways, and its right column shows every
    // outcome whole, also beside a vertical scroll bar.
    void listKeepsItsColumns() {
        // Twelve rows are more than the list shows at once, so a vertical scroll bar appears.
        QStringList paths;
        for (int i = 0; i < 12; ++i)
            paths << file("file " + std::to_string(i) + ".wav", i % 3 ? fixture::Wav(Peak1000(100)) : Bytes(100, 'x'));
        load(paths);
        showWindow();
        auto* table = c<QTableView>("fileTable");
        runNormalize();
        QCOMPARE(row(0), QString("Not a wave file"));
        // QTRY, since the scroll bar appears only after layout.
        QTRY_VERIFY(table->verticalScrollBar()->isVisible());
        // Neither the scroll bar nor the header may be moved sideways.
        auto offsetIsZero = [table] {
            return table->horizontalScrollBar()->value() == 0 && table->horizontalHeader()->offset() == 0;
        };
        const QRect first = table->visualRect(list()->index(0, 1));
        // A click on the status column must not scroll to show it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(offsetIsZero());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(list()->index(1, 0)).center());
        // Keys that would move across or down through the list, still without any sideways scroll.
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_End, Qt::Key_Down, Qt::Key_Left, Qt::Key_PageDown})
            QTest::keyClick(table, key);
        QVERIFY(offsetIsZero());
        QVERIFY(!table->horizontalScrollBar()->isVisible());

        const QHeaderView* header = table->horizontalHeader();
        const int right = header->sectionSize(FileListModel::StatusColumn);
        // Both columns together fit in the viewport's width.
        QVERIFY(header->sectionSize(0) + right <= table->viewport()->width());
        const QFontMetrics fm(table->font());
        for (const QString& text : {QString("Max Peak"), QString("Not a wave file"), QString("-30 dB")})
            QVERIFY2(fm.horizontalAdvance(text) + 6 <= right, qPrintable(text));
    }

    // Right after loading, a file a run would refuse or could not open
    // reads what the run would write in its row; the list is there at once.
    void rowsOnLoad() {
        const QString good = file("good.wav", fixture::Wav(Peak1000()));
        const QString mulaw = file("mulaw.wav", fixture::Wav(std::vector<int16_t>(300, 1000), {.audioFormat = 7, .bits = 8}));
        const QString text = file("notes.wav", Bytes(200, 'x'));
        const QString twelve = file("twelve.wav", fixture::Wav(std::vector<int16_t>(300, 7), {.bits = 12}));
        const QString locked = file("locked.wav", fixture::Wav(Peak1000()));
        // Owner read only, so the file cannot be opened for writing.
        fs::permissions(locked.toStdString(), fs::perms::owner_read);
        const QString gone = Q(dir->path() / "gone.wav");
        const QStringList paths{good, mulaw, text, twelve, locked, gone};
        const QStringList want{"OK", "Not a PCM file", "Not a wave file", "12 Bits file",
                               "Unable to open file", "File doesn,t exist"};
        QSignalSpy checked(form.get(), &MainWindow::filesChecked);
        // openFiles fills the list at once, before any check.
        form->openFiles(paths);
        QCOMPARE(count(), 6);
        // Before the check finishes every row reads "OK".
        for (int i = 0; i < 6; ++i) QCOMPARE(row(i), QString("OK"));
        QVERIFY(checked.wait(5000));
        // The check gives each file its own reason, without a message box.
        for (int i = 0; i < 6; ++i) QVERIFY2(row(i) == want[i], qPrintable(path(i) + ": " + row(i)));
        QVERIFY(dialogs->errors.isEmpty());

        // A row a run has written keeps the run's word over a late check.
        load({good});
        runNormalize();
        QCOMPARE(row(0), QString("-30 dB"));
        // Calls the slot by name, as a late check would arrive, with the id of row 0.
        QVERIFY(QMetaObject::invokeMethod(form.get(), "showCheckedRow", Q_ARG(quint64, list()->id(0)),
                                          Q_ARG(QString, QString("Not a PCM file"))));
        // The row keeps the level the run wrote.
        QCOMPARE(row(0), QString("-30 dB"));
    }

    // The core's messages go through the translations installed, each text
    // looked up by its English with the arguments put in; a plain argument
    // passes as it is.
    void coreTextsTranslated() {
        // A translator that answers only the few CoreText sources the cases below use.
        struct Pig final : QTranslator {
            QString translate(const char* context, const char* source, const char*, int) const override {
                // Other contexts get an empty string, which means no translation.
                if (QByteArray(context) != "CoreText") return {};
                const QString s = QString::fromUtf8(source);
                if (s == "%1 dB") return "%1 Dezibel";
                if (s == "Normalizing file %1 to %2") return "Auf %2 normalisiert wird %1";
                if (s == "File doesn,t exist") return "Datei fehlt";
                if (s == "Original cannot be kept: %1") return "Original nicht behalten: %1";
                if (s == "there is no Trash in the home folder") return "kein Papierkorb";
                if (s == "Silent") return "Stumm";
                if (s == "%1 is silent") return "%1 ist stumm";
                if (s == "it is asked for") return "auf Wunsch";
                if (s == "%1: %2") return "%1 — %2";
                if (s == "Error: %1") return "Fehler: %1";
                if (s == "Loudness measurement failed: %1") return "Lautheit nicht gemessen: %1";
                if (s == "true peak out of range") return "Spitzenpegel außer Bereich";
                return {};
            }
            // Overridden because a translator with nothing loaded reports itself as empty.
            bool isEmpty() const override { return false; }
        } pig;
        using plenart::Message;
        using plenart::TextId;
        // Each case gives a core message, its English text and its text under the translator.
        const struct {
            Message core;
            QString shown, translated;
        } cases[] = {
            {Message(TextId::RowLevel, {"-30"}), "-30 dB", "-30 Dezibel"},
            // Arguments swap places, and one holding a placeholder stays as it is.
            {Message(TextId::StatusNormalising, {"a%2.wav", "-1dB"}), "Normalizing file a%2.wav to -1dB",
             "Auf -1dB normalisiert wird a%2.wav"},
            {Message(TextId::RowMissing), "File doesn,t exist", "Datei fehlt"},
            // A reason inside a row is translated too; a file's name is not,
            // even one that reads as a row, a reason, or a placeholder.
            {Message(TextId::RowNotKept, {Message(TextId::KeepNoHomeTrash)}),
             "Original cannot be kept: there is no Trash in the home folder", "Original nicht behalten: kein Papierkorb"},
            {Message(TextId::StatusSilent, {"Silent"}), "Silent is silent", "Silent ist stumm"},
            {Message(TextId::StatusSilent, {"it is asked for"}), "it is asked for is silent",
             "it is asked for ist stumm"},
            {Message(TextId::StatusSilent, {"%1 dB"}), "%1 dB is silent", "%1 dB ist stumm"},
            // Messages within messages, each translated where it stands.
            {Message(TextId::AboutFile,
                     {"x.wav", Message(TextId::RowError,
                                       {Message(TextId::LoudnessFailed, {Message(TextId::LoudnessTruePeakRange)})})}),
             "x.wav: Error: Loudness measurement failed: true peak out of range",
             "x.wav — Fehler: Lautheit nicht gemessen: Spitzenpegel außer Bereich"},
            // Without a translation of its own; a library's own words; none.
            {Message(TextId::RowNotPcm), "Not a PCM file", "Not a PCM file"},
            {Message(TextId::Unlisted, {"song.wav"}), "song.wav", "song.wav"},
            {Message(), "", ""},
        };
        // Without the translator, the English is shown.
        for (const auto& c : cases) QCOMPARE(CoreText(c.core), c.shown);
        QVERIFY(QCoreApplication::installTranslator(&pig));
        // With it, each nested message is translated where it stands, and arguments stay as they
        // were given.
        for (const auto& c : cases) QCOMPARE(CoreText(c.core), c.translated);
        // The window's rows are the core's texts translated.
        const QString gone = Q(dir->path() / "gone.wav");
        QSignalSpy checked(form.get(), &MainWindow::filesChecked);
        // A missing file, so the check writes the missing-file row.
        form->openFiles({gone});
        const bool seen = checked.wait(5000);
        const QString shown = row(0);
        // The translator is removed before the checks, so a failing check cannot leave it
        // installed for the tests after.
        QCoreApplication::removeTranslator(&pig);
        QVERIFY(seen);
        QCOMPARE(shown, QString("Datei fehlt"));
    }

    // Files named as the core's texts read: each name is shown as it is in
    // the rows, the status and the messages, while the texts around it are
    // translated.
    void namesAmidTranslatedTexts() {
        struct Pig final : QTranslator {
            QString translate(const char* context, const char* source, const char*, int) const override {
                if (QByteArray(context) != "CoreText") return {};
                const QString s = QString::fromUtf8(source);
                if (s == "Not a PCM file") return "Kein PCM";
                if (s == "%1 is not a PCM file") return "%1 ist kein PCM";
                if (s == "it is asked for") return "auf Wunsch";
                if (s == "%1 dB") return "%1 Dezibel";
                if (s == "Not a wave file") return "Keine Wave-Datei";
                if (s == "Error: %1") return "Fehler: %1";
                if (s == "Cannot write %1: %2") return "%1 nicht geschrieben: %2";
                if (s == "%1: %2") return "%1 — %2";
                if (s == "File doesn,t exist") return "Datei fehlt";
                return {};
            }
            bool isEmpty() const override { return false; }
        } pig;
        QVERIFY(QCoreApplication::installTranslator(&pig));
        // Removed at scope end whatever happens, including a failing check.
        const auto removePig = qScopeGuard([&] { QCoreApplication::removeTranslator(&pig); });

        // A refused file named as a reason reads: its row and the status
        // the information gives.
        const QString asked =
            file("it is asked for", fixture::Wav(std::vector<int16_t>(300, 1000), {.audioFormat = 7, .bits = 8}));
        // The file has a name that equals a translated source text, yet its row is translated and
        // its name is not.
        load({asked});
        QCOMPARE(row(0), QString("Kein PCM"));
        select(0);
        // Selecting the row shows the status sentence with the name left as it is.
        QCOMPARE(status(), QString("it is asked for ist kein PCM"));

        // A failing file named as a row, placeholder and all: its row, and
        // the message of the stopped run.
        const QString level = file("%1 dB", fixture::Wav(Peak1000()));
        load({level});
        // Writes fail only for this run; the seam is reset right after it.
        plenart::Sys().pwrite = &FullDisk;
        runCompress();
        plenart::ResetSystemCalls();
        // The "%1" in the file's name is not filled in as a placeholder.
        QCOMPARE(row(0), QString("Fehler: %1 dB nicht geschrieben: No space left on device"));
        QCOMPARE(dialogs->errors.size(), 1);
        QCOMPARE(dialogs->errors[0], QString("%1 dB nicht geschrieben: No space left on device"));

        // A row whose file went away, named as a row.
        const QString gone = file("Not a wave file", fixture::Wav(Peak1000()));
        load({gone});
        fs::remove(gone.toStdString());
        select(0);
        // The second error names the file as is, followed by the translated reason.
        QCOMPARE(dialogs->errors.size(), 2);
        QCOMPARE(dialogs->errors[1], QString("Not a wave file — Datei fehlt"));
    }

    // Several rows are selected; Delete and the list's menu remove them;
    // the list's menu runs on the selected rows only, the buttons on all.
    void chooseRows() {
        QStringList paths;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) paths << file(name, fixture::Wav(Peak1000()));
        std::vector<Bytes> before;
        for (const QString& p : paths) before.push_back(bytes(p));
        load(paths);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* table = c<QTableView>("fileTable");
        auto* remove = form->findChild<QAction*>("removeAction");
        // With no row selected, Remove is disabled.
        QVERIFY(!remove->isEnabled());
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
        QStringList menu;
        // The list's context menu is its actions; separators are left out of the count.
        for (QAction* a : table->actions())
            if (!a->isSeparator()) menu << a->objectName();
        QCOMPARE(menu, (QStringList{"removeAction", "selectAllAction", "normalizeSelectedAction",
                                    "compressSelectedAction"}));

        // Rows b and d: a click, then a Ctrl+click.
        auto click = [&](int r, Qt::KeyboardModifiers keys) {
            // Clicks the centre of a row's first cell with the given modifiers.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, keys, table->visualRect(list()->index(r, 0)).center());
        };
        click(1, {});
        // The Ctrl click adds row 3 to row 1, which is already selected.
        click(3, Qt::ControlModifier);
        QVERIFY(remove->isEnabled());
        // Normalizes only rows 1 and 3.
        form->findChild<QAction*>("normalizeSelectedAction")->trigger();
        QSignalSpy finished(form.get(), &MainWindow::runFinished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(row(0), QString("OK"));
        QCOMPARE(row(1), QString("-30 dB"));
        QCOMPARE(row(2), QString("OK"));
        QCOMPARE(row(3), QString("-30 dB"));
        // Rows 0 and 2 were not part of the run and keep their bytes.
        QVERIFY(bytes(paths[0]) == before[0] && bytes(paths[2]) == before[2]);
        QVERIFY(bytes(paths[1]) != before[1]);
        QCOMPARE(status(), QString("2 files: 2 normalised; originals are in the Trash"));

        // Delete removes them; the rows left keep their order and texts.
        table->setFocus();
        // Delete removes the two selected rows.
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(count(), 2);
        QCOMPARE(path(0), paths[0]);
        QCOMPARE(path(1), paths[2]);
        QCOMPARE(c<QLabel>("countPanel")->text(), QString("2 files"));
        // Select all, and the list's menu removes them all.
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
        remove->trigger();
        QCOMPARE(count(), 0);
        // An empty list disables Normalize and Remove again.
        QVERIFY(!c<QWidget>("normalizeButton")->isEnabled());
        QVERIFY(!remove->isEnabled());
    }

    // The keyboard's paths through the window, from a window holding one
    // file, focus on the list.
    void keyboardPaths_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Return on Normalize") << "normalizeButton" << int(Qt::Key_Return) << 0 << "normalized";
        // The keypad Enter carries KeypadModifier.
        QTest::newRow("Enter on Compress") << "compressButton" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "compressed";
        QTest::newRow("Return on Clear") << "clearButton" << int(Qt::Key_Return) << 0 << "cleared";
        QTest::newRow("Space on Clear") << "clearButton" << int(Qt::Key_Space) << 0 << "cleared";
        QTest::newRow("Return on Wave files") << "openButton" << int(Qt::Key_Return) << 0 << "dialog";
        QTest::newRow("Ctrl+O") << "fileTable" << int(Qt::Key_O) << int(Qt::ControlModifier) << "added";
        // Delete on the list removes its only row, which leaves the list empty.
        QTest::newRow("Delete") << "fileTable" << int(Qt::Key_Delete) << 0 << "cleared";
        // F1 opens the manual found under the data folders set below.
        QTest::newRow("F1") << "fileTable" << int(Qt::Key_F1) << 0 << "manual";
        QTest::newRow("Ctrl+Q") << "fileTable" << int(Qt::Key_Q) << int(Qt::ControlModifier) << "closed";
        QTest::newRow("Ctrl+W") << "levelKnob" << int(Qt::Key_W) << int(Qt::ControlModifier) << "closed";
        QTest::newRow("Return on Exit") << "exitButton" << int(Qt::Key_Return) << 0 << "closed";
    }
    // Each key is pressed once from a window holding one file, with the focus on the given widget.
    void keyboardPaths() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        fs::create_directories(dir->path() / "share" / "doc" / "plenart");
        fixture::WriteFile(dir->path() / "share" / "doc" / "plenart" / "README.md", Bytes(10, 'x'));
        // The manual is looked up under XDG_DATA_DIRS, which points at the test's own share
        // folder.
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((dir->path() / "share").string()));
        load({a});
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The one row is current, so Delete has a row to remove.
        c<QTableView>("fileTable")->setCurrentIndex(list()->index(0, 0));
        c<QWidget>(qPrintable(focus))->setFocus();
        // Ctrl+O and the Open button get b.wav from the dialog.
        dialogs->choice = QStringList{b};
        QSignalSpy finished(form.get(), &MainWindow::runFinished);
        // The dialog's count before the key, to check that exactly one more call came.
        const int opened = dialogs->opened;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (outcome == "normalized") QTRY_COMPARE(row(0), QString("-30 dB"));
        if (outcome == "compressed") QTRY_COMPARE(title(), QString("Average"));
        // Both runs must finish, once each.
        if (outcome == "normalized" || outcome == "compressed") QTRY_COMPARE(finished.count(), 1);
        if (outcome == "cleared") QTRY_COMPARE(count(), 0);
        if (outcome == "dialog") QTRY_COMPARE(dialogs->opened, opened + 1);
        if (outcome == "added") {
            QTRY_COMPARE(count(), 2);
            QCOMPARE(path(1), b);
        }
        if (outcome == "manual") {
            QTRY_COMPARE(dialogs->documents.size(), qsizetype(1));
            QVERIFY(dialogs->documents[0].toLocalFile().endsWith("/share/doc/plenart/README.md"));
        }
        if (outcome == "closed") {
            // A closed window leaves nothing more to check.
            QTRY_VERIFY(!form->isVisible());
            return;
        }
        QVERIFY(form->isVisible());
        // Where the focus fell, the next key quits nothing, whatever it is.
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next);
        // Wherever the focus lands, it must not be on Exit.
        QVERIFY2(next->objectName() != "exitButton", qPrintable(next->objectName()));
        for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return})
            QTest::keyClick(QApplication::focusWidget(), k);
        // A short wait for any delayed click.
        QTest::qWait(50);
        QVERIFY(form->isVisible());
        // A run the second key may have started must end before the test does.
        QTRY_VERIFY(!form->isRunning());
    }

    // The menus hold every command with its shortcut and status tip; Stop
    // and the run commands follow the run.
    void menusAndActions() {
        // Each command's menu, object name and shortcut; an empty shortcut means none.
        struct Entry { const char* menu; const char* action; const char* shortcut; };
        const Entry entries[] = {
            {"fileMenu", "addFilesAction", "Ctrl+O"}, {"fileMenu", "addFolderAction", ""},
            {"fileMenu", "removeAction", "Del"},      {"fileMenu", "clearAction", ""},
            {"fileMenu", "quitAction", "Ctrl+Q"},     {"editMenu", "undoAction", "Ctrl+Z"},
            {"editMenu", "earlierRunsAction", ""},    {"editMenu", "selectAllAction", "Ctrl+A"}, {"processMenu", "normalizeAction", ""},
            {"processMenu", "compressAction", ""},    {"processMenu", "stopAction", "Esc"},
            {"helpMenu", "manualAction", "F1"},       {"helpMenu", "aboutAction", ""},
        };
        QStringList menus;
        // The menus in their order on the bar.
        for (QAction* a : c<QMenuBar>("menuBar")->actions()) menus << a->menu()->objectName();
        QCOMPARE(menus, (QStringList{"fileMenu", "editMenu", "processMenu", "helpMenu"}));
        for (const Entry& e : entries) {
            auto* action = form->findChild<QAction*>(e.action);
            QVERIFY2(action, e.action);
            QVERIFY2(c<QMenu>(e.menu)->actions().contains(action), e.action);
            // An empty string gives an empty key sequence, so entries without a shortcut must have
            // none.
            QVERIFY2(action->shortcut() == QKeySequence(QString(e.shortcut)), e.action);
            QVERIFY2(!action->statusTip().isEmpty(), e.action);
        }
        // A status tip shows on the status line, and the line's text comes back.
        c<QLabel>("messagePanel")->setText("3 files: 3 normalised");
        QStatusTipEvent tip(form->findChild<QAction*>("quitAction")->statusTip());
        // A status tip event replaces the status line's text.
        QApplication::sendEvent(form.get(), &tip);
        QCOMPARE(status(), QString("Quit Plenart"));
        QStatusTipEvent none{QString()};
        // An empty status tip brings back the earlier text.
        QApplication::sendEvent(form.get(), &none);
        QCOMPARE(status(), QString("3 files: 3 normalised"));
        QVERIFY(!form->findChild<QAction*>("undoAction")->isEnabled());
        QVERIFY(!form->findChild<QAction*>("stopAction")->isEnabled());
        QVERIFY(!form->findChild<QAction*>("normalizeAction")->isEnabled());

        // About: the version, the licence and the libraries.
        QCoreApplication::setApplicationVersion("9.8.7");
        form->findChild<QAction*>("aboutAction")->trigger();
        // One title and one text.
        QCOMPARE(dialogs->aboutTexts.size(), qsizetype(2));
        QCOMPARE(dialogs->aboutTexts[0], QString("About Plenart"));
        for (const char* part : {"Plenart 9.8.7", "MIT License", "Qt " QT_VERSION_STR, "libebur128"})
            QVERIFY2(dialogs->aboutTexts[1].contains(part), part);
        // The manual, where the package did not install it: an error naming it.
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((dir->path() / "nowhere").string()));
        form->findChild<QAction*>("manualAction")->trigger();
        QCOMPARE(dialogs->errors.size(), 1);
        // The error names the missing file, and nothing is opened.
        QVERIFY(dialogs->errors[0].contains("README.md is missing"));
        QVERIFY(dialogs->documents.isEmpty());

        // A folder's wave files are added after the rows there are.
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        fs::create_directory(dir->path() / "more");
        fixture::WriteFile(dir->path() / "more" / "z.wav", fixture::Wav(Peak1000()));
        load({a});
        dialogs->folder = Q(dir->path() / "more");
        // The folder's wave file is added after the existing row.
        form->findChild<QAction*>("addFolderAction")->trigger();
        QCOMPARE(count(), 2);
        QCOMPARE(path(1), Q(dir->path() / "more" / "z.wav"));
    }

    // Drops are taken as Copy or Link, never as Move; a drop adds rows.
    void dropActions_data() {
        QTest::addColumn<int>("proposed");
        QTest::addColumn<int>("possible");
        // 0 means the drop is refused.
        QTest::addColumn<int>("taken");  // 0: refused
        QTest::newRow("copy") << int(Qt::CopyAction) << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
        QTest::newRow("link") << int(Qt::LinkAction) << int(Qt::LinkAction) << int(Qt::LinkAction);
        // A move is offered but a copy is allowed, and the window takes the copy.
        QTest::newRow("move offered, copy allowed") << int(Qt::MoveAction) << int(Qt::MoveAction | Qt::CopyAction)
                                                    << int(Qt::CopyAction);
        QTest::newRow("move offered, link allowed") << int(Qt::MoveAction) << int(Qt::MoveAction | Qt::LinkAction)
                                                    << int(Qt::LinkAction);
        // Only a move is possible, so the drop is refused.
        QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::MoveAction) << 0;
    }
    void dropActions() {
        QFETCH(int, proposed);
        QFETCH(int, possible);
        QFETCH(int, taken);
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        load({a});
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(b)});
        QDragEnterEvent enter(QPoint(300, 300), Qt::DropActions(possible), &mime, Qt::LeftButton, {});
        // The proposed action is set on both events before they are sent.
        enter.setDropAction(Qt::DropAction(proposed));
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(300, 300), Qt::DropActions(possible), &mime, Qt::LeftButton, {});
        drop.setDropAction(Qt::DropAction(proposed));
        QApplication::sendEvent(form.get(), &drop);
        QCOMPARE(enter.isAccepted(), taken != 0);
        QCOMPARE(drop.isAccepted(), taken != 0);
        if (taken) {
            QCOMPARE(int(enter.dropAction()), taken);
            QCOMPARE(int(drop.dropAction()), taken);
        }
        QCOMPARE(count(), taken ? 2 : 1);
        QCOMPARE(path(0), a);
        // The dropped file is still where it was: nothing was moved.
        QVERIFY(fs::exists(b.toStdString()));
    }

    // What the window remembers: both knob levels, "Adjust to 0.0dB", the
    // open dialog's folder and the window's place; a first start has none.
    void settingsRoundTrip() {
        auto* knob = c<Knob>("levelKnob");
        QCOMPARE(knob->value(), -40);
        // The peak level is set to -12.
        knob->setValue(-12);
        // Loudness on, the knob set to -20, then loudness off again.
        c<QCheckBox>("loudnessCheck")->click();
        knob->setValue(-20);
        c<QCheckBox>("loudnessCheck")->click();
        // Zero box ticked.
        c<QCheckBox>("adjustToZeroCheck")->click();
        // Remembers the test folder as the open dialog's folder.
        RememberFolder(Q(dir->path()));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Moved and resized, so the place and size to remember differ from the defaults.
        form->move(form->pos() + QPoint(7, 5));
        form->resize(700, 520);
        QTRY_COMPARE(form->size(), QSize(700, 520));
        const QPoint place = form->pos();
        // Closing the window writes its place and size.
        QVERIFY(form->close());

        // A new window reads everything back.
        form = std::make_unique<MainWindow>(std::make_unique<FakeDialogs>());
        knob = c<Knob>("levelKnob");
        QVERIFY(c<QCheckBox>("adjustToZeroCheck")->isChecked());
        QVERIFY(!knob->isEnabled());
        // The knob shows -12, disabled because the zero box is ticked.
        QCOMPARE(knob->value(), -12);
        QCOMPARE(form->targetLevel(), 0.1);
        c<QCheckBox>("adjustToZeroCheck")->click();
        // Unticking the box brings back -12.
        QCOMPARE(form->targetLevel(), -12.0);
        c<QCheckBox>("loudnessCheck")->click();
        QCOMPARE(knob->value(), -20);
        // Loudness brings back -20 as its target.
        QCOMPARE(form->loudnessTarget().value_or(0), -20.0);
        QCOMPARE(LastFolder(), Q(dir->path()));
        std::unique_ptr<QFileDialog> open(StandardDialogs::makeOpenDialog(nullptr));
        // The open dialog starts in the remembered folder.
        QCOMPARE(open->directory().absolutePath(), Q(dir->path()));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->size(), QSize(700, 520));
        // The window comes back at the same place.
        QCOMPARE(form->pos(), place);
        QVERIFY(form->screen()->availableGeometry().contains(form->frameGeometry()));

        // A folder since removed: the home folder.
        RememberFolder(Q(dir->path() / "gone"));
        // A remembered folder that no longer exists falls back to the home folder.
        QCOMPARE(LastFolder(), QDir::homePath());
    }

    // A place remembered off the screen comes back inside it.
    void rememberedPlaceStaysOnScreen() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QRect room = form->screen()->availableGeometry();
        // Moved so that its top-left is 20 pixels from the free area's bottom-right corner, so
        // most of the window lies off the screen.
        form->move(room.right() - 20, room.bottom() - 20);
        QVERIFY(form->close());
        form = std::make_unique<MainWindow>(std::make_unique<FakeDialogs>());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The new window is moved back inside the free area.
        QTRY_VERIFY(room.contains(form->frameGeometry()));
    }

    // Every control has an accessible name; the knob is a slider to assistive
    // tools; the LED numbers, meters and dot-matrix text give their value.
    void accessibleTree() {
        // Accessibility is turned on before the window is shown.
        QAccessible::setActive(true);
        showWindow();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(form.get());
        QVERIFY(root);
        QStringList unnamed, seen;
        // Walks the whole accessible tree, noting named visible widgets of this window.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            QWidget* w = qobject_cast<QWidget*>(node->object());
            if (w && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && w->isVisible() &&
                w->window() == form.get()) {
                seen << w->objectName();
                // A control is a focusable widget, or a display kind whose value must still be
                // given.
                const bool control = w->focusPolicy() != Qt::NoFocus || w->inherits("LedNumber") ||
                                     w->inherits("LevelMeter") || w->inherits("DotMatrixDisplay") ||
                                     w->inherits("QProgressBar") || w->inherits("QGroupBox");
                // Each control needs both a name and a description.
                if (control && (node->text(QAccessible::Name).isEmpty() || node->text(QAccessible::Description).isEmpty()))
                    unnamed << w->objectName();
            }
            for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
        };
        walk(root);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        for (const char* name : {"openButton", "normalizeButton", "compressButton", "clearButton", "exitButton",
                                 "fileTable", "levelKnob", "adjustToZeroCheck", "loudnessCheck", "targetDisplay",
                                 "peakDisplay", "levelBar", "gainBar", "averageDisplay", "progressBar", "menuBar"})
            QVERIFY2(seen.contains(name), name);

        auto reading = [](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Value);
        };
        c<Knob>("levelKnob")->setValue(-6);
        c<LedNumber>("peakDisplay")->setValue(-3);
        QCOMPARE(reading(c<QWidget>("targetDisplay")), QString("-6 dB"));
        QCOMPARE(reading(c<QWidget>("peakDisplay")), QString("-3 dB"));
        // The level bar reads -6 + 40 = 34.
        QCOMPARE(reading(c<QWidget>("levelBar")), QString("34"));
        // The gain bar reads its rest position, -10.
        QCOMPARE(reading(c<QWidget>("gainBar")), QString("-10"));
        QCOMPARE(reading(c<QWidget>("averageDisplay")), QString("AVERAGE: 0dB"));

        // The knob as a slider: its value, and the keys that move it.
        auto* knob = c<Knob>("levelKnob");
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(knob);
        QCOMPARE(slider->role(), QAccessible::Slider);
        QVERIFY(slider->valueInterface());
        QCOMPARE(slider->valueInterface()->currentValue().toInt(), -6);
        QCOMPARE(slider->valueInterface()->minimumValue().toInt(), -40);
        QCOMPARE(slider->valueInterface()->maximumValue().toInt(), 0);
        // Setting the value through the interface moves the knob and the display.
        slider->valueInterface()->setCurrentValue(-9);
        QCOMPARE(c<LedNumber>("targetDisplay")->value(), -9);
        knob->setFocus();
        struct Step { Qt::Key key; int value; };
        // PageUp from -9 gives -4 and PageDown back to -9, so a page is 5. Home and End go to the
        // ends, and Up and Left move by one.
        for (const Step step : {Step{Qt::Key_PageUp, -4}, Step{Qt::Key_PageDown, -9}, Step{Qt::Key_Home, -40},
                                Step{Qt::Key_Up, -39}, Step{Qt::Key_End, 0}, Step{Qt::Key_Left, -1}}) {
            QTest::keyClick(knob, step.key);
            QCOMPARE(knob->value(), step.value);
        }
    }

    // The list shows which row the keyboard is on, selected or not.
    void focusedRowShows() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        load({a, a, a});
        showWindow();
        auto* table = c<QTableView>("fileTable");
        table->setFocus();
        // NoUpdate moves the current row without selecting it.
        table->selectionModel()->setCurrentIndex(list()->index(1, 0), QItemSelectionModel::NoUpdate);
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        QTRY_VERIFY(table->hasFocus());
        const QImage img = table->viewport()->grab().toImage();
        auto rowImage = [&](int r) {
            // Both cells of a row, with the rectangle scaled to device pixels.
            const QRect rect = table->visualRect(list()->index(r, 0)) | table->visualRect(list()->index(r, 1));
            return img.copy(QRect(rect.topLeft() * img.devicePixelRatio(), rect.size() * img.devicePixelRatio()));
        };
        // The current row looks different from a row that is not current, and two rows that are
        // neither look the same.
        QVERIFY(rowImage(1) != rowImage(2));
        QVERIFY(rowImage(0) == rowImage(2));
    }

    // Undo of the run just made: the originals' bytes come back, each row
    // says so, and the Trash no longer lists them. Everything waits while
    // it goes on, and nothing is left to undo after.
    void undoLastRun() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000(30000), {.channels = 2}));
        const QString silent = file("silent.wav", fixture::Wav(std::vector<int16_t>(500, 0)));
        const Bytes beforeA = bytes(a), beforeB = bytes(b);
        load({a, b, silent});
        auto* undo = form->findChild<QAction*>("undoAction");
        QVERIFY(!undo->isEnabled());
        runCompress();
        QVERIFY(bytes(a) != beforeA);
        // Kept to check that the undo leaves this row alone.
        const QString silentRow = row(2);
        // The silent file was left as it was: the run replaced two.
        QCOMPARE(undo->text(), QString("&Undo Compress of 2 files"));
        QVERIFY(undo->isEnabled());
        QCOMPARE(c<QWidget>("undoButton")->toolTip(), QString("Undo Compress of 2 files"));
        QVERIFY(c<QWidget>("undoButton")->isEnabled());

        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QSignalSpy finished(form.get(), &MainWindow::undoFinished);
        // Ctrl+Z starts the undo.
        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(form->isRunning());
        QVERIFY(!undo->isEnabled() && !c<QWidget>("undoButton")->isEnabled());
        QVERIFY(!form->findChild<QAction*>("earlierRunsAction")->isEnabled());
        // An undo locks the window as a run does.
        QVERIFY(allEnabled(false));
        QVERIFY(finished.wait(20000));
        QVERIFY(!form->isRunning());
        QVERIFY(allEnabled(true));
        QVERIFY(bytes(a) == beforeA);
        QVERIFY(bytes(b) == beforeB);
        QCOMPARE(count(), 3);
        QCOMPARE(row(0), QString("Restored"));
        QCOMPARE(row(1), QString("Restored"));
        // The silent file was never replaced, so its row keeps the run's text.
        QCOMPARE(row(2), silentRow);  // not part of the undo
        QCOMPARE(status(), QString("2 files: 2 restored"));
        QCOMPARE(c<QLabel>("countPanel")->text(), QString("3 files"));
        const fs::path trash = dir->path() / "data" / "Trash";
        // Both Trash folders are empty again.
        QCOMPARE(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 0);
        QCOMPARE(std::distance(fs::directory_iterator(trash / "info"), fs::directory_iterator()), 0);
        // Nothing left to undo: the plain label, disabled.
        QCOMPARE(undo->text(), QString("&Undo"));
        QVERIFY(!undo->isEnabled());
        QVERIFY(dialogs->errors.isEmpty());
    }

    // A window opened later undoes the same run, its files in new rows; a
    // file changed since the run is left as it is, and its row says why.
    void undoAfterRestart() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000(20000)));
        const Bytes beforeA = bytes(a);
        load({a, b});
        c<Knob>("levelKnob")->setValue(-6);
        // The record lists the files as they were replaced.
        form->runWorker()->setJobs(1);
        runNormalize();
        // Two zero bytes added to b.wav after the run, so it no longer matches the run's record.
        const Bytes changedB = bytes(b) + Bytes{0, 0};
        fixture::WriteFile(b.toStdString(), changedB);

        // A new window with a new fake, and dialogs pointed at it.
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        form = std::make_unique<MainWindow>(std::move(fake));
        // The new window starts with an empty list but still offers the last run's undo.
        QCOMPARE(count(), 0);
        auto* undo = form->findChild<QAction*>("undoAction");
        QCOMPARE(undo->text(), QString("&Undo Normalize of 2 files"));
        QVERIFY(undo->isEnabled());
        QSignalSpy finished(form.get(), &MainWindow::undoFinished);
        undo->trigger();
        QVERIFY(finished.wait(20000));
        // The undo adds a row for each file of the run.
        QCOMPARE(count(), 2);
        QCOMPARE(FileName(path(0)), QString("a.wav"));
        QCOMPARE(row(0), QString("Restored"));
        QCOMPARE(FileName(path(1)), QString("b.wav"));
        QCOMPARE(row(1), QString("Changed since the run; left as it is"));
        QCOMPARE(status(), QString("2 files: 1 restored, 1 changed since the run"));
        QVERIFY(bytes(a) == beforeA);
        // The changed file keeps its new bytes.
        QVERIFY(bytes(b) == changedB);
        QVERIFY(!undo->isEnabled());
    }

    // Stop while the undo waits for a file that another holds locked: the
    // files before it are back, it and the rest stay as the run left them,
    // and the run can still be undone, which finishes the job.
    void stopUndo() {
        QStringList paths;
        std::vector<Bytes> before;
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            paths << file(name, fixture::Wav(Peak1000()));
            before.push_back(bytes(paths.back()));
        }
        load(paths);
        // The record lists the files as they were replaced.
        form->runWorker()->setJobs(1);
        runCompress();
        const Bytes compressedB = bytes(paths[1]);
        // An exclusive flock taken by the test: the undo waits on b.wav while the test holds it.
        const int held = ::open(paths[1].toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        showWindow();
        QSignalSpy finished(form.get(), &MainWindow::undoFinished);
        form->findChild<QAction*>("undoAction")->trigger();
        // The first file is restored before the undo reaches the locked one.
        QTRY_COMPARE(row(0), QString("Restored"));
        QVERIFY(form->isRunning());
        QVERIFY(c<QWidget>("stopButton")->isVisible());
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(finished.wait(20000));
        ::close(held);
        QCOMPARE(row(1), QString("Interrupted"));
        QCOMPARE(row(2), QString("Not processed"));
        // One restored, and the other two not undone.
        QCOMPARE(status(), QString("2 files: 1 restored; stopped, 2 not undone"));
        QVERIFY(bytes(paths[0]) == before[0]);
        QVERIFY(bytes(paths[1]) == compressedB);
        // The run can still be undone, for all three files.
        QCOMPARE(form->findChild<QAction*>("undoAction")->text(), QString("&Undo Compress of 3 files"));

        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(finished.wait(20000));
        // The first file was already restored, so the second undo finds nothing to do there.
        QCOMPARE(row(0), QString("Nothing to undo"));
        QCOMPARE(row(1), QString("Restored"));
        QCOMPARE(row(2), QString("Restored"));
        QCOMPARE(status(), QString("3 files: 2 restored, 1 nothing to undo"));
        // All three files hold their original bytes again.
        for (int i = 0; i < 3; ++i) QVERIFY(bytes(paths[i]) == before[i]);
    }

    // The dialog lists every run, newest first, with whether it can still be
    // undone; an older run can be undone from it, the newer one stays.
    void earlierRuns() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000(30000)));
        const Bytes beforeA = bytes(a);
        load({a});
        runNormalize();
        load({b});
        runCompress();
        const Bytes compressedB = bytes(b);
        const QString rowB = row(0);
        QCOMPARE(form->findChild<QAction*>("undoAction")->text(), QString("&Undo Compress of 1 file"));

        struct Line { QString command, files, state; };
        // Opens the dialog through its menu entry, and returns null if it is not shown.
        auto open = [&] {
            form->findChild<QAction*>("earlierRunsAction")->trigger();
            auto* dialog = form->findChild<QDialog*>("earlierRunsDialog");
            return dialog && dialog->isVisible() ? dialog : nullptr;
        };
        // Reads each run's command, file count and state from the run list.
        auto lines = [](QDialog* dialog) {
            QList<Line> out;
            auto* runs = dialog->findChild<QTreeWidget*>("runList");
            for (int i = 0; i < runs->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = runs->topLevelItem(i);
                // A run without a time gives an empty list, which fails the size checks.
                if (item->text(0).isEmpty()) return QList<Line>{};  // every run has its time
                out.append({item->text(1), item->text(2), item->text(3)});
            }
            return out;
        };
        QDialog* dialog = open();
        QVERIFY(dialog);
        QList<Line> shown = lines(dialog);
        QCOMPARE(shown.size(), qsizetype(2));
        QCOMPARE(shown[0].command, QString("Compress"));
        QCOMPARE(shown[1].command, QString("Normalize"));
        for (const Line& l : shown) {
            QCOMPARE(l.files, QString("1"));
            QCOMPARE(l.state, QString("Can be undone (1 file)"));
        }
        auto* runs = dialog->findChild<QTreeWidget*>("runList");
        // Row 1 is the older Normalize run.
        runs->setCurrentItem(runs->topLevelItem(1));
        QSignalSpy finished(form.get(), &MainWindow::undoFinished);
        QVERIFY(dialog->findChild<QPushButton*>("undoRunButton")->isEnabled());
        dialog->findChild<QPushButton*>("undoRunButton")->click();
        QVERIFY(finished.wait(20000));
        QVERIFY(bytes(a) == beforeA);
        QVERIFY(bytes(b) == compressedB);
        // The later run's row is unchanged, and the undo's row is added after it.
        QCOMPARE(row(0), rowB);  // the later run's row stays
        QCOMPARE(FileName(path(1)), QString("a.wav"));
        QCOMPARE(row(1), QString("Restored"));
        QCOMPARE(status(), QString("1 file: 1 restored"));
        // The undo menu still offers the newest run.
        QCOMPARE(form->findChild<QAction*>("undoAction")->text(), QString("&Undo Compress of 1 file"));

        // The dialog is gone after the undo, before it is opened again.
        QTRY_VERIFY(!form->findChild<QDialog*>("earlierRunsDialog"));
        dialog = open();
        QVERIFY(dialog);
        shown = lines(dialog);
        QCOMPARE(shown.size(), qsizetype(2));
        QCOMPARE(shown[0].state, QString("Can be undone (1 file)"));
        // The undone run reads "Undone".
        QCOMPARE(shown[1].state, QString("Undone"));
        // An undone run offers no undo.
        runs = dialog->findChild<QTreeWidget*>("runList");
        runs->setCurrentItem(runs->topLevelItem(1));
        // An undone run cannot be undone again.
        QVERIFY(!dialog->findChild<QPushButton*>("undoRunButton")->isEnabled());
        dialog->reject();
    }
};

// Creates the application and runs every slot of WindowTest in order.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
