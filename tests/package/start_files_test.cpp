// The window started with files and folders, as the desktop starts it from
// "Open with" or a drop on the program's icon, and its usual options.
#include <QAbstractButton>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>

#include "file_list_model.h"
#include "main_window.h"
#include "start_arguments.h"
#include "support/wav_fixture.h"

namespace {

// Turns the path's narrow string into a QString as UTF-8, so the non-ASCII names compare the way
// the parser returns them.
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// What a user sees of the list and the commands.
struct Seen {
    // keys holds each row's file path in table order and values holds that row's status text, so
    // the same files in another order compare unequal.
    QStringList keys, values;
    QString title, status;
    // Whether each of the three command buttons can be pressed.
    bool normalize, compress, clear;
    // The defaulted equality compares every field, so two windows match only when their list,
    // column title, message and buttons all agree.
    bool operator==(const Seen&) const = default;
};

// The table and every widget below are found by object name, so renaming one in the window breaks
// these checks.
const FileListModel* Files(const MainWindow& window) {
    return qobject_cast<const FileListModel*>(window.findChild<QTableView*>("fileTable")->model());
}

Seen SeenOf(const MainWindow& window) {
    Seen s{};
    const FileListModel* files = Files(window);
    for (int row = 0; row < files->count(); ++row) {
        s.keys << files->path(row);
        s.values << files->status(row);
    }
    s.title = files->statusTitle();
    s.status = window.findChild<QLabel*>("messagePanel")->text();
    auto enabled = [&window](const char* name) {
        return window.findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled();
    };
    s.normalize = enabled("normalizeButton");
    s.compress = enabled("compressButton");
    s.clear = enabled("clearButton");
    return s;
}

// Answers the open dialog with a fixed list of paths and keeps error texts instead of showing
// them, so a test can check that none came up.
class Choice : public UserDialogs {
public:
    explicit Choice(QStringList paths) : paths_(std::move(paths)) {}
    // The same list comes back on every call, and an empty list is still a value, not an empty
    // optional.
    std::optional<QStringList> chooseWaveFiles(QWidget*) override { return paths_; }
    void showError(QWidget*, const QString& text) override { errors << text; }
    QStringList errors;

private:
    QStringList paths_;
};

// QCommandLineParser takes the first argument as the program name, so one is put in front of the
// arguments under test.
StartRequest Parse(const QStringList& arguments) {
    QCommandLineParser parser;
    return ParseStartArguments(parser, QStringList{"plenart"} + arguments);
}

}  // namespace

class StartFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fixture::TempDir> dir;
    // The working folder from before the test, put back in cleanup.
    QString oldCurrent;

