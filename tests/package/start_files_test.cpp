// The window started with files, as the desktop starts it from "Open with"
// or a drop on the program's icon.
#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "start_files.h"
#include "support/wav_fixture.h"
#include "tform1.h"

namespace {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// What a user sees of the list and the commands.
struct Seen {
    QStringList keys, values;
    QString title, status;
    bool listReady, normalize, compress, clear;
    bool operator==(const Seen&) const = default;
};

Seen SeenOf(const TForm1& form) {
    Seen s{};
    for (int row = 1; row < form.RowCount(); ++row) {
        s.keys << form.Keys(row);
        s.values << form.Values(row);
    }
    s.title = form.TitleCaption(1);
    s.status = form.StatusText();
    s.listReady = form.ListReady;
    auto enabled = [&form](const char* name) {
        return form.findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled();
    };
    s.normalize = enabled("SpeedButton3");
    s.compress = enabled("SpeedButton2");
    s.clear = enabled("SpeedButton4");
    return s;
}

}  // namespace

class StartFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fixture::TempDir> dir;
    QString oldCurrent;

private slots:
    void init() {
        dir = std::make_unique<fixture::TempDir>();
        std::filesystem::create_directory(dir->path() / "sub");
        oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Q(dir->path())));
    }
    void cleanup() {
        QDir::setCurrent(oldCurrent);
        dir.reset();
    }

    // Arguments after the program name; "@" stands for the current folder.
    void startFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("absolute") << QStringList{"/music/a.wav"} << QStringList{"/music/a.wav"};
        QTest::newRow("relative") << QStringList{"a.wav", "sub/b.wav"}
                                  << QStringList{"@/a.wav", "@/sub/b.wav"};
        QTest::newRow("dots and doubled slashes")
            << QStringList{"./sub/../a.wav", "/music//x/./b.wav"}
            << QStringList{"@/a.wav", "/music/x/b.wav"};
        QTest::newRow("blanks and non-ASCII names")
            << QStringList{"live take.wav", "/tmp/Überspielung 1.wav"}
            << QStringList{"@/live take.wav", "/tmp/Überspielung 1.wav"};
        // No options: what looks like one is a file name like any other.
        QTest::newRow("option-like names") << QStringList{"--help", "-n.wav", "--"}
                                           << QStringList{"@/--help", "@/-n.wav", "@/--"};
        QTest::newRow("empty arguments") << QStringList{"", "a.wav", ""} << QStringList{"@/a.wav"};
        QTest::newRow("order and repeats kept") << QStringList{"b.wav", "a.wav", "b.wav"}
                                                << QStringList{"@/b.wav", "@/a.wav", "@/b.wav"};
    }
    void startFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        expected.replaceInStrings(QStringLiteral("@"), Q(dir->path()));
        QCOMPARE(StartFiles(QStringList{"plenart"} + arguments), expected);
    }

    // The same list, status and commands as a choice of those files in the
    // open dialog; a file that is gone stops the run there, like any other.
    void loadsAsTheOpenDialog() {
        fixture::WriteFile(dir->path() / "a.wav", fixture::Wav({100, -1000, 50}));
        fixture::WriteFile(dir->path() / "sub" / "b c.wav", fixture::Wav({7, -8}));
        const QStringList absolute{Q(dir->path() / "a.wav"), Q(dir->path() / "sub" / "b c.wav"),
                                   Q(dir->path() / "gone.wav")};

        TForm1 dialog;
        dialog.OpenFiles = [&absolute] { return std::optional<QStringList>(absolute); };
        dialog.SpeedButton1Click();

        TForm1 started;
        OpenStartFiles(started, {"plenart", "a.wav", "sub/../sub/b c.wav", "gone.wav"});

        QCOMPARE(SeenOf(started).keys, absolute);
        QVERIFY(SeenOf(started) == SeenOf(dialog));
        QCOMPARE(started.StatusText(), QStringLiteral("3 Files loaded"));
        QVERIFY(started.ListReady);

        QStringList errors;
        started.ShowError = [&errors](const QString& text) { errors << text; };
        started.SpeedButton3Click();
        QVERIFY(errors.isEmpty());
        QCOMPARE(started.Values(1), QStringLiteral("-30 dB"));
        QVERIFY(started.Values(2).endsWith(QStringLiteral(" dB")));
        QCOMPARE(started.Values(3), QStringLiteral("OK"));
        QCOMPARE(started.StatusText(), QStringLiteral("File doesn,t exist"));
    }

    // Without files the window starts as always.
    void noFilesLeavesTheStart() {
        TForm1 fresh, started;
        OpenStartFiles(started, {"plenart"});
        QVERIFY(SeenOf(started) == SeenOf(fresh));
        QCOMPARE(started.RowCount(), 1);
        QVERIFY(!started.ListReady);
        QVERIFY(!SeenOf(started).normalize);
    }
};

QTEST_MAIN(StartFilesTest)
#include "start_files_test.moc"
