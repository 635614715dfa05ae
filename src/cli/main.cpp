// plenart-cli: the program's commands for scripts and servers.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli_output.h"
#include "level/loudness.h"
#include "commands/file_commands.h"
#include "wave/file_io.h"
#include "wave/wave_header.h"

namespace {

constexpr double kDefaultLevel = 0.1;  // the window's "Adjust to 0.0dB"
constexpr double kMinLevel = -90.0;
constexpr double kMaxLevel = 0.3;
constexpr unsigned kMaxJobs = 1024;

const char kUsage[] =
    "usage: plenart-cli info [--json] [--loudness] FILE...\n"
    "       plenart-cli normalize [--level DB] [OPTION]... FILE...\n"
    "       plenart-cli normalize --loudness LUFS [--true-peak DBTP] [OPTION]... FILE...\n"
    "       plenart-cli compress [OPTION]... FILE...\n"
    "       plenart-cli --help | --version\n"
    "\n"
    "Changes the loudness of PCM and float WAV files.\n"
    "  info       show each file's sample rate, resolution, channels, byte rate and size\n"
    "  normalize  move each file's peak onto DB (-90 to 0.3, default 0.1, that is 0 dB)\n"
    "  compress   ride a limiter gain over each file\n"
    "Options:\n"
    "  --json             one JSON object per line and file, instead of text\n"
    "  info --loudness    also measure each file's integrated loudness and true peak\n"
    "                     (reads the whole file)\n"
    "  normalize --loudness LUFS\n"
    "                     move each file's integrated loudness onto LUFS (-70 to 0;\n"
    "                     -23 broadcast, -16 podcasts, -14 streaming)\n"
    "  --true-peak DBTP   the ceiling for the true peak after the gain (-20 to 0,\n"
    "                     default -1)\n"
    "Options of normalize and compress:\n"
    "  --jobs N           process N files at once (default: one per processor);\n"
    "                     the rows still come in the order of the files\n"
    "  --dry-run          print the lines a run would print, and change nothing\n"
    "  --trash-originals  keep each original in the desktop's Trash\n"
    "  --no-sync          do not wait for the disk: faster, but a power cut may\n"
    "                     leave a file empty or damaged (for scratch files only)\n"
    "Each file is replaced whole by its result; one that cannot be replaced\n"
    "without changing what it is (other hard links, a read-only folder, owner or\n"
    "attributes that cannot be kept, a full disk) is rewritten in place, and a\n"
    "line on standard error says so.\n"
    "For every file one line on standard output: the path, a tab, and the\n"
    "outcome; a tab, newline or backslash in the path is written as \\t, \\n or\n"
    "\\\\. Every other message goes to standard error.\n"
    "Exit status: 0 all done, 1 a file was refused or failed, 2 usage error,\n"
    "128 + the signal's number when stopped by SIGINT, SIGTERM or SIGHUP.\n";

// The first stop signal; later ones change nothing. Read by the worker
// threads too, so an atomic (lock-free, hence safe in a handler) rather than
// a plain sig_atomic_t.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    int none = 0;
    gStopSignal.compare_exchange_strong(none, signal);
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
    }
    return "a signal";
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "plenart-cli: %s\nTry 'plenart-cli --help'\n", why.c_str());
    return 2;
}

// ---- Why a file could not be opened ----------------------------------------

struct Cause {
    std::string text;
    bool plain = false;  // nothing more than the row already says
};

// What stands in the way of the path, found again after the core gave up on
// it; empty when nothing explains it any more.
Cause CauseOf(const std::string& path, bool forWriting) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        switch (error) {
            case ENOENT:
                if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    return {"it is a symbolic link to nothing"};
                return {"no such file", true};
            case ELOOP: return {"a loop of symbolic links"};
            case ENAMETOOLONG: return {"the name is too long"};
            case EACCES: return {"a folder on the way may not be entered"};
            case ENOTDIR: return {"a part of the path is not a folder"};
        }
        return {std::strerror(error)};
    }
    if (S_ISDIR(st.st_mode)) return {"it is a folder"};
    if (!S_ISREG(st.st_mode)) return {"it is not a regular file"};
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return {errno == EACCES ? "no permission to read it" : std::strerror(errno)};
    if (forWriting && (st.st_mode & 0222) == 0) return {"the file is read-only"};
    if (forWriting && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        switch (errno) {
            case EROFS: return {"the file system is read-only"};
            case EPERM: return {"the file is immutable or append-only"};
            case EACCES: return {"no permission to write it"};
            case ETXTBSY: return {"it is a program that is running"};
        }
        return {std::strerror(errno)};
    }
    return {};
}