private slots:
    // Runs before each test function: a fresh temporary folder with a "sub" folder becomes the
    // working folder, so relative arguments resolve inside it.
    void init() {
        dir = std::make_unique<fixture::TempDir>();
        std::filesystem::create_directory(dir->path() / "sub");
        // Replaced originals go to this Trash, and runs are recorded here, not
        // in the user's.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir->path() / "data").string()));
        // Also under the temporary folder, and gone with it when the test ends.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir->path() / "state").string()));
        oldCurrent = QDir::currentPath();
        // If the folder cannot become the working folder, the test fails here rather than
        // resolving names against the wrong place.
        QVERIFY(QDir::setCurrent(Q(dir->path())));
    }
    void cleanup() {
        // The old folder is made current before the temporary one is deleted, so the process never
        // sits in a removed folder.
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
        // After "--" what looks like an option is a file name like any other.
        QTest::newRow("option-like names after --") << QStringList{"--", "--help", "-n.wav", "--"}
                                                    << QStringList{"@/--help", "@/-n.wav", "@/--"};
        // Empty arguments are dropped rather than read as the current folder.
        QTest::newRow("empty arguments") << QStringList{"", "a.wav", ""} << QStringList{"@/a.wav"};
        // Each argument gives one entry, so a file named twice is listed twice.
        QTest::newRow("order and repeats kept") << QStringList{"b.wav", "a.wav", "b.wav"}
                                                << QStringList{"@/b.wav", "@/a.wav", "@/b.wav"};
        // A folder stands for its .wav files, sorted, as in a drop.
        QTest::newRow("folder") << QStringList{"x.wav", "album", "gone.wav"}
                                << QStringList{"@/x.wav", "@/album/a.WAV", "@/album/b.wav", "@/gone.wav"};
    }
    // The album is made for every row but only the "folder" row names it. There a.WAV comes before
    // b.wav, the upper-case extension is kept, notes.txt is left out, and gone.wav stays even
    // though it does not exist.
    void startFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        const std::filesystem::path album = dir->path() / "album";
        std::filesystem::create_directory(album);
        // notes.txt holds WAV bytes too, so it is left out of the folder's list because of its
        // name, not its contents.
        for (const char* name : {"b.wav", "a.WAV", "notes.txt"}) fixture::WriteFile(album / name, fixture::Wav({1}));
        // Every "@" in the expected paths becomes the temporary folder's path.
        expected.replaceInStrings(QStringLiteral("@"), Q(dir->path()));
        const StartRequest request = Parse(arguments);
        // Even the row with no arguments is an Open request, with an empty list.
        QCOMPARE(request.action, StartRequest::Action::Open);
        QCOMPARE(request.files, expected);
    }

    // --help and --version as in any Qt program, wherever they stand;
    // anything else that looks like an option is a usage error.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("help among files") << QStringList{"sub", "--help", "x.wav"}
                                          << int(StartRequest::Action::Help) << QString();
        QTest::newRow("short help") << QStringList{"-h"} << int(StartRequest::Action::Help) << QString();
        QTest::newRow("version") << QStringList{"a.wav", "--version"} << int(StartRequest::Action::Version)
                                 << QString();
        // The error names the option without its dashes.
        QTest::newRow("unknown long option") << QStringList{"sub", "--level", "a.wav"}
                                             << int(StartRequest::Action::UsageError)
                                             << QString("Unknown option 'level'.");
        QTest::newRow("unknown short option") << QStringList{"-x"} << int(StartRequest::Action::UsageError)
                                              << QString("Unknown option 'x'.");
    }
    // Help, version and usage errors all come with an empty file list, even when files were named
    // beside them.
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, error);
        const StartRequest request = Parse(arguments);
        QCOMPARE(int(request.action), action);
        QCOMPARE(request.error, error);
        QVERIFY(request.files.isEmpty());
    }

    // The same list, status and commands as a choice of those files in the
    // open dialog; a file that is gone stops the run there, like any other.
    void loadsAsTheOpenDialog() {
        fixture::WriteFile(dir->path() / "a.wav", fixture::Wav({100, -1000, 50}));
        fixture::WriteFile(dir->path() / "sub" / "b c.wav", fixture::Wav({7, -8}));
        // gone.wav is never written, so both windows meet a missing file at the end of the list.
        const QStringList absolute{Q(dir->path() / "a.wav"), Q(dir->path() / "sub" / "b c.wav"),
                                   Q(dir->path() / "gone.wav")};

        MainWindow dialog(std::make_unique<Choice>(absolute));
        dialog.chooseFiles();

        // The pointer is kept before the window takes ownership, so the errors can be read after
        // the run.
        auto answers = std::make_unique<Choice>(QStringList{});
        Choice* errors = answers.get();
        MainWindow started(std::move(answers));
        // Relative and dotted arguments have to resolve to the same absolute paths the dialog
        // returned.
        started.openFiles(Parse({"a.wav", "sub/../sub/b c.wav", "gone.wav"}).files);

        QCOMPARE(SeenOf(started).keys, absolute);
        QVERIFY(SeenOf(started) == SeenOf(dialog));
        QCOMPARE(SeenOf(started).status, QStringLiteral("3 Files loaded"));

        // The spy is set up before the run starts, and the wait gives the run up to ten seconds to
        // report it has finished.
        QSignalSpy finished(&started, &MainWindow::runFinished);
        started.normalizeAll();
        QVERIFY(finished.wait(10000));
        // The missing file shows up in its row and in the message panel, not as an error dialog.
        QVERIFY(errors->errors.isEmpty());
        const Seen after = SeenOf(started);
        QCOMPARE(after.values.at(0), QStringLiteral("-30 dB"));
        // Only the ending of the second file's value is checked, not its number.
        QVERIFY(after.values.at(1).endsWith(QStringLiteral(" dB")));
        QCOMPARE(after.values.at(2), QStringLiteral("File doesn,t exist"));
        QCOMPARE(after.status, QStringLiteral("gone.wav: File doesn,t exist. Run stopped, 1 file not processed; "
                                                     "originals are in the Trash"));
    }

    // Without files the window starts as always.
    void noFilesLeavesTheStart() {
        // fresh is never given files; started gets them only if parsing produced some.
        MainWindow fresh, started;
        const StartRequest request = Parse({});
        if (!request.files.isEmpty()) started.openFiles(request.files);
        QVERIFY(SeenOf(started) == SeenOf(fresh));
        QCOMPARE(Files(started)->count(), 0);
        QVERIFY(!SeenOf(started).normalize);
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because this Q_OBJECT class is declared
// in a .cpp file.
QTEST_MAIN(StartFilesTest)
#include "start_files_test.moc"
