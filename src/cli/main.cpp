// plenart-cli: the program's commands for scripts and servers.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "wave/file_io.h"
#include "wave/wave_header.h"

namespace {

constexpr double kDefaultLevel = 0.1;  // the window's "Adjust to 0.0dB"
constexpr double kMinLevel = -90.0;
constexpr double kMaxLevel = 0.3;

const char kUsage[] =
    "usage: plenart-cli info [--loudness] FILE...\n"
    "       plenart-cli normalize [--level DB] [OPTION]... FILE...\n"
    "       plenart-cli normalize --loudness LUFS [--true-peak DBTP] [OPTION]... FILE...\n"
    "       plenart-cli compress [OPTION]... FILE...\n"
    "       plenart-cli --help | --version\n"
    "\n"
    "Changes the loudness of 16-bit PCM WAV files.\n"
    "  info       show each file's sample rate, resolution, channels, byte rate and size\n"
    "  normalize  move each file's peak onto DB (-90 to 0.3, default 0.1, that is 0 dB)\n"
    "  compress   ride a limiter gain over each file\n"
    "  info --loudness     also measure each file's integrated loudness and true peak\n"
    "                      (reads the whole file)\n"
    "  normalize --loudness LUFS\n"
    "                      move each file's integrated loudness onto LUFS (-70 to 0;\n"
    "                      -23 broadcast, -16 podcasts, -14 streaming)\n"
    "  --true-peak DBTP    the ceiling for the true peak after the gain (-20 to 0,\n"
    "                      default -1)\n"
    "Options of normalize and compress:\n"
    "  --dry-run          print the lines a run would print, and change nothing\n"
    "  --trash-originals  keep each original in the desktop's Trash\n"
    "  --no-sync          do not wait for the disk: faster, but a power cut may\n"
    "                     leave a file empty or damaged (for scratch files only)\n"
    "Each file is replaced whole by its result; one that cannot be replaced\n"
    "without changing what it is (other hard links, a read-only folder, owner or\n"
    "attributes that cannot be kept, a full disk) is rewritten in place, and a\n"
    "line on standard error says so.\n"
    "For every file one line: the path, a tab, and the outcome.\n"
    "Exit status: 0 all done, 1 a file was refused or failed, 2 usage error,\n"
    "128 + the signal's number when stopped by SIGINT, SIGTERM or SIGHUP.\n";

// The first stop signal; later ones change nothing.
volatile sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int UsageError(const std::string& why) {
    std::cerr << "plenart-cli: " << why << "\n" << kUsage;
    return 2;
}

// Status texts and a progress bar on standard error, when it is a terminal.
class TerminalListener : public plenart::Listener {
public:
    explicit TerminalListener(bool enabled) : enabled_(enabled) {}
    void notice(const std::string& text) override {
        clearLine();
        std::fprintf(stderr, "plenart-cli: %s\n", text.c_str());
    }
    bool stopRequested() override { return gStopSignal != 0; }
    void status(const std::string& text) override {
        if (!enabled_) return;
        clearLine();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void progress(uint64_t position, uint64_t maximum) override {
        if (!enabled_ || maximum == 0) return;
        int percent = static_cast<int>(position * 100 / maximum);
        if (position == 0 || percent == shown_) {
            if (position == 0) clearLine();
            return;
        }
        shown_ = percent;
        constexpr int kWidth = 40;
        int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    void clearLine() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
        shown_ = -1;
    }
    bool enabled_;
    bool drawn_ = false;
    int shown_ = -1;
};

bool PrintLoudness(const std::string& path);

int Info(const std::vector<std::string>& files, bool loudness = false) {
    int status = 0;
    bool first = true;
    for (const auto& path : files) {
        if (!first) std::cout << "\n";
        first = false;
        try {
            plenart::WaveInfo info = plenart::ShowWaveInfo(path);
            auto field = [](const char* label, const std::string& text) {
                std::cout << label << " " << (text.empty() ? text : text.substr(1)) << "\n";
            };
            field("File:", info.st1);
            if (!info.st2.empty()) {
                field("SampleRate:", info.st2);
                field("Resolution:", info.st3);
                field("Wave Mode:", info.st4);
                field("Bytes per second:", info.st5);
                field("Audio DataBytes:", info.st6);
            }
            if (!info.status.empty()) {
                std::cout << "Status: " << info.status << "\n";
                status = 1;
            } else if (loudness && !PrintLoudness(path)) {
                status = 1;
            }
        } catch (const std::exception& e) {
            std::cout << "File: " << path << "\nError: " << e.what() << "\n";
            status = 1;
        }
    }
    std::cout.flush();
    return status;
}

bool ParseLevel(const std::string& text, double* level) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size() || !std::isfinite(v)) return false;
    if (v < kMinLevel || v > kMaxLevel) return false;
    *level = v;
    return true;
}