// ---- What is printed -------------------------------------------------------

// Standard error on a terminal: one line that the next line replaces (the
// status text and progress), and lines that stay. Shared by the jobs.
class Display {
public:
    explicit Display(bool terminal) : terminal_(terminal) {}

    void message(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex_);
        clear();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    void transient(std::string line) {
        if (!terminal_) return;
        // Longer than the terminal, it would wrap, and only its last part be
        // replaced.
        winsize size {};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
            line.resize(size.ws_col - 1u);
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
            if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0x80) != 0) line.pop_back();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        clear();
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = !line.empty();
    }
    // A row, or a JSON line, on standard output.
    void row(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

private:
    void clear() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    bool terminal_;
    bool drawn_ = false;
    std::mutex mutex_;
};

// One file's listener: notices as lines on standard error, and, when only
// one file is in process, its status text and a progress bar.
class FileListener : public plenart::Listener {
public:
    FileListener(Display& display, bool detailed) : display_(display), detailed_(detailed) {}
    void notice(const std::string& text) override { display_.message("plenart-cli: " + text); }
    bool stopRequested() override { return gStopSignal != 0; }
    void status(const std::string& text) override {
        if (!detailed_) return;
        status_ = plenart::EscapeForRow(text);
        display_.transient(status_);
    }
    void progress(uint64_t position, uint64_t maximum) override {
        if (!detailed_ || maximum == 0 || position == 0) return;
        int percent = static_cast<int>(position * 100 / maximum);
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        int filled = percent * kWidth / 100;
        char tail[16];
        std::snprintf(tail, sizeof tail, "] %3d%% ", percent);
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
        // on "[" + a temporary string.
        std::string bar(1, '[');
        bar.append(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kWidth - filled), ' ');
        bar += tail;
        bar += status_;
        display_.transient(bar);
    }

private:
    Display& display_;
    bool detailed_;
    std::string status_;
    int shown_ = -1;
};

// One file's row as text or JSON on standard output, and its cause, if any,
// on standard error.
void Report(Display& display, const plenart::FileRecord& record, bool json, bool sayCause) {
    if (sayCause && record.message)
        display.message("plenart-cli: " + plenart::EscapeForRow(record.path) + ": " + *record.message);
    display.row(json ? plenart::JsonLine(record) : plenart::EscapeForRow(record.path) + "\t" + record.row + "\n");
}

// ---- The command line ------------------------------------------------------

struct Settings {
    std::string command;
    double level = kDefaultLevel;
    plenart::ProcessOptions options;
    bool json = false;
    bool infoLoudness = false;
    bool ceilingGiven = false;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> files;
};

bool ParseLevel(const std::string& text, double* level) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size() || !std::isfinite(v)) return false;
    if (v < kMinLevel || v > kMaxLevel) return false;
    *level = v;
    return true;
}

bool ParseJobs(const std::string& text, unsigned* jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::stoul(text);
    if (v < 1 || v > kMaxJobs) return false;
    *jobs = static_cast<unsigned>(v);
    return true;
}

bool ParseInRange(const std::string& text, double low, double high, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size() || !std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
}

using Apply = std::function<std::string(Settings&, const std::string& value)>;  // "": accepted

struct OptionRule {
    const char* name;
    const char* valueName;  // nullptr: takes no value
    bool forInfo;
    bool forProcessing;  // normalize and compress
    bool normalizeOnly;
    Apply apply;
};

