// Times the window's Normalize and Compress of one large 16-bit stereo file
// against `plenart-cli normalize` and `compress` on the same file, in the
// page cache, alternately, and prints the best time of each and their ratio
// (target: at most 1.15); then Normalize of 3,000 small files, where the
// cost is per file (target: at most 1.3).
// Both keep the original in a Trash of the benchmark's own, as the window
// always does, and empty it after every run.
//   plenart-bench-window [MEGABYTES] [ROUNDS]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QTableView>

#include "file_list_model.h"
#include "main_window.h"

namespace {

void Put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}
void Put16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
}

void MakeWave(const std::string& path, uint32_t dataBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 2);
    Put32(out, 44100);
    Put32(out, 44100 * 4);
    Put16(out, 4);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, dataBytes);
    std::vector<int16_t> block(std::min<uint32_t>(1u << 20, (dataBytes + 1) / 2));
    uint32_t seed = 12345;
    for (uint32_t done = 0; done < dataBytes;) {
        for (auto& s : block) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 12000);
        }
        const uint32_t n = std::min<uint32_t>(dataBytes - done, static_cast<uint32_t>(block.size() * 2));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        done += n;
    }
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

enum class Command { Normalize, Compress };

double RunCli(const std::vector<std::string>& paths, Command command) {
    std::vector<const char*> argv{PLENART_CLI};
    if (command == Command::Normalize)
        argv.insert(argv.end(), {"normalize", "--trash-originals", "--level", "-1"});
    else
        argv.insert(argv.end(), {"compress", "--trash-originals"});
    for (const std::string& p : paths) argv.push_back(p.c_str());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(PLENART_CLI, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "plenart-cli failed\n");
        std::exit(1);
    }
    return t;
}

double RunCli(const std::string& path, Command command) { return RunCli(std::vector<std::string>{path}, command); }

double RunWindow(MainWindow& window, const QStringList& paths, Command command) {
    window.clearList();
    {
        // The headers are read as the files are loaded, before a run.
        QEventLoop loop;
        QObject::connect(&window, &MainWindow::filesChecked, &loop, &QEventLoop::quit);
        window.openFiles(paths);
        loop.exec();
    }
    // The run goes on on the window's work thread; its end comes back as a
    // signal through the event loop, as every report of it does.
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::runFinished, &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    if (command == Command::Normalize)
        window.normalizeAll();
    else
        window.compressAll();
    loop.exec();
    const double t = Seconds(start);
    const auto* files = qobject_cast<const FileListModel*>(window.findChild<QTableView*>("fileTable")->model());
    for (int r = 0; r < files->count(); ++r) {
        if (!files->status(r).endsWith(QLatin1String(" dB"))) {
            std::fprintf(stderr, "window run failed: %s\n", qPrintable(files->status(r)));
            std::exit(1);
        }
    }
    return t;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const uint32_t megabytes = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    const std::string path =
        (std::filesystem::temp_directory_path() / ("plenart-window-bench-" + std::to_string(getpid()) + ".wav"))
            .string();
    MakeWave(path, megabytes * 1000000u);

    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("plenart-window-bench-" + std::to_string(getpid()) + "-data");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    const auto emptyTrash = [&] { std::filesystem::remove_all(data); };

    MainWindow main;
    main.show();
    // The window normalises to -2 and plenart-cli to -1, so that each run
    // moves the peak the other left: a file at its target already is not
    // rewritten, and would measure nothing.
    main.findChild<QWidget*>(QStringLiteral("levelKnob"))->setProperty("value", -2);
    RunCli(path, Command::Normalize);  // warm the page cache
    emptyTrash();
    for (const Command command : {Command::Normalize, Command::Compress}) {
        double cli = 1e9, window = 1e9;
        for (int i = 0; i < rounds; ++i) {
            cli = std::min(cli, RunCli(path, command));
            emptyTrash();
            window = std::min(window, RunWindow(main, {QString::fromStdString(path)}, command));
            emptyTrash();
        }
        const char* name = command == Command::Normalize ? "normalize" : "compress";
        std::printf("%s of a %u MB file, best of %d:\n", name, megabytes, rounds);
        std::printf("  plenart-cli %-10s %8.3f s\n", name, cli);
        std::printf("  window                 %8.3f s\n", window);
        std::printf("  ratio window / cli     %8.3f  (target <= 1.15)\n", window / cli);
    }
    std::filesystem::remove(path);

    // Many small files: 3,000 of 0.1 s, where each file's own steps (open,
    // lock, keep, replace, record) cost more than its samples.
    constexpr int kSmall = 3000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("plenart-window-bench-" + std::to_string(getpid()) + "-small");
    std::filesystem::create_directories(folder);
    std::vector<std::string> small;
    QStringList smallPaths;
    for (int i = 0; i < kSmall; ++i) {
        small.push_back((folder / ("f" + std::to_string(i) + ".wav")).string());
        MakeWave(small.back(), 17640);
        smallPaths << QString::fromStdString(small.back());
    }
    double cli = 1e9, window = 1e9;
    for (int i = 0; i < rounds; ++i) {
        cli = std::min(cli, RunCli(small, Command::Normalize));
        emptyTrash();
        window = std::min(window, RunWindow(main, smallPaths, Command::Normalize));
        emptyTrash();
    }
    std::printf("normalize of %d files of 17,640 bytes, best of %d:\n", kSmall, rounds);
    std::printf("  plenart-cli normalize  %8.3f s\n", cli);
    std::printf("  window                 %8.3f s\n", window);
    std::printf("  ratio window / cli     %8.3f  (target <= 1.3)\n", window / cli);
    std::filesystem::remove_all(folder);
    return 0;
}