bool ParseInRange(const std::string& text, double low, double high, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size() || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

// "Loudness: -21.4 LUFS" and "True peak: -0.3 dBTP"; false when it cannot be measured.
bool PrintLoudness(const std::string& path) {
    try {
        const plenart::Loudness l = plenart::MeasureLoudness(path);
        std::cout << "Loudness: " << (l.measurable ? plenart::LoudnessText(l.integrated) : "Silent") << "\n"
                  << "True peak: " << plenart::TruePeakText(l.truePeakDb()) << "\n";
        return true;
    } catch (const std::exception& e) {
        std::cout << "Error: " << e.what() << "\n";
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    const std::string command = args[0];
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "plenart-cli " << PLENART_VERSION << "\n";
        return 0;
    }

    double level = kDefaultLevel;
    plenart::ProcessOptions options;
    std::vector<std::string> files;
    bool optionsDone = false;
    bool infoLoudness = false, ceilingGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && command == "normalize" && (a == "--level" || a.rfind("--level=", 0) == 0)) {
            std::string value;
            if (a == "--level") {
                if (i + 1 >= args.size()) return UsageError("--level needs a number");
                value = args[++i];
            } else {
                value = a.substr(8);
            }
            if (!ParseLevel(value, &level))
                return UsageError("--level takes a number from -90 to 0.3, not '" + value + "'");
        } else if (!optionsDone && ((command == "normalize" && (a.rfind("--loudness", 0) == 0 ||
                                                                  a.rfind("--true-peak", 0) == 0)) ||
                                    (command == "info" && a == "--loudness"))) {
            const bool target = a.rfind("--loudness", 0) == 0;
            const std::string name = target ? "--loudness" : "--true-peak";
            if (command == "info") {
                infoLoudness = true;
                continue;
            }
            if (a != name && a.rfind(name + "=", 0) != 0) return UsageError("unknown option '" + a + "'");
            if (a == name && i + 1 >= args.size()) return UsageError(name + " needs a number");
            const std::string value = a == name ? args[++i] : a.substr(name.size() + 1);
            double v = 0;
            if (!ParseInRange(value, target ? -70.0 : -20.0, 0.0, &v))
                return UsageError(name + " takes a number from " + (target ? "-70" : "-20") + " to 0, not '" + value + "'");
            if (target) {
                options.loudnessTarget = v;
            }
            else {
                options.truePeakCeiling = v;
                ceilingGiven = true;
            }
        } else if (!optionsDone && command != "info" && a == "--dry-run") {
            options.dryRun = true;
        } else if (!optionsDone && command != "info" && a == "--no-sync") {
            options.sync = false;
        } else if (!optionsDone && command != "info" && a == "--trash-originals") {
            options.trashOriginals = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }

    if (command != "info" && command != "normalize" && command != "compress")
        return UsageError("unknown command '" + command + "'");
    if (files.empty()) return UsageError("no file given");
    if (ceilingGiven && !options.loudnessTarget) return UsageError("--true-peak goes with --loudness");
    if (command == "info") return Info(files, infoLoudness);

    auto which = command == "normalize" ? plenart::Command::Normalize : plenart::Command::Compress;
    CatchStopSignals();
    TerminalListener listener(isatty(STDERR_FILENO) == 1);
    plenart::Batch batch;
    options.batch = &batch;
    int status = 0;
    for (const auto& path : files) {
        if (gStopSignal != 0) break;
        plenart::FileOutcome outcome = plenart::ProcessFile(path, which, level, listener, options);
        std::cout << path << "\t" << outcome.row << std::endl;
        if (!outcome.ok()) status = 1;
    }
    if (gStopSignal != 0) return 128 + gStopSignal;
    return status;
}