const std::vector<OptionRule>& Options() {
    static const std::vector<OptionRule> options = {
        {"--json", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.json = true;
             return std::string();
         }},
        {"--level", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             return ParseLevel(v, &s.level) ? std::string()
                                            : "--level takes a number from -90 to 0.3, not '" + v + "'";
         }},
        {"--loudness", nullptr, true, false, false,
         [](Settings& s, const std::string&) {
             s.infoLoudness = true;
             return std::string();
         }},
        {"--loudness", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             double lufs = 0;
             if (!ParseInRange(v, -70.0, 0.0, &lufs))
                 return "--loudness takes a number from -70 to 0, not '" + v + "'";
             s.options.loudnessTarget = lufs;
             return std::string();
         }},
        {"--true-peak", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             if (!ParseInRange(v, -20.0, 0.0, &s.options.truePeakCeiling))
                 return "--true-peak takes a number from -20 to 0, not '" + v + "'";
             s.ceilingGiven = true;
             return std::string();
         }},
        {"--jobs", "a number", false, true, false,
         [](Settings& s, const std::string& v) {
             return ParseJobs(v, &s.jobs) ? std::string()
                                          : "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                                                ", not '" + v + "'";
         }},
        {"--dry-run", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.options.dryRun = true;
             return std::string();
         }},
        {"--no-sync", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.options.sync = false;
             return std::string();
         }},
        {"--trash-originals", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.options.trashOriginals = true;
             return std::string();
         }},
    };
    return options;
}

// The usage error, or "" when the arguments make a run.
std::string ParseArguments(const std::vector<std::string>& args, Settings& s) {
    s.command = args[0];
    if (s.command != "info" && s.command != "normalize" && s.command != "compress")
        return "unknown command '" + s.command + "'";
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsDone || a.size() < 2 || a[0] != '-') {
            s.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        const OptionRule* rule = nullptr;
        std::string value;
        bool inline_ = false;
        auto appliesHere = [&](const OptionRule& o) {
            return s.command == "info"        ? o.forInfo
                   : s.command == "normalize" ? o.forProcessing
                                              : o.forProcessing && !o.normalizeOnly;
        };
        for (const OptionRule& o : Options()) {
            const std::string name = o.name;
            if (!appliesHere(o)) continue;
            if (a == name || (o.valueName && a.rfind(name + "=", 0) == 0)) {
                rule = &o;
                inline_ = a != name;
                if (inline_) value = a.substr(name.size() + 1);
                break;
            }
        }
        if (!rule) return "unknown option '" + a + "'";
        if (rule->valueName && !inline_) {
            if (i + 1 >= args.size()) return std::string(rule->name) + " needs " + rule->valueName;
            value = args[++i];
        }
        if (std::string why = rule->apply(s, value); !why.empty()) return why;
    }
    if (s.ceilingGiven && !s.options.loudnessTarget) return "--true-peak goes with --loudness";
    if (s.files.empty()) return "no file given";
    return {};
}

// ---- info --------------------------------------------------------------------

int Info(const Settings& s) {
    Display display(false);
    int status = 0;
    bool first = true;
    for (const auto& path : s.files) {
        plenart::FileRecord record;
        record.path = path;
        std::string text = "File: " + plenart::EscapeForRow(path) + "\n";
        auto fail = [&](plenart::JsonOutcome outcome, const std::string& row, std::optional<std::string> message) {
            record.outcome = outcome;
            record.row = row;
            record.message = std::move(message);
            text += "Error: " + plenart::EscapeForRow(plenart::FileNamePart(path)) + ": " + row + "\n";
            status = 1;
        };
        const Cause cause = CauseOf(path, false);
        struct stat st {};
        std::unique_ptr<plenart::WaveFile> file;
        if (::stat(path.c_str(), &st) != 0) {
            fail(plenart::JsonOutcome::Missing, "File doesn,t exist", cause.text);
        } else {
            try {
                file = std::make_unique<plenart::WaveFile>(path, plenart::Access::ReadOnly);
            } catch (const plenart::FileError&) {
                fail(plenart::JsonOutcome::Unopenable, "Unable to open file", cause.text);
            }
        }
        if (file) {
            try {
                const plenart::WaveHeader header = plenart::ReadWaveHeader(*file);
                file->close();
                const plenart::WaveInfo info = plenart::MakeWaveInfo(path, header);
                const plenart::WaveClass wave = plenart::ClassifyWave(header);
                auto field = [&](const char* label, const std::string& value) {
                    text += std::string(label) + " " + (value.empty() ? value : value.substr(1)) + "\n";
                };
                if (!info.sampleRate.empty()) {
                    field("SampleRate:", info.sampleRate);
                    field("Resolution:", info.resolution);
                    field("Wave Mode:", info.mode);
                    field("Bytes per second:", info.byteRate);
                    field("Audio DataBytes:", info.dataBytes);
                    if (!info.format.empty()) text += "Format: " + info.format + "\n";
                    if (info.validBits != 0) text += "Valid bits: " + std::to_string(info.validBits) + "\n";
                    record.sampleRate = static_cast<uint32_t>(header.SampleRate);
                    record.bits = wave.bits;
                    record.channels = wave.channels;
                    record.dataBytes = wave.dataBytes;
                }
                record.outcome = plenart::JsonOutcome::Done;
                if (!info.status.empty()) {
                    text += "Status: " + plenart::EscapeForRow(info.status) + "\n";
                    record.outcome = plenart::JsonOutcome::Refused;
                    record.row = info.status;
                    status = 1;
                } else if (s.infoLoudness) {
                    // Measuring reads the whole file, so only when asked.
                    const plenart::Loudness l = plenart::MeasureLoudness(path);
                    text += "Loudness: " + (l.measurable ? plenart::LoudnessText(l.integrated) : std::string("Silent")) +
                            "\nTrue peak: " + plenart::TruePeakText(l.truePeakDb()) + "\n";
                    if (l.measurable) record.loudnessLufs = l.integrated;
                    record.truePeakDbtp = l.truePeakDb();
                }
            } catch (const std::exception& e) {
                record.outcome = plenart::JsonOutcome::Failed;
                record.row = std::string("Error: ") + e.what();
                record.message = e.what();
                text += record.row + "\n";
                status = 1;
            }
        }
        if (record.message && record.message->empty()) record.message.reset();
        const bool opening = record.outcome == plenart::JsonOutcome::Missing ||
                             record.outcome == plenart::JsonOutcome::Unopenable;
        if (opening && record.message && !cause.plain)
            display.message("plenart-cli: " + plenart::EscapeForRow(path) + ": " + *record.message);
        if (s.json) {
            display.row(plenart::JsonLine(record));
        } else {
            display.row((first ? "" : "\n") + text);
        }
        first = false;
    }
    return status;
}

