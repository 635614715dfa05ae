// The window driven through its handlers, with stand-ins for the open dialog
// and the message box, over real wave files in a temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "commands/file_commands.h"
#include "support/wav_fixture.h"
#include "tform1.h"
#include "wave/file_io.h"
#include "widgets/vr_hyper_button.h"
#include "widgets/vr_level_bar.h"
#include "widgets/vr_matrix.h"
#include "widgets/vr_num.h"
#include "widgets/vr_wheel.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;

namespace {

// Paths the core opened, recorded through its system-call seam.
std::vector<std::string> g_opened;
int RecordingOpen(const char* path, int flags, mode_t mode) {
    g_opened.emplace_back(path);
    return ::open(path, flags, mode);
}
ssize_t FullDisk(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A mono file whose largest magnitude, 1000, is its peak: it shows -30 dB.
std::vector<int16_t> Peak1000(size_t count = 10000) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>((i * 37) % 1000 - 500);
    s[count / 2] = 1000;
    return s;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<fixture::TempDir> dir;
    std::unique_ptr<TForm1> form;
    QStringList errors;
    std::optional<QStringList> choice;
    int dialogs = 0;

    template <typename T>
    T* c(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QString file(const std::string& name, const Bytes& bytes) {
        fixture::WriteFile(dir->path() / name, bytes);
        return Q(dir->path() / name);
    }
    void load(const QStringList& paths) {
        choice = paths;
        form->SpeedButton1Click();
    }
    QList<QWidget*> locked() {
        return {c<QWidget>("CheckBox2"),    c<QWidget>("SpeedButton1"), c<QWidget>("SpeedButton3"),
                c<QWidget>("SpeedButton4"), c<QWidget>("SpeedButton5"), c<QWidget>("Slider2"),
                c<QWidget>("SpeedButton2")};
    }
    bool allEnabled(bool enabled) {
        for (QWidget* w : locked())
            if (w->isEnabled() != enabled) return false;
        return true;
    }
    // What the core itself makes of a copy of the file.
    Bytes expected(const QString& path, plenart::Command command, double level,
                   plenart::FileOutcome* outcome = nullptr) {
        const fs::path copy = dir->path() / "expected-copy.wav";
        fs::copy_file(path.toStdString(), copy, fs::copy_options::overwrite_existing);
        plenart::Listener quiet;
        plenart::FileOutcome o = plenart::ProcessFile(copy.string(), command, level, quiet);
        if (outcome) *outcome = o;
        Bytes b = fixture::ReadFile(copy);
        fs::remove(copy);
        return b;
    }
    static Bytes bytes(const QString& path) { return fixture::ReadFile(path.toStdString()); }

private slots:
    void init() {
        dir = std::make_unique<fixture::TempDir>();
        form = std::make_unique<TForm1>();
        errors.clear();
        choice.reset();
        dialogs = 0;
        form->OpenFiles = [this] {
            ++dialogs;
            return choice;
        };
        form->ShowError = [this](const QString& text) { errors << text; };
    }
    void cleanup() {
        plenart::ResetSystemCalls();
        g_opened.clear();
        form.reset();
        dir.reset();
    }

    void layoutAndStartState() {
        QCOMPARE(form->objectName(), QString("Form1"));
        QCOMPARE(form->windowTitle(), QString("Orvel's professional normalizing audio data compressor"));
        QCOMPARE(form->size(), QSize(665, 436));
        QCOMPARE(form->minimumSize(), QSize(665, 436));
        QCOMPARE(form->maximumSize(), QSize(665, 436));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);

        struct Control { const char* name; const char* kind; QRect geometry; const char* text; const char* hint; };
        const Control controls[] = {
            {"SpeedButton1", "VrHyperButton", {8, 8, 121, 49}, "Wave files", "Open wave files"},
            {"SpeedButton3", "VrHyperButton", {136, 8, 129, 49}, "Normalize", "Normalize audio levels"},
            {"SpeedButton2", "VrHyperButton", {272, 8, 129, 49}, "Compress", "Compress audio levels"},
            {"SpeedButton4", "VrHyperButton", {408, 8, 129, 49}, "Clear", "Clear application"},
            {"SpeedButton5", "VrHyperButton", {544, 8, 113, 49}, "Exit", "Exit from application"},
            {"Shape1", "QFrame", {8, 64, 649, 1}, nullptr, ""},
            {"GroupBox1", "QGroupBox", {8, 72, 457, 113}, " In process WaveFile Info ", ""},
            {"st1", "QLabel", {16, 32, 417, 17}, "", ""},
            {"Label1", "QLabel", {16, 64, 61, 13}, "SampleRate:", ""},
            {"Label2", "QLabel", {88, 64, 53, 13}, "Resolution:", ""},
            {"Label3", "QLabel", {160, 64, 62, 13}, "Wave Mode:", ""},
            {"Label4", "QLabel", {240, 64, 85, 13}, "Bytes per second:", ""},
            {"Label5", "QLabel", {336, 64, 82, 13}, "Audio DataBytes:", ""},
            {"st2", "QLabel", {16, 80, 73, 17}, "", "Audio SampleRate"},
            {"st3", "QLabel", {88, 80, 73, 17}, "", "Bits per sample"},
            {"st4", "QLabel", {160, 80, 81, 17}, "", "Channels"},
            {"st5", "QLabel", {240, 80, 97, 17}, "", "Wave Rate"},
            {"st6", "QLabel", {336, 80, 97, 17}, "", "Audio data size in KB"},
            {"GroupBox2", "QGroupBox", {472, 72, 185, 161}, " Normalize ", ""},
            {"Label7", "QLabel", {14, 40, 26, 13}, "Level", ""},
            {"Slider2", "VrWheel", {8, 56, 43, 43}, nullptr, ""},
            {"Level2", "VrLevelBar", {56, 25, 19, 89}, nullptr, "Audio level"},
            {"Label10", "QLabel", {96, 24, 48, 13}, "Level(dB):", ""},
            {"Num3", "VrNum", {94, 40, 51, 24}, nullptr, ""},
            {"Label9", "QLabel", {93, 72, 69, 13}, "Max peak(dB):", ""},
            {"Num4", "VrNum", {94, 88, 51, 26}, nullptr, ""},
            {"CheckBox2", "QCheckBox", {16, 136, 97, 17}, "Adjust to 0.0dB", "Level 0.0 dB"},
            {"GroupBox3", "QGroupBox", {472, 240, 185, 137}, " Plenart ", ""},
            {"Num2", "VrMatrix", {16, 32, 156, 17}, "AVERAGE: 0dB", ""},
            {"Label6", "QLabel", {16, 72, 72, 13}, "Compress gain:", ""},
            {"Level1", "VrLevelBar", {16, 89, 153, 19}, nullptr, "Compress level"},
            {"vle1", "QTableWidget", {8, 192, 457, 185}, nullptr, "Wave files in process"},
            {"Gp1", "QProgressBar", {8, 384, 649, 25}, nullptr, ""},
            {"StatusBar1", "QFrame", {8, 410, 649, 19}, nullptr, ""},
        };
        for (const Control& k : controls) {
            QWidget* w = c<QWidget>(k.name);
            QVERIFY2(w->inherits(k.kind), k.name);
            // Labels and the check box may be wider: they take the width of their text.
            const bool label = QString(k.name).startsWith("Label") || QString(k.name) == "CheckBox2";
            QVERIFY2(label ? w->pos() == k.geometry.topLeft() && w->height() == k.geometry.height() &&
                                 w->width() >= k.geometry.width()
                           : w->geometry() == k.geometry,
                     k.name);
            QVERIFY2(w->toolTip() == QString(k.hint), k.name);
            if (!k.text) continue;
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
            else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* m = qobject_cast<VrMatrix*>(w)) text = m->text();
            QVERIFY2(text == QString(k.text), k.name);
        }
        QCOMPARE(c<VrMatrix>("Num2")->cells(), 14);

        // No control overlaps a neighbour, and each lies inside its parent.
        QList<QWidget*> parents = form->findChildren<QWidget*>();
        parents << form.get();
        for (QWidget* parent : parents) {
            if (parent->window() != form.get() || parent->inherits("QAbstractScrollArea") ||
                (parent->parentWidget() && parent->parentWidget()->inherits("QAbstractScrollArea")))
                continue;
            QList<QWidget*> kids;
            for (QObject* o : parent->children())
                if (auto* k = qobject_cast<QWidget*>(o); k && !k->isWindow() && !k->objectName().isEmpty())
                    kids << k;
            for (int i = 0; i < kids.size(); ++i) {
                QVERIFY2(parent->rect().contains(kids[i]->geometry()), qPrintable(kids[i]->objectName()));
                // Neighbouring fields may share their one-pixel border.
                for (int j = i + 1; j < kids.size(); ++j) {
                    const QRect both = kids[i]->geometry() & kids[j]->geometry();
                    QVERIFY2(both.width() <= 1 || both.height() <= 1,
                             qPrintable(kids[i]->objectName() + " / " + kids[j]->objectName()));
                }
            }
        }

        // Start state.
        QVERIFY(c<QWidget>("SpeedButton1")->isEnabled());
        QVERIFY(c<QWidget>("SpeedButton5")->isEnabled());
        for (const char* name : {"SpeedButton2", "SpeedButton3", "SpeedButton4"})
            QVERIFY2(!c<QWidget>(name)->isEnabled(), name);
        QCOMPARE(form->ListReady, false);
        QCOMPARE(c<VrWheel>("Slider2")->position(), -40);
        QCOMPARE(c<VrWheel>("Slider2")->minValue(), -40);
        QCOMPARE(c<VrWheel>("Slider2")->maxValue(), 0);
        QCOMPARE(c<VrLevelBar>("Level2")->position(), 0);
        QCOMPARE(c<VrLevelBar>("Level2")->maxValue(), 40);
        QCOMPARE(c<VrLevelBar>("Level1")->position(), -10);
        QCOMPARE(c<VrNum>("Num3")->value(), -40);
        QCOMPARE(c<VrNum>("Num3")->shownText(), QString("-40"));
        QCOMPARE(c<VrNum>("Num4")->value(), 0);
        QVERIFY(!c<QCheckBox>("CheckBox2")->isChecked());
        QCOMPARE(c<QProgressBar>("Gp1")->value(), 0);
        QCOMPARE(c<QProgressBar>("Gp1")->maximum(), 100);
        QCOMPARE(c<QLabel>("StatusPanel0")->geometry(), QRect(0, 0, 50, 19));
        QCOMPARE(c<QLabel>("StatusPanel1")->geometry().left(), 50);
        QCOMPARE(c<QLabel>("StatusPanel1")->geometry().right(), 648);
        QCOMPARE(form->StatusText(), QString());
        QCOMPARE(form->RowCount(), 1);
        QCOMPARE(c<QTableWidget>("vle1")->rowCount(), 1);  // one empty row
        QCOMPARE(form->TitleCaption(0), QString("File"));
        QCOMPARE(form->TitleCaption(1), QString("Status"));
        QCOMPARE(form->TargetLevel(), -40.0);

        // The open dialog's settings.
        QFileDialog* open = form->Open1;
        QCOMPARE(open->windowTitle(), QString("Select wav file"));
        QCOMPARE(open->nameFilters(), QStringList{"wave files (*.wav)"});
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFiles);
    }

    // Every caption fits its place in the window's font, with no neighbour
    // overlapped.
    void captionsFit() {
        QCOMPARE(form->font().pixelSize(), 11);
        for (QLabel* l : form->findChildren<QLabel*>()) {
            if (l->text().isEmpty()) continue;
            const int room = l->contentsRect().width() - 2 * l->margin();
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= room, qPrintable(l->objectName()));
        }
        for (auto* b : form->findChildren<VrHyperButton*>())
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(b->objectName()));
        for (auto* g : form->findChildren<QGroupBox*>())
            QVERIFY2(g->fontMetrics().horizontalAdvance(g->title()) + 16 <= g->width(), qPrintable(g->objectName()));
        auto* box = c<QCheckBox>("CheckBox2");
        QVERIFY(box->sizeHint().width() <= box->width());
        // The fields a file fills: a long sample rate and byte rate still fit.
        QVERIFY(c<QLabel>("st5")->fontMetrics().horizontalAdvance(" 2147483647") <= 95);
        QVERIFY(c<QLabel>("st2")->fontMetrics().horizontalAdvance(" 192000 Hz") <= 71);
    }

    void scaledGrab() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QPoint off = form->frameGeometry().center() - form->screen()->availableGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2, "centred on first show");
        const QPixmap shot = form->grab();
        const qreal ratio = form->devicePixelRatioF();
        QCOMPARE(shot.size(), (QSizeF(665, 436) * ratio).toSize());
        // The matrix display is lit in its colour at any scale.
        const QImage img = c<VrMatrix>("Num2")->grab().toImage();
        bool lit = false;
        for (int y = 0; y < img.height() && !lit; ++y)
            for (int x = 0; x < img.width() && !lit; ++x) lit = img.pixelColor(x, y) == QColor(0, 255, 255);
        QVERIFY(lit);
    }

    void widgetsHoldTheirRanges() {
        auto* level1 = c<VrLevelBar>("Level1");
        level1->setPosition(-30);
        QCOMPARE(level1->position(), -10);
        level1->setPosition(75);
        QCOMPARE(level1->position(), 60);
        auto* num4 = c<VrNum>("Num4");
        num4->setValue(-120);
        QCOMPARE(num4->value(), -99);
        QCOMPARE(num4->shownText(), QString("-99"));
        num4->setValue(7);
        QCOMPARE(num4->shownText(), QString("  7"));

        // The knob: whole positions from the pointer's angle, ends held.
        auto* knob = c<VrWheel>("Slider2");
        QSignalSpy changes(knob, &VrWheel::changed);
        const QPointF centre(21.5, 21.5);
        QCOMPARE(knob->positionAt(centre + QPointF(0, -15)), -20);   // top: half way
        QCOMPARE(knob->positionAt(centre + QPointF(-1, 15)), -40);   // below the start
        QCOMPARE(knob->positionAt(centre + QPointF(1, 15)), 0);      // below the end
        QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(21, 6));
        QCOMPARE(knob->position(), -20);
        QTest::mouseClick(knob, Qt::RightButton, {}, QPoint(40, 21));
        QCOMPARE(knob->position(), -20);
        QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(21, 6));  // no move, no report
        QCOMPARE(changes.count(), 1);
        knob->setFocus();
        QTest::keyClick(knob, Qt::Key_Right);
        QCOMPARE(knob->position(), -19);
        QTest::keyClick(knob, Qt::Key_End);
        QCOMPARE(knob->position(), 0);
        QTest::keyClick(knob, Qt::Key_Up);
        QCOMPARE(changes.count(), 3);

        // Dot-matrix text keeps its case; unknown characters are blank.
        QVERIFY(VrMatrix::glyph('d') != VrMatrix::glyph('D'));
        const unsigned char* blank = VrMatrix::glyph(QChar(0x263A));
        QVERIFY(std::all_of(blank, blank + 7, [](unsigned char r) { return r == 0; }));
        for (QChar ch : QString("AVERAGE:-0123456789dB")) {
            const unsigned char* g = VrMatrix::glyph(ch);
            QVERIFY2(std::any_of(g, g + 7, [](unsigned char r) { return r != 0; }), qPrintable(QString(ch)));
        }
    }

    void disabledButtonCaptionIsGrey() {
        auto* button = c<VrHyperButton>("SpeedButton3");  // disabled at start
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
        QVERIFY(grey > 20);
        QCOMPARE(dark, 0);
        caption(c<VrHyperButton>("SpeedButton1"), dark, grey);
        QVERIFY(dark > 20);
    }

    void loadShowsRows() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        load({a, b});
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->RowCount(), 3);
        QCOMPARE(form->Keys(1), a);
        QCOMPARE(form->Keys(2), b);
        QCOMPARE(form->Values(1), QString("OK"));
        QCOMPARE(form->Values(2), QString("OK"));
        QCOMPARE(form->TitleCaption(1), QString("Status"));
        QCOMPARE(form->StatusText(), QString("2 Files loaded"));
        QVERIFY(form->ListReady);
        for (const char* name : {"SpeedButton2", "SpeedButton3", "SpeedButton4"})
            QVERIFY2(c<QWidget>(name)->isEnabled(), name);

        // A single file: the word stays plural.
        load({a});
        QCOMPARE(form->RowCount(), 2);
        QCOMPARE(form->StatusText(), QString("1 Files loaded"));

        // A run, then a cancelled dialog changes nothing; a new load starts afresh.
        form->SpeedButton3Click();
        QCOMPARE(form->Values(1), QString("-30 dB"));
        choice.reset();
        form->SpeedButton1Click();
        QCOMPARE(form->Values(1), QString("-30 dB"));
        QCOMPARE(form->TitleCaption(1), QString("Max Peak"));
        load({b, a});
        QCOMPARE(form->Keys(1), b);
        QCOMPARE(form->Values(1), QString("OK"));
        QCOMPARE(form->Values(2), QString("OK"));
        QCOMPARE(form->TitleCaption(1), QString("Status"));
    }

    void dropLoadsWaveFilesAndFolders() {
        const fs::path folder = dir->path() / "album";
        fs::create_directory(folder);
        const Bytes wav = fixture::Wav({1, 2, 3});
        fixture::WriteFile(folder / "b.wav", wav);
        fixture::WriteFile(folder / "a.WAV", wav);
        fixture::WriteFile(folder / "c.txt", wav);
        fs::create_directory(folder / "d.wav");  // a folder, not a file
        const QString single = file("z.wav", wav);
        file("notes.txt", wav);

        QCOMPARE(TForm1::WaveFilesOf({Q(folder)}), (QStringList{Q(folder / "a.WAV"), Q(folder / "b.wav")}));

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
        QVERIFY(drop({single, Q(folder), Q(dir->path() / "notes.txt")}));
        QCOMPARE(form->RowCount(), 4);
        QCOMPARE(form->Keys(1), single);
        QCOMPARE(form->Keys(2), Q(folder / "a.WAV"));
        QCOMPARE(form->Keys(3), Q(folder / "b.wav"));
        QCOMPARE(form->StatusText(), QString("3 Files loaded"));
        QVERIFY(form->ListReady);

        // Nothing to load: the list stays.
        QVERIFY(!drop({Q(dir->path() / "notes.txt")}));
        QCOMPARE(form->RowCount(), 4);

        // Not while a run is under way.
        const QString big = file("big.wav", fixture::Wav(Peak1000(20000)));
        load({big});
        bool accepted = true;
        form->OnProgress = [&](uint64_t position, uint64_t) {
            if (position > 0 && accepted) accepted = drop({single});
        };
        form->SpeedButton3Click();
        QVERIFY(!accepted);
        QCOMPARE(form->RowCount(), 2);
        QCOMPARE(form->Keys(1), big);
    }

    void selectingRows() {
        const QString a = file("a.wav", fixture::Wav(Peak1000(20000), {.channels = 2, .sampleRate = 48000}));
        const QString b = file("b.wav", fixture::Wav(std::vector<int16_t>(600, 7), {.bits = 8}));
        auto* list = c<QTableWidget>("vle1");
        auto* st1 = c<QLabel>("st1");
        load({a, b});

        list->setCurrentCell(1, 0);
        QCOMPARE(st1->text(), " " + b);
        QCOMPARE(st1->toolTip(), " " + b);
        QCOMPARE(c<QLabel>("st3")->text(), QString(" 8 Bits"));
        QCOMPARE(c<QLabel>("st3")->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(form->StatusText(), QString("Operations not supported at 8 Bit resolution"));

        list->setCurrentCell(0, 0);
        QCOMPARE(st1->text(), " " + a);
        QCOMPARE(c<QLabel>("st2")->text(), QString(" 48000 Hz"));
        QCOMPARE(c<QLabel>("st3")->text(), QString(" 16 Bits"));
        QCOMPARE(c<QLabel>("st3")->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(c<QLabel>("st4")->text(), QString(" STEREO"));
        QCOMPARE(c<QLabel>("st5")->text(), QString(" 192000"));
        QCOMPARE(c<QLabel>("st6")->text(), QString(" 39 KB"));
        // The warning stays until another message replaces it.
        QCOMPARE(form->StatusText(), QString("Operations not supported at 8 Bit resolution"));

        // During a run: nothing is shown and the seven controls are locked.
        int checks = 0;
        form->OnProgress = [&](uint64_t position, uint64_t) {
            if (position == 0 || checks) return;
            ++checks;
            list->setCurrentCell(1, 0);
            QCOMPARE(st1->text(), " " + a);
            QVERIFY(allEnabled(false));
            QVERIFY(!form->ListReady);
            QVERIFY(c<QProgressBar>("Gp1")->value() > 0);
        };
        list->setCurrentCell(0, 0);
        form->SpeedButton3Click();
        QCOMPARE(checks, 1);
        QVERIFY(allEnabled(true));

        // After "Clear": nothing is shown, the fields are empty.
        form->OnProgress = nullptr;
        form->SpeedButton4Click();
        for (const char* name : {"st1", "st2", "st3", "st4", "st5", "st6"})
            QVERIFY2(c<QLabel>(name)->text().isEmpty(), name);
        list->setCurrentCell(0, 0);
        QVERIFY(st1->text().isEmpty());
        QVERIFY(errors.isEmpty());

        // A row whose file went away: the message box names it.
        load({a, b});
        fs::remove(b.toStdString());
        list->setCurrentCell(1, 0);
        QCOMPARE(st1->text(), " " + b);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains("b.wav"));
    }

    void normalizeRun() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()) + fixture::Tag());
        const QString b = file("b.wav", fixture::Wav(Peak1000(30000), {.channels = 2}));
        const QString silent = file("silent.wav", fixture::Wav(std::vector<int16_t>(500, 0)));
        const QString empty = file("empty.wav", fixture::Wav({}));
        const Bytes wantA = expected(a, plenart::Command::Normalize, -6);
        const Bytes wantB = expected(b, plenart::Command::Normalize, -6);
        const Bytes silentBefore = bytes(silent);
        load({a, b, silent, empty});
        c<VrWheel>("Slider2")->setPosition(-6);

        std::set<QString> statuses;
        int lastMax = 0;
        form->OnProgress = [&](uint64_t, uint64_t) {
            statuses.insert(form->StatusText());
            lastMax = std::max(lastMax, c<QProgressBar>("Gp1")->maximum());
        };
        c<QLabel>("StatusPanel1")->clear();
        form->SpeedButton3Click();

        QCOMPARE(form->TitleCaption(1), QString("Max Peak"));
        QCOMPARE(form->Values(1), QString("-30 dB"));
        QCOMPARE(form->Values(2), QString("-30 dB"));
        QCOMPARE(form->Values(3), QString("Silent"));
        QCOMPARE(form->Values(4), QString("No audio data"));
        QVERIFY(bytes(a) == wantA);
        QVERIFY(bytes(b) == wantB);
        QVERIFY(bytes(silent) == silentBefore);
        QVERIFY(statuses.count("Analizing file... a.wav"));
        QVERIFY(statuses.count("Normalizing file a.wav to -6dB"));
        QCOMPARE(form->StatusText(), QString("empty.wav has no audio data"));
        QCOMPARE(lastMax, static_cast<int>(2 * fs::file_size(b.toStdString())));
        QCOMPARE(c<QProgressBar>("Gp1")->value(), 0);
        QCOMPARE(c<VrNum>("Num4")->value(), 0);  // the last file's lock reset it
        QCOMPARE(c<VrMatrix>("Num2")->text(), QString("AVERAGE: 0dB"));
        QVERIFY(form->ListReady);
        QVERIFY(allEnabled(true));
        QVERIFY(errors.isEmpty());

        // Num4 holds the peak of a file that was normalised last.
        load({b});
        form->SpeedButton3Click();
        QCOMPARE(c<VrNum>("Num4")->value(), -6);  // it was normalised to -6 before
        QCOMPARE(form->StatusText(), QString("b.wav normalized to -6dB"));
    }

    void compressRun() {
        std::vector<int16_t> loud(5000);
        for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<int16_t>(i % 2 ? 30000 : -30000);
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(loud));
        plenart::FileOutcome outA, outB;
        const Bytes wantA = expected(a, plenart::Command::Compress, 0, &outA);
        const Bytes wantB = expected(b, plenart::Command::Compress, 0, &outB);
        QVERIFY(outA.value != outB.value);
        load({a, b});

        std::vector<int> levels;
        form->OnProgress = [&](uint64_t position, uint64_t maximum) {
            if (position == maximum) levels.push_back(c<VrLevelBar>("Level1")->position());
            if (position > 0 && form->Keys(1) == a && levels.empty())
                QCOMPARE(form->StatusText(), QString("Compressing audio data... a.wav"));
        };
        form->SpeedButton2Click();

        QCOMPARE(form->TitleCaption(1), QString("Average"));
        QVERIFY(bytes(a) == wantA);
        QVERIFY(bytes(b) == wantB);
        QCOMPARE(form->Values(1), QString::number(outA.value) + " dB");
        QCOMPARE(form->Values(2), QString::number(outB.value) + " dB");
        QCOMPARE(c<VrMatrix>("Num2")->text(), "AVERAGE: " + QString::number(outB.value) + "dB");
        QCOMPARE(c<VrLevelBar>("Level1")->position(), -10);
        QCOMPARE(levels.size(), size_t{2});
        QVERIFY(levels[0] > 1);  // the bar showed the block averages
        QCOMPARE(form->StatusText(), QString("b.wav audio data compressed"));
        QCOMPARE(c<QProgressBar>("Gp1")->value(), 0);
        QVERIFY(allEnabled(true));
    }

    // Files the commands refuse each get their row, and the run goes on.
    void refusedFilesInTheMiddle_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("compress");
        QTest::newRow("8 bits, normalize") << 1 << 8 << "8 Bits file" << false;
        QTest::newRow("8 bits, compress") << 1 << 8 << "8 Bits file" << true;
        QTest::newRow("24 bits") << 1 << 24 << "24 Bits file" << false;
        QTest::newRow("float") << 3 << 32 << "Not a PCM file" << false;
        QTest::newRow("not a wave file") << -1 << 16 << "Not a wave file" << true;
    }
    void refusedFilesInTheMiddle() {
        QFETCH(int, format);
        QFETCH(int, bits);
        QFETCH(QString, row);
        QFETCH(bool, compress);
        const QString first = file("first.wav", fixture::Wav(Peak1000()));
        const Bytes odd = format < 0 ? Bytes(200, 'x')
                                     : fixture::Wav(std::vector<int16_t>(300, 1000),
                                                    {.audioFormat = static_cast<uint16_t>(format),
                                                     .bits = static_cast<uint16_t>(bits)}) +
                                           fixture::Tag();
        const QString middle = file("middle.wav", odd);
        const QString last = file("last.wav", fixture::Wav(Peak1000()));
        const plenart::Command command = compress ? plenart::Command::Compress : plenart::Command::Normalize;
        const Bytes wantLast = expected(last, command, -40);
        load({first, middle, last});
        compress ? form->SpeedButton2Click() : form->SpeedButton3Click();
        QCOMPARE(form->Values(2), row);
        QVERIFY(bytes(middle) == odd);  // untouched, no tag appended
        QVERIFY(bytes(last) == wantLast);
        QVERIFY(form->Values(3) != QString("OK"));
        if (bits == 8) {
            QCOMPARE(c<QLabel>("st3")->text(), QString(" 16 Bits"));  // the last file
        }
        QVERIFY(allEnabled(true));
        QVERIFY(errors.isEmpty());
    }

    // A missing or read-only file stops the run; the window comes back.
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
        if (readOnly) fs::permissions(b.toStdString(), fs::perms::owner_read | fs::perms::group_read);
        else fs::remove(b.toStdString());
        plenart::Sys().open = &RecordingOpen;

        form->SpeedButton3Click();
        QCOMPARE(form->Values(1), QString("-30 dB"));
        QCOMPARE(form->Values(2), QString("OK"));
        QCOMPARE(form->Values(3), QString("OK"));
        QCOMPARE(form->StatusText(), message);
        QVERIFY(std::find(g_opened.begin(), g_opened.end(), third.toStdString()) == g_opened.end());
        QVERIFY(bytes(third) == thirdBefore);
        if (readOnly) QVERIFY(bytes(b) == bBefore);
        QVERIFY(form->ListReady);
        QVERIFY(allEnabled(true));
        QVERIFY(errors.isEmpty());
    }

    void ioErrorIsShown() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const QString b = file("b.wav", fixture::Wav(Peak1000()));
        load({a, b});
        const int fds = OpenDescriptors();
        plenart::Sys().pwrite = &FullDisk;
        form->SpeedButton2Click();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains("a.wav"));
        QVERIFY(errors[0].contains("No space left on device"));
        QCOMPARE(form->Values(1), QString("OK"));
        QCOMPARE(form->Values(2), QString("OK"));
        QCOMPARE(OpenDescriptors(), fds);
        QVERIFY(form->ListReady);
        QVERIFY(allEnabled(true));
    }

    // The window's own message box: critical, captioned "Plenart".
    void defaultMessageBox() {
        TForm1 plain;
        const QString gone = Q(dir->path() / "gone.wav");
        plain.LoadFiles({gone, gone});
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        });
        plain.findChild<QTableWidget*>("vle1")->setCurrentCell(1, 0);
        QCOMPARE(caption, QString("Plenart"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(text.contains("gone.wav"));
    }

    void levelControls() {
        auto* knob = c<VrWheel>("Slider2");
        auto* box = c<QCheckBox>("CheckBox2");
        auto* level2 = c<VrLevelBar>("Level2");
        auto* num3 = c<VrNum>("Num3");
        auto* num4 = c<VrNum>("Num4");
        auto* num2 = c<VrMatrix>("Num2");

        struct Step { const char* what; int knob; int tick; int level2, num3; double target; bool knobEnabled; };
        // tick: 1 ticks the box, -1 unticks it, 0 leaves it.
        const Step steps[] = {
            {"knob to -6", -6, 0, 34, -6, -6.0, true},
            {"knob to 0", 0, 0, 40, 0, 0.0, true},
            {"knob to -6 again", -6, 0, 34, -6, -6.0, true},
            {"tick", -6, 1, 34, 0, 0.1, false},
            {"untick", -6, -1, 34, -6, -6.0, true},
        };
        for (const Step& s : steps) {
            num4->setValue(-12);
            num2->setText("AVERAGE: 5dB");
            const bool turned = knob->position() != s.knob;
            knob->setPosition(s.knob);
            if (s.tick) box->setChecked(s.tick > 0);
            QVERIFY2(level2->position() == s.level2, s.what);
            QVERIFY2(num3->value() == s.num3, s.what);
            QVERIFY2(form->TargetLevel() == s.target, s.what);
            QVERIFY2(knob->isEnabled() == s.knobEnabled, s.what);
            // Turning clears the readings; the box leaves them.
            QVERIFY2((num4->value() == 0) == turned, s.what);
            QVERIFY2((num2->text() == "AVERAGE: 0dB") == turned, s.what);
        }

        // After a completed run with the box ticked the knob is enabled; turning
        // it shows 1 while Normalize still targets 0.1.
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        const Bytes want = expected(a, plenart::Command::Normalize, 0.1);
        load({a});
        box->setChecked(true);
        form->SpeedButton3Click();
        QVERIFY(bytes(a) == want);
        QVERIFY(knob->isEnabled());
        QVERIFY(box->isChecked());
        knob->setPosition(-20);
        QCOMPARE(level2->position(), 20);
        QCOMPARE(num3->value(), 1);
        QCOMPARE(num4->value(), 0);
        QCOMPARE(form->TargetLevel(), 0.1);
        box->setChecked(false);
        QCOMPARE(num3->value(), -20);
        QCOMPARE(form->TargetLevel(), -20.0);
    }

    void closeDuringRun() {
        const QString a = file("a.wav", fixture::Wav(Peak1000(20000)));
        const QString b = file("b.wav", fixture::Wav(Peak1000(20000)));
        const Bytes wantB = expected(b, plenart::Command::Normalize, -40);
        load({a, b});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        bool stillOpen = false;
        form->OnProgress = [&](uint64_t position, uint64_t) {
            if (form->Keys(1) == a && position > 0 && !stillOpen) {
                QVERIFY(!form->close());
                stillOpen = form->isVisible();
            }
        };
        form->SpeedButton3Click();
        QVERIFY(stillOpen);
        QCOMPARE(form->Values(2), QString("-30 dB"));
        QVERIFY(bytes(b) == wantB);
        QVERIFY(!form->isVisible());
    }

    // Pending events are served while a file is processed.
    void eventsDuringRun() {
        const QString a = file("a.wav", fixture::Wav(Peak1000(200000)));
        load({a});
        bool posted = false, served = false, servedMidRun = false;
        form->OnProgress = [&](uint64_t position, uint64_t maximum) {
            if (!posted && position > 0) {
                posted = true;
                QTimer::singleShot(0, [&] { served = true; });
            } else if (posted && position < maximum && position > 0 && served) {
                servedMidRun = true;
            }
        };
        form->SpeedButton3Click();
        QVERIFY(servedMidRun);
    }

    void progressAboveOneGiB() {
        auto* bar = c<QProgressBar>("Gp1");
        const uint64_t max = 2 * (uint64_t{3} << 30);  // twice a 3 GiB file
        form->SetProgress(0, max);
        QVERIFY(bar->maximum() > 0);
        QVERIFY(bar->maximum() >= INT32_MAX / 2);
        form->SetProgress(max / 2, max);
        QCOMPARE(bar->value(), bar->maximum() / 2);
        form->SetProgress(max, max);
        QCOMPARE(bar->value(), bar->maximum());
        form->SetProgress(8198, 16396);
        QCOMPARE(bar->maximum(), 16396);
        QCOMPARE(bar->value(), 8198);
    }

    void keyboardReachesEveryCommand() {
        const QString a = file("a.wav", fixture::Wav(Peak1000()));
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        choice = QStringList{a};
        // A button's shortcut presses it visibly, so its click comes a moment later.
        QTest::keyClick(form.get(), Qt::Key_W, Qt::AltModifier);
        QTRY_COMPARE(dialogs, 1);
        QCOMPARE(form->RowCount(), 2);
        QTest::keyClick(form.get(), Qt::Key_N, Qt::AltModifier);
        QTRY_COMPARE(form->Values(1), QString("-30 dB"));
        QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(form->TitleCaption(1), QString("Average"));
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(c<QCheckBox>("CheckBox2")->isChecked());
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(!c<QCheckBox>("CheckBox2")->isChecked());
        QTest::keyClick(form.get(), Qt::Key_K, Qt::AltModifier);
        QVERIFY(c<QWidget>("Slider2")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(c<VrNum>("Num3")->value(), -39);
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        QVERIFY(c<QWidget>("vle1")->hasFocus());
        // Tab reaches the buttons; space presses the focused one.
        c<QWidget>("SpeedButton4")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(form->RowCount(), 1);
        QTest::keyClick(form.get(), Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(!form->isVisible());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
