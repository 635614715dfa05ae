// Saves a picture of the window over three files, at a scale of 1 or 2, and
// checks that it shows the whole window at that scale, menu bar included:
// after a Normalize run, or with "running" in the middle of one, Stop shown.
//   xvfb-run -a -s "-screen 0 1600x1000x24" window_shot OUT.png [SCALE [running]]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "main_window.h"
#include "support/wav_fixture.h"
#include "wave/file_io.h"

namespace {

class Choice : public UserDialogs {
public:
    explicit Choice(QStringList paths) : paths_(std::move(paths)) {}
    std::optional<QStringList> chooseWaveFiles(QWidget*) override { return paths_; }
    void showError(QWidget*, const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    }

private:
    QStringList paths_;
};

// A disk that stops answering at the first write of the last file's result,
// its samples read once, until the picture is taken.
std::atomic<bool> g_held{false}, g_release{false};
ssize_t HeldWrite(int fd, const void* buf, size_t count, off_t offset) {
    char path[4096] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    const std::string name = n > 0 ? QFileInfo(QString::fromLocal8Bit(path)).fileName().toStdString() : "";
    if (name.starts_with(".Second verse.wav.plenart-") && !g_held.exchange(true))
        while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ::pwrite(fd, buf, count, offset);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: window_shot OUT.png [SCALE [running]]\n");
        return 2;
    }
    const QByteArray scale = argc >= 3 ? QByteArray(argv[2]) : QByteArray("1");
    const bool running = argc == 4 && QByteArray(argv[3]) == "running";
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    fixture::TempDir dir;
    // Replaced originals go to this Trash, runs are recorded and settings
    // kept in these folders, not the user's.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir / "state").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    std::vector<int16_t> music(300000);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] = static_cast<int16_t>(((i * 7919) % 4001) - 2000);
    QStringList paths;
    for (const char* name : {"Morning take.wav", "Second verse.wav"}) {
        fixture::WriteFile(dir / name, fixture::Wav(music, {.channels = 2}));
        paths << QString::fromStdString((dir / name).string());
    }
    fixture::WriteFile(dir / "old sampler.wav", fixture::Wav(std::vector<int16_t>(4000, 3), {.bits = 8}));
    paths.insert(1, QString::fromStdString((dir / "old sampler.wav").string()));

    MainWindow window(std::make_unique<Choice>(paths));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QSignalSpy checked(&window, &MainWindow::filesChecked);
    window.chooseFiles();
    checked.wait(5000);
    window.findChild<QWidget*>("levelKnob")->setProperty("value", -6);
    QSignalSpy finished(&window, &MainWindow::runFinished);
    if (running) {
        // In the last file, a third of the way through.
        plenart::Sys().pwrite = &HeldWrite;
        auto* bar = window.findChild<QProgressBar*>("progressBar");
        window.normalizeAll();
        const bool reached = QTest::qWaitFor(
            [&] {
                return g_held && bar->value() >= bar->maximum() / 3;
            },
            20000);
        if (!reached) {
            g_release = true;
            std::fprintf(stderr, "the run did not reach its last file\n");
            return 1;
        }
    } else {
        window.normalizeAll();
        if (!finished.wait(20000)) {
            std::fprintf(stderr, "the run did not end\n");
            return 1;
        }
    }
    if (!running) QTest::qWait(200);
    const QImage shot = window.grab().toImage();
    if (running) {
        window.stopRun();
        g_release = true;
        if (window.isRunning() && !finished.wait(20000)) {
            std::fprintf(stderr, "the run did not stop\n");
            return 1;
        }
    }
    const int menu = window.findChild<QWidget*>("menuBar")->sizeHint().height();
    const QSize want = QSize(665, 436 + menu) * scale.toInt();
    if (shot.size() != want) {
        std::fprintf(stderr, "the picture is %dx%d, not %dx%d\n", shot.width(), shot.height(), want.width(),
                     want.height());
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