// ---- normalize and compress ------------------------------------------------

plenart::JsonOutcome OutcomeOf(plenart::FileOutcome::Kind kind) {
    using Kind = plenart::FileOutcome::Kind;
    using Out = plenart::JsonOutcome;
    switch (kind) {
        case Kind::Done: return Out::Done;
        case Kind::Silent: return Out::Silent;
        case Kind::NoAudio: return Out::NoAudio;
        case Kind::Refused: return Out::Refused;
        case Kind::Missing: return Out::Missing;
        case Kind::Unopenable: return Out::Unopenable;
        case Kind::Failed: return Out::Failed;
        case Kind::Interrupted: return Out::Interrupted;
        case Kind::SameFile: return Out::Duplicate;
    }
    return Out::Failed;
}

struct FileResult {
    plenart::FileRecord record;
    bool ok = false;
    bool sayCause = false;
};

FileResult Process(const Settings& s, const std::string& path, plenart::Listener& listener,
                   const plenart::ProcessOptions& options) {
    const auto command = s.command == "normalize" ? plenart::Command::Normalize : plenart::Command::Compress;
    const plenart::FileOutcome outcome = plenart::ProcessFile(path, command, s.level, listener, options);
    FileResult result;
    result.ok = outcome.ok();
    plenart::FileRecord& r = result.record;
    r.path = path;
    r.outcome = OutcomeOf(outcome.kind);
    r.row = outcome.row;
    if (outcome.kind == plenart::FileOutcome::Kind::Done) {
        if (outcome.loudnessLufs)
            r.loudnessLufs = outcome.loudnessLufs;
        else if (command == plenart::Command::Normalize)
            r.peakDb = outcome.value;
        else
            r.gainDb = outcome.value;
    }
    if (outcome.truePeakDbtp) r.truePeakDbtp = outcome.truePeakDbtp;
    if (outcome.gainDb) {
        r.appliedGainDb = outcome.gainDb;
        r.peakLimited = outcome.peakLimited;
    }
    if (!outcome.message.empty()) r.message = outcome.message;
    if (outcome.kind == plenart::FileOutcome::Kind::Missing ||
        outcome.kind == plenart::FileOutcome::Kind::Unopenable) {
        Cause cause = CauseOf(path, true);
        if (!cause.text.empty()) r.message = cause.text;
        result.sayCause = !cause.text.empty() && !cause.plain;
    }
    return result;
}

// The files of the run, each started once every earlier name of the same
// file is done, so that the later one is the row that says so whatever the
// timing. Rows are handed over in the order of the files by whichever worker
// finishes the next one, so that no thread waits on another to print.
class Schedule {
public:
    using Print = std::function<void(const FileResult&)>;
    using Progress = std::function<void(size_t done)>;

