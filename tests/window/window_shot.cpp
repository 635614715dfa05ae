// Saves a picture of the window after a Normalize run over three files:
//   xvfb-run -a window_shot docs/window.png
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <vector>

#include "support/wav_fixture.h"
#include "tform1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shot OUT.png\n");
        return 2;
    }
    fixture::TempDir dir;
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

    TForm1 form;
    form.OpenFiles = [&] { return std::optional<QStringList>(paths); };
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.SpeedButton1Click();
    form.findChild<QWidget*>("Slider2")->setProperty("position", -6);
    form.SpeedButton3Click();
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
