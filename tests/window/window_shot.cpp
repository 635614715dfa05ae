// Saves a picture of the window after a Normalize run over three files, at
// a scale of 1 or 2, and checks that it shows the whole window at that scale:
//   xvfb-run -a -s "-screen 0 1600x1000x24" window_shot OUT.png [SCALE]
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "main_window.h"
#include "support/wav_fixture.h"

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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: window_shot OUT.png [SCALE]\n");
        return 2;
    }
    const QByteArray scale = argc == 3 ? QByteArray(argv[2]) : QByteArray("1");
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    fixture::TempDir dir;
    // Replaced originals go to this Trash, not the user's.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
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
    window.chooseFiles();
    window.findChild<QWidget*>("levelKnob")->setProperty("position", -6);
    window.normalizeAll();
    QTest::qWait(200);
    const QImage shot = window.grab().toImage();
    const QSize want = QSize(665, 436) * scale.toInt();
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