    Schedule(const std::vector<std::string>& files, Print print, Progress progress)
        : after_(files.size(), kNone),
          state_(files.size()),
          print_(std::move(print)),
          progress_(std::move(progress)) {
        std::vector<std::pair<dev_t, ino_t>> ids(files.size());
        std::vector<bool> known(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            struct stat st {};
            known[i] = ::stat(files[i].c_str(), &st) == 0;
            ids[i] = {st.st_dev, st.st_ino};
            for (size_t j = i; j-- > 0;) {
                if (known[j] && known[i] && ids[j] == ids[i]) {
                    after_[i] = j;
                    break;
                }
            }
        }
        results_.resize(files.size());
    }

    // The next file to process, or none when every file is taken or a stop
    // was asked for.
    std::optional<size_t> take() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (gStopSignal != 0) return std::nullopt;
            while (first_ < state_.size() && state_[first_] != State::Waiting) ++first_;
            bool waiting = false;
            for (size_t i = first_; i < state_.size(); ++i) {
                if (state_[i] != State::Waiting) continue;
                if (after_[i] == kNone || state_[after_[i]] == State::Done) {
                    state_[i] = State::Started;
                    return i;
                }
                waiting = true;
            }
            if (!waiting) return std::nullopt;
            changed_.wait_for(hold, std::chrono::milliseconds(100));
        }
    }
    // Records a file's row, and hands over every row now next in order.
    void finish(size_t i, FileResult result) {
        std::unique_lock<std::mutex> hold(mutex_);
        results_[i] = std::move(result);
        state_[i] = State::Done;
        ++done_;
        changed_.notify_all();
        // The worker printing already will reach this row: it looks again,
        // under the lock, before it stops printing.
        if (printing_) return;
        printing_ = true;
        for (;;) {
            if (next_ < state_.size() && state_[next_] == State::Done) {
                FileResult r = std::move(*results_[next_]);
                ++next_;
                hold.unlock();
                print_(r);
                hold.lock();
            } else if (done_ != shownDone_) {
                shownDone_ = done_;
                hold.unlock();
                progress_(shownDone_);
                hold.lock();
            } else {
                break;
            }
        }
        printing_ = false;
    }

    // Once every worker has returned: the rows still held, leaving out the
    // files never started after a stop.
    void finishRun() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (; next_ < state_.size(); ++next_)
            if (state_[next_] == State::Done) print_(*results_[next_]);
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    enum class State { Waiting, Started, Done };
    std::vector<size_t> after_;  // the earlier argument naming the same file
    std::vector<State> state_;
    std::vector<std::optional<FileResult>> results_;
    size_t done_ = 0;
    size_t first_ = 0;  // no file before it is waiting
    size_t next_ = 0;   // the next row to hand over
    size_t shownDone_ = 0;
    bool printing_ = false;
    Print print_;
    Progress progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

int ProcessFiles(const Settings& s) {
    CatchStopSignals();
    unsigned jobs = s.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, s.files.size()));
    Display display(isatty(STDERR_FILENO) == 1);
    plenart::Batch batch;
    plenart::ProcessOptions options = s.options;
    options.batch = &batch;
    int status = 0;
    const std::string total = std::to_string(s.files.size());
    Schedule schedule(
        s.files,
        [&](const FileResult& r) {
            Report(display, r.record, s.json, r.sayCause);
            if (!r.ok) status = 1;
        },
        [&](size_t done) {
            if (jobs > 1) display.transient(std::to_string(done) + "/" + total + " files done");
        });

    // This thread is one of the workers.
    const auto work = [&] {
        while (std::optional<size_t> i = schedule.take()) {
            FileListener listener(display, jobs == 1);
            schedule.finish(*i, Process(s, s.files[*i], listener, options));
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    schedule.finishRun();
    display.transient("");
    if (gStopSignal != 0) {
        display.message(std::string("plenart-cli: stopped by ") + SignalName(gStopSignal));
        return 128 + gStopSignal;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("plenart-cli %s\n", PLENART_VERSION);
        return 0;
    }
    Settings settings;
    if (std::string why = ParseArguments(args, settings); !why.empty()) return UsageError(why);
    if (settings.command == "info") return Info(settings);
    return ProcessFiles(settings);
}
