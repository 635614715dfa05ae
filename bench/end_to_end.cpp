// plenart-bench: the whole program on large files and on a batch of small
// ones, each row run side by side with a reference in the page cache.
//
// A row is data: the input it works on, a reference command and a measured
// command. The reference is usually plenart-io-floor, which does the same file
// operations as the program's default path in 1 MiB blocks and computes
// nothing; sometimes it is the program itself with other options. The two are
// run in pairs, their order alternating, each run on a fresh copy of the
// input that is in the page cache and already written back to disk (restoring
// it is not timed). A row shows the median of each command's seconds and the
// median of the per-pair ratios, the program's peak memory (the child's
// ru_maxrss from wait4), and its target where it has one.
//
// Before a row is timed, each of its commands runs once on a small input of
// the same kind. A program that answers with a usage error (status 2), or
// refuses the file and leaves it as it was, does not support that row yet:
// the row reads "n/a (not supported by this build)" and the run goes on.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "samples are written in the machine's byte order");

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint64_t kBatchFileBytes = 200000;  // samples per file of the batch
constexpr uint64_t kBatchFilesPerMegabyte = 10;
constexpr uint64_t kBatchProbeFiles = 3;
// Undo moves files back without reading them: many small ones.
// Short files against long ones of the same total length: 200 of 1.5 s and
// 25 of 12 s, 300 s each (the probe: 3 and 1).
constexpr uint64_t kShortFiles = 200, kShortFrames = 66150;
constexpr uint64_t kLongFiles = 25, kLongFrames = 529200;
static_assert(kShortFiles * kShortFrames == kLongFiles * kLongFrames);
constexpr uint64_t kUndoFiles = 2000;
constexpr uint64_t kUndoFileBytes = 16000;
// A folder of many small files, given as a folder to -r or file by file.
constexpr uint64_t kManyFiles = 10000;
constexpr uint64_t kManyFileBytes = 4000;
constexpr double kMemoryLimitMiB = 64;

struct Options {
    uint64_t megabytes = 200;
    int pairs = 5;
    std::string filter;
    std::string directory;
    std::string cli = PLENART_CLI;
    std::string floor = PLENART_IO_FLOOR;
    std::string baselineCli;
    std::string tsv;
};

const char kUsage[] =
    "usage: plenart-bench [--mb N] [--pairs N] [--filter REGEX] [--tsv FILE]\n"
    "                     [--dir DIR] [--cli PATH] [--floor PATH] [--baseline-cli PATH]\n"
    "  --mb N       size of each large file's samples in MB (10^6 bytes), default 200;\n"
    "               the batch has 10 files of 200 KB per MB (or PLENART_BENCH_MB)\n"
    "  --pairs N    runs of each side of a row, paired, default 5 (or PLENART_BENCH_PAIRS)\n"
    "  --filter RE  only the rows whose name matches RE (or PLENART_BENCH_FILTER)\n"
    "  --tsv FILE   also write the results as tab-separated values to FILE\n"
    "  --dir DIR    where the temporary folder is made, default $TMPDIR or /tmp\n"
    "  --cli PATH   the plenart-cli to time\n"
    "  --floor PATH the plenart-io-floor to time it against\n"
    "  --baseline-cli PATH  an earlier plenart-cli, which rewrites in place, for the\n"
    "               rows that compare against it (or PLENART_BENCH_BASELINE_CLI)\n";

// ---------------------------------------------------------------- failures

fs::path gFolder;  // the temporary folder, removed on every way out
volatile std::sig_atomic_t gInterrupted = 0;

void RemoveFolder() {
    std::error_code ec;
    if (!gFolder.empty()) fs::remove_all(gFolder, ec);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "plenart-bench: %s\n", what.c_str());
    RemoveFolder();
    std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) { Fail(what + ": " + std::strerror(errno)); }

void StopIfInterrupted() {
    if (!gInterrupted) return;
    std::fflush(stdout);
    std::fputs("plenart-bench: interrupted\n", stderr);
    RemoveFolder();
    std::exit(130);
}

uint64_t PositiveNumber(const char* text, const char* name) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v > 4000)
        Fail(std::string("bad ") + name + ": " + text + " (1 to 4000)");
    return v;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    if (const char* e = std::getenv("PLENART_BENCH_MB")) o.megabytes = PositiveNumber(e, "PLENART_BENCH_MB");
    if (const char* e = std::getenv("PLENART_BENCH_PAIRS"))
        o.pairs = static_cast<int>(PositiveNumber(e, "PLENART_BENCH_PAIRS"));
    if (const char* e = std::getenv("PLENART_BENCH_FILTER")) o.filter = e;
    if (const char* e = std::getenv("PLENART_BENCH_BASELINE_CLI")) o.baselineCli = e;
    const char* tmp = std::getenv("TMPDIR");
    o.directory = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            Fail("missing value or unknown option: " + a);
        }
        const char* v = argv[++i];
        if (a == "--mb")
            o.megabytes = PositiveNumber(v, "--mb");
        else if (a == "--pairs")
            o.pairs = static_cast<int>(PositiveNumber(v, "--pairs"));
        else if (a == "--filter")
            o.filter = v;
        else if (a == "--tsv")
            o.tsv = v;
        else if (a == "--dir")
            o.directory = v;
        else if (a == "--cli")
            o.cli = v;
        else if (a == "--floor")
            o.floor = v;
        else if (a == "--baseline-cli")
            o.baselineCli = v;
        else {
            std::fputs(kUsage, stderr);
            Fail("unknown option: " + a);
        }
    }
    return o;
}

// ------------------------------------------------------------------- files

class Fd {
public:
    Fd(const std::string& path, int flags) : path_(path), fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ < 0) FailErrno("cannot open " + path);
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void writeAll(const void* buf, size_t n, uint64_t offset) {
        auto* p = static_cast<const char*>(buf);
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) FailErrno("cannot write " + path_);
            p += w;
            n -= static_cast<size_t>(w);
            offset += static_cast<uint64_t>(w);
        }
    }
    size_t readSome(void* buf, size_t n, uint64_t offset) {
        for (;;) {
            ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) FailErrno("cannot read " + path_);
            return static_cast<size_t>(r);
        }
    }
    void closeChecked() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) FailErrno("cannot close " + path_);
    }

private:
    std::string path_;
    int fd_;
};

void CopyFile(const std::string& from, const std::string& to, std::vector<char>& buf) {
    Fd in(from, O_RDONLY);
    Fd out(to, O_WRONLY | O_CREAT | O_EXCL);
    for (uint64_t pos = 0;;) {
        size_t n = in.readSome(buf.data(), buf.size(), pos);
        if (n == 0) break;
        out.writeAll(buf.data(), n, pos);
        pos += n;
    }
    out.closeChecked();
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

void EmptyFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) Fail("cannot empty " + folder.string() + ": " + ec.message());
    fs::create_directories(folder, ec);
    if (ec) Fail("cannot make " + folder.string() + ": " + ec.message());
}

// Writes back everything dirty, so that no timed run pays for earlier writes.
void WriteBack(const fs::path& folder) {
    Fd f(folder.string(), O_RDONLY | O_DIRECTORY);
    if (::syncfs(f.get()) != 0) FailErrno("cannot write back " + folder.string());
}

// ------------------------------------------------------------------ inputs

enum class Encoding { Pcm16, Pcm24, Float32 };

uint32_t BytesPerSample(Encoding e) { return e == Encoding::Pcm16 ? 2 : e == Encoding::Pcm24 ? 3 : 4; }

// Music-like material: a few tones under a slow swell, with some noise, its
// peaks near -4 dBFS and its body well below. The oscillators turn by
// rotation, so that hundreds of MB are made in seconds.
class Signal {
public:
    Signal() {
        add(0.7);  // the swell, in rad/s
        add(2 * M_PI * 220.0);
        add(2 * M_PI * 221.0);
        add(2 * M_PI * 554.37);
        add(2 * M_PI * 1318.5);
    }
    // The next frame's two channels, in [-1, 1].
    void next(double* frame) {
        double swell = 0.55 + 0.45 * tones_[0].s;
        for (uint32_t ch = 0; ch < kChannels; ++ch) {
            rng_ = rng_ * 1664525u + 1013904223u;
            double noise = (static_cast<double>(rng_ >> 8) / 16777216.0 - 0.5) * 0.1;
            double tone = 0.5 * tones_[1 + ch].s + 0.25 * tones_[3].s + 0.12 * tones_[4].s;
            frame[ch] = 0.7 * swell * (tone + noise);
        }
        const bool renormalize = (++frames_ & 0xffff) == 0;
        for (Tone& t : tones_) {
            double c = t.c * t.cw - t.s * t.sw;
            t.s = t.c * t.sw + t.s * t.cw;
            t.c = c;
            if (renormalize) {
                double r = std::hypot(t.c, t.s);
                t.c /= r;
                t.s /= r;
            }
        }
    }

private:
    struct Tone {
        double c, s, cw, sw;
    };
    void add(double radiansPerSecond) {
        double w = radiansPerSecond / kRate;
        tones_.push_back({1.0, 0.0, std::cos(w), std::sin(w)});
    }
    std::vector<Tone> tones_;
    uint32_t rng_ = 12345;
    uint64_t frames_ = 0;
};

void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A canonical header: PCM with a 16-byte format chunk; float with the 18-byte
// one and a fact chunk, as that format asks for.
std::vector<unsigned char> Header(Encoding e, uint32_t dataBytes) {
    const bool isFloat = e == Encoding::Float32;
    const uint32_t fmtSize = isFloat ? 18 : 16;
    const uint32_t align = kChannels * BytesPerSample(e);
    std::vector<unsigned char> h(12 + 8 + fmtSize + (isFloat ? 12 : 0) + 8);
    unsigned char* p = h.data();
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, static_cast<uint32_t>(h.size() - 8 + dataBytes));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, fmtSize);
    Put16(p + 20, isFloat ? 3 : 1);
    Put16(p + 22, kChannels);
    Put32(p + 24, kRate);
    Put32(p + 28, kRate * align);
    Put16(p + 32, align);
    Put16(p + 34, 8 * BytesPerSample(e));
    p += 36;
    if (isFloat) {
        Put16(p, 0);
        std::memcpy(p + 2, "fact", 4);
        Put32(p + 6, 4);
        Put32(p + 10, dataBytes / align);
        p += 14;
    }
    std::memcpy(p, "data", 4);
    Put32(p + 4, dataBytes);
    return h;
}

void WriteWave(const std::string& path, Encoding e, uint64_t frames, Signal& signal) {
    const uint32_t align = kChannels * BytesPerSample(e);
    const uint64_t dataBytes = frames * align;
    Fd f(path, O_WRONLY | O_CREAT | O_TRUNC);
    auto header = Header(e, static_cast<uint32_t>(dataBytes));
    f.writeAll(header.data(), header.size(), 0);
    std::vector<unsigned char> chunk((size_t{1} << 20) / align * align);
    uint64_t offset = header.size();
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min<uint64_t>(chunk.size() / align, frames - done);
        unsigned char* p = chunk.data();
        double v[kChannels];
        for (uint64_t i = 0; i < n; ++i) {
            signal.next(v);
            for (uint32_t ch = 0; ch < kChannels; ++ch) {
                if (e == Encoding::Pcm16) {
                    Put16(p, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v[ch] * 32767.0))));
                    p += 2;
                } else if (e == Encoding::Pcm24) {
                    auto s = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v[ch] * 8388607.0)));
                    p[0] = static_cast<unsigned char>(s);
                    p[1] = static_cast<unsigned char>(s >> 8);
                    p[2] = static_cast<unsigned char>(s >> 16);
                    p += 3;
                } else {
                    float s = static_cast<float>(v[ch]);
                    std::memcpy(p, &s, 4);
                    p += 4;
                }
            }
        }
        f.writeAll(chunk.data(), static_cast<size_t>(n * align), offset);
        offset += n * align;
        done += n;
    }
    f.closeChecked();
}

enum class InputKind { Pcm16, Pcm24, Float32, Batch, Undo, Keep, Lengths, Many };

const char* InputName(InputKind k) {
    switch (k) {
        case InputKind::Pcm16: return "16-bit";
        case InputKind::Pcm24: return "24-bit";
        case InputKind::Float32: return "float";
        case InputKind::Batch: return "batch";
        case InputKind::Undo: return "undo";
        case InputKind::Keep: return "keep";
        case InputKind::Lengths: return "short and long";
        case InputKind::Many: return "many";
    }
    return "";
}

// One kind of input: pristine files made once, and a work folder restored
// from them before every run.
class Input {
public:
    Input(InputKind kind, fs::path root, uint64_t megabytes, bool probe) : kind_(kind) {
        const std::string name = std::string(InputName(kind)) + (probe ? "-probe" : "");
        pristine_ = root / "pristine" / name;
        work_ = root / "work" / name;
        if (kind == InputKind::Batch) {
            files_ = probe ? kBatchProbeFiles : megabytes * kBatchFilesPerMegabyte;
            frames_ = kBatchFileBytes / (kChannels * 2);
        } else if (kind == InputKind::Undo || kind == InputKind::Keep) {
            files_ = probe ? kBatchProbeFiles : kUndoFiles;
            frames_ = kUndoFileBytes / (kChannels * 2);
        } else if (kind == InputKind::Many) {
            files_ = probe ? kBatchProbeFiles : kManyFiles;
            frames_ = kManyFileBytes / (kChannels * 2);
        } else if (kind == InputKind::Lengths) {
            files_ = probe ? 3 : kShortFiles;
            frames_ = kShortFrames;
            longFiles_ = probe ? 1 : kLongFiles;
        } else {
            files_ = 1;
            uint64_t align = kChannels * BytesPerSample(encoding());
            frames_ = probe ? kRate : megabytes * 1000000 / align;
        }
        for (uint64_t i = 0; i < files_; ++i) {
            char n[32] = "in.wav";
            if (files_ > 1) std::snprintf(n, sizeof n, "%05llu.wav", static_cast<unsigned long long>(i));
            names_.push_back(kind == InputKind::Lengths ? "short-" + std::string(n) : n);
        }
        for (uint64_t i = 0; i < longFiles_; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "long-%05llu.wav", static_cast<unsigned long long>(i));
            names_.push_back(n);
        }
    }

    Encoding encoding() const {
        return kind_ == InputKind::Pcm24 ? Encoding::Pcm24
               : kind_ == InputKind::Float32 ? Encoding::Float32
                                              : Encoding::Pcm16;
    }

    std::string describe() const {
        const uint64_t bytes = frames_ * kChannels * BytesPerSample(encoding());
        char b[160];
        if (kind_ == InputKind::Lengths)
            std::snprintf(b, sizeof b, "%llu files of %.1f s and %llu of %.1f s, 16-bit stereo at 44.1 kHz",
                          static_cast<unsigned long long>(files_), static_cast<double>(frames_) / kRate,
                          static_cast<unsigned long long>(longFiles_), static_cast<double>(kLongFrames) / kRate);
        else if (kind_ == InputKind::Batch || kind_ == InputKind::Undo || kind_ == InputKind::Keep ||
                 kind_ == InputKind::Many)
            std::snprintf(b, sizeof b, "%llu files of %llu bytes of 16-bit stereo samples%s",
                          static_cast<unsigned long long>(files_), static_cast<unsigned long long>(bytes),
                          kind_ == InputKind::Undo   ? ", compressed with --trash-originals"
                          : kind_ == InputKind::Keep ? ", an empty Trash"
                                                     : "");
        else
            std::snprintf(b, sizeof b, "%llu bytes of %s stereo samples, %.0f s at 44.1 kHz",
                          static_cast<unsigned long long>(bytes), InputName(kind_),
                          static_cast<double>(frames_) / kRate);
        return b;
    }

    void make() {
        if (made_) return;
        EmptyFolder(pristine_);
        Signal signal;
        for (const auto& n : names_)
            WriteWave((pristine_ / n).string(), encoding(), n.starts_with("long-") ? kLongFrames : frames_, signal);
        made_ = true;
    }

    void restore(bool writeBack) {
        make();
        EmptyFolder(work_);
        std::vector<char> buf(size_t{1} << 20);
        for (const auto& n : names_) {
            CopyFile((pristine_ / n).string(), (work_ / n).string(), buf);
            StopIfInterrupted();
        }
        if (prepare) prepare(*this);
        if (writeBack) WriteBack(work_);
    }

    bool unchanged() const {
        for (const auto& n : names_)
            if (!SameBytes((pristine_ / n).string(), (work_ / n).string())) return false;
        return true;
    }

    // The paths of the files whose names start with `prefix`.
    std::vector<std::string> workPaths(std::string_view prefix = "") const {
        std::vector<std::string> p;
        for (const auto& n : names_)
            if (n.starts_with(prefix)) p.push_back((work_ / n).string());
        return p;
    }
    std::string outPath() const { return (work_ / "out.wav").string(); }
    // Run on the restored files, untimed, to bring them to the state a row
    // starts from.
    std::function<void(const Input&)> prepare;
    const fs::path& workFolder() const { return work_; }

private:
    InputKind kind_;
    fs::path pristine_, work_;
    uint64_t files_ = 0;
    uint64_t frames_ = 0;
    uint64_t longFiles_ = 0;  // Lengths: files of kLongFrames after the short ones
    std::vector<std::string> names_;
    bool made_ = false;
};

// ---------------------------------------------------------------- children

struct RunResult {
    bool started = false;
    int status = 0;  // as from wait4
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
    std::string why;  // when it could not be started or did not exit 0
    bool ok() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    int exitCode() const { return started && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Runs a program with its output discarded and its errors kept in errorsPath.
RunResult Run(const std::vector<std::string>& args, const std::string& errorsPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult r;
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        r.why = std::string("cannot start ") + args[0] + ": " + std::strerror(err);
        return r;
    }
    rusage usage{};
    while (::wait4(pid, &r.status, 0, &usage) < 0) {
        if (errno != EINTR) FailErrno("wait4");
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.started = true;
    r.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    r.peakKiB = usage.ru_maxrss;
    if (!r.ok()) {
        r.why = WIFEXITED(r.status) ? "exit status " + std::to_string(WEXITSTATUS(r.status))
                                    : "killed by signal " + std::to_string(WTERMSIG(r.status));
        std::string line = FirstLine(errorsPath);
        if (!line.empty()) r.why += ": " + line;
    }
    return r;
}

// -------------------------------------------------------------------- rows

// A command line; "@CLI", "@BASELINE" and "@FLOOR" stand for those programs,
// "@FILES" for the input's paths ("@SHORT", "@LONG" for the short and the
// long files of the Lengths input), "@OUT" for an output file beside them
// "@TRASH" for the folder of the Trash that keeps the originals, and "@DIR"
// for the folder that holds the input's files.
using Command = std::vector<std::string>;

bool IsPlenart(const Command& c) { return c[0] == "@CLI" || c[0] == "@BASELINE"; }

enum class Goal { None, AtMost, AtLeast };

struct Target {
    Goal goal = Goal::None;
    double value = 0;
};

struct Row {
    std::string name;
    InputKind input;
    Command reference;
    Command measured;
    Target target;  // on measured/reference seconds, or for AtLeast on reference/measured
};

Command Cli(std::initializer_list<const char*> args) {
    Command c{"@CLI"};
    c.insert(c.end(), args.begin(), args.end());
    c.push_back("@FILES");
    return c;
}

const Command kFloor{"@FLOOR", "replace", "@FILES"};
const Command kSyncFloor{"@FLOOR", "replace", "--sync", "@FILES"};
const Command kInPlaceFloor{"@FLOOR", "inplace", "@FILES"};
const Command kSyncInPlaceFloor{"@FLOOR", "inplace", "--sync", "@FILES"};

std::vector<Row> Rows() {
    using K = InputKind;
    const Target none{};
    auto atMost = [](double v) { return Target{Goal::AtMost, v}; };
    std::vector<Row> rows;
    // The program's fast path, without the durability syncs, against the
    // floor that does the same file operations.
    struct Case {
        K input;
        double normalize, compress;
    };
    for (Case c : {Case{K::Pcm16, 1.3, 2.5}, Case{K::Pcm24, 1.5, 3}, Case{K::Float32, 1.5, 3}, Case{K::Batch, 2, 3}}) {
        const std::string in = InputName(c.input);
        rows.push_back({"normalize " + in + " --no-sync", c.input, kFloor, Cli({"normalize", "--no-sync"}),
                        atMost(c.normalize)});
        rows.push_back({"compress " + in + " --no-sync", c.input, kFloor, Cli({"compress", "--no-sync"}),
                        atMost(c.compress)});
    }
    // The default, durable path against the floor that syncs the same way.
    for (K k : {K::Pcm16, K::Batch}) {
        const std::string in = InputName(k);
        rows.push_back({"normalize " + in + " durable", k, kSyncFloor, Cli({"normalize"}), none});
        rows.push_back({"compress " + in + " durable", k, kSyncFloor, Cli({"compress"}), none});
    }
    rows.push_back({"compress batch --jobs 2 speed-up on --jobs 1", K::Batch,
                    Cli({"compress", "--no-sync", "--jobs", "1"}), Cli({"compress", "--no-sync", "--jobs", "2"}),
                    Target{Goal::AtLeast, 1.6}});
    // What the file system allows two processes on the same batch, the
    // ceiling of that speed-up: one process's seconds over two's.
    rows.push_back({"floor batch --jobs 1 over --jobs 2", K::Batch,
                    {"@FLOOR", "replace", "--jobs", "2", "@FILES"}, kFloor, none});
    rows.push_back({"compress batch --jobs 2 over floor --jobs 2", K::Batch,
                    {"@FLOOR", "replace", "--jobs", "2", "@FILES"}, Cli({"compress", "--no-sync", "--jobs", "2"}),
                    none});
    // A run that keeps its originals in the Trash, and its undo: renames
    // and folder syncs.
    rows.push_back({"compress " + std::to_string(kUndoFiles) + " files --no-sync --trash-originals over floor",
                    K::Keep, {"@FLOOR", "replace", "--keep", "@TRASH", "@FILES"},
                    Cli({"compress", "--no-sync", "--trash-originals"}), none});
    rows.push_back({"undo " + std::to_string(kUndoFiles) + " files over renames+syncs", K::Undo,
                    {"@FLOOR", "renames", "@TRASH", "@FILES"}, {"@CLI", "undo"}, atMost(2)});
    // Loudness against a peak normalisation of the same file: the measuring
    // pass must cost little more than the peak pass it replaces.
    for (K k : {K::Pcm16, K::Pcm24, K::Float32}) {
        const std::string in = InputName(k);
        rows.push_back({"normalize " + in + " --loudness -16 over peak", k, Cli({"normalize", "--no-sync"}),
                        Cli({"normalize", "--loudness", "-16", "--no-sync"}), atMost(2)});
        rows.push_back({"info " + in + " --loudness over peak normalize", k, Cli({"normalize", "--no-sync"}),
                        Cli({"info", "--loudness"}), atMost(1.3)});
    }
    // The meter's cost a second of audio must not depend on the files'
    // length: short files against long ones of the same total length.
    rows.push_back({"info --loudness 200 x 1.5 s over 25 x 12 s", K::Lengths, {"@CLI", "info", "--loudness", "@LONG"},
                    {"@CLI", "info", "--loudness", "@SHORT"}, atMost(1.5)});
    // An album measured as one programme against each file on its own: the
    // first pass's readings serve the second, so the album costs little more.
    rows.push_back({"normalize 25 x 12 s --album --loudness -16 over per-file", K::Lengths,
                    {"@CLI", "normalize", "--loudness", "-16", "--no-sync", "@LONG"},
                    {"@CLI", "normalize", "--album", "--loudness", "-16", "--no-sync", "@LONG"}, atMost(1.1)});
    // A folder with -r against the same files named one by one: finding
    // them costs next to nothing beside processing them.
    rows.push_back({"normalize -r over 10,000 files named", K::Many, Cli({"normalize", "--no-sync"}),
                    {"@CLI", "normalize", "--no-sync", "-r", "@DIR"}, atMost(1.02)});
    // Other tools on the same file.
    rows.push_back({"peer 16-bit sox gain -n", K::Pcm16, kFloor, {"sox", "@FILES", "@OUT", "gain", "-n"}, none});
    rows.push_back(
        {"peer 16-bit normalize-audio --peak", K::Pcm16, kFloor, {"normalize-audio", "-q", "--peak", "@FILES"}, none});
    // What the replace costs over rewriting in place, at the floor and,
    // with an earlier build at hand, in the program.
    for (K k : {K::Pcm16, K::Batch}) {
        const std::string in = InputName(k);
        rows.push_back({"floor " + in + " replace over in-place", k, kInPlaceFloor, kFloor, none});
        rows.push_back({"floor " + in + " replace+sync over in-place+sync", k, kSyncInPlaceFloor, kSyncFloor, none});
    }
    // The same run that keeps its originals, and its undo, against an
    // earlier build: what checks added since cost.
    rows.push_back({"compress " + std::to_string(kUndoFiles) + " files --no-sync --trash-originals vs earlier build",
                    K::Keep, {"@BASELINE", "compress", "--no-sync", "--trash-originals", "@FILES"},
                    Cli({"compress", "--no-sync", "--trash-originals"}), none});
    rows.push_back({"undo " + std::to_string(kUndoFiles) + " files vs earlier build", K::Undo, {"@BASELINE", "undo"},
                    {"@CLI", "undo"}, none});
    for (K k : {K::Pcm16, K::Batch})
        for (const char* command : {"normalize", "compress"}) {
            const std::string in = InputName(k);
            Command old{"@BASELINE", command, "@FILES"};
            rows.push_back({std::string(command) + " " + in + " durable vs earlier build", k, old,
                            Cli({command}), none});
            rows.push_back({std::string(command) + " " + in + " --no-sync vs earlier build", k, old,
                            Cli({command, "--no-sync"}), none});
        }
    return rows;
}

std::string Shown(const Command& c) {
    std::string s;
    for (const auto& a : c) {
        if (!s.empty()) s += ' ';
        s += a == "@CLI"        ? "plenart-cli"
             : a == "@BASELINE" ? "baseline-plenart-cli"
             : a == "@FLOOR"    ? "plenart-io-floor"
             : a == "@FILES"    ? "FILE..."
             : a == "@SHORT"    ? "SHORT-FILE..."
             : a == "@LONG"     ? "LONG-FILE..."
             : a == "@OUT"      ? "OUT"
             : a == "@TRASH"    ? "TRASH"
             : a == "@DIR"      ? "FOLDER"
                                : a;
    }
    return s;
}

class Bench {
public:
    explicit Bench(const Options& o) : o_(o) {}

    fs::path root;

    Input& input(InputKind k, bool probe) {
        auto& slot = probe ? probes_[k] : inputs_[k];
        if (!slot) {
            slot.emplace(k, root, o_.megabytes, probe);
            if (k == InputKind::Undo) slot->prepare = [this](const Input& in) { runKeepingOriginals(in); };
            // Every run finds the Trash and the records as the first did.
            if (k == InputKind::Keep)
                slot->prepare = [this](const Input&) {
                    EmptyFolder(home());
                    EmptyFolder(home() / "data" / "Trash" / "files");
                };
        }
        return *slot;
    }

    Command expand(const Command& c, const Input& in) const {
        Command out;
        for (const auto& a : c) {
            if (a == "@CLI")
                out.push_back(o_.cli);
            else if (a == "@BASELINE")
                out.push_back(o_.baselineCli);
            else if (a == "@FLOOR")
                out.push_back(o_.floor);
            else if (a == "@FILES" || a == "@SHORT" || a == "@LONG") {
                auto p = in.workPaths(a == "@SHORT" ? "short-" : a == "@LONG" ? "long-" : "");
                out.insert(out.end(), p.begin(), p.end());
            } else if (a == "@DIR") {
                out.push_back(in.workFolder().string());
            } else if (a == "@OUT") {
                out.push_back(in.outPath());
            } else if (a == "@TRASH") {
                out.push_back((home() / "data" / "Trash" / "files").string());
            } else {
                out.push_back(a);
            }
        }
        return out;
    }

    std::string errorsPath() const { return (root / "errors.txt").string(); }
    // The Trash and the run records of the children, on the inputs' file
    // system.
    fs::path home() const { return root / "home"; }

    // A run that keeps the originals, recorded, so that undo has one to undo.
    void runKeepingOriginals(const Input& in) const {
        EmptyFolder(home());
        Command c{o_.cli, "compress", "--no-sync", "--trash-originals"};
        const auto files = in.workPaths();
        c.insert(c.end(), files.begin(), files.end());
        const RunResult r = Run(c, errorsPath());
        if (!r.ok()) Fail("cannot prepare the undo: " + r.why);
    }

    // A child's ru_maxrss is at least the resident size of the process that
    // spawned it (the kernel carries it over exec), so a figure at or below
    // this one says only that the child used no more.
    long inheritedPeakKiB() const {
        RunResult r = Run({"true"}, errorsPath());
        return r.ok() ? r.peakKiB : 0;
    }

    // Empty when the command can be timed on this input; else why not, and
    // whether that is a fault rather than something this build lacks.
    std::string probe(const Command& c, InputKind k, bool* fault) {
        *fault = false;
        if (c[0] == "@BASELINE" && o_.baselineCli.empty()) return "n/a (PLENART_BENCH_BASELINE_CLI not set)";
        Input& in = input(k, true);
        in.restore(false);
        RunResult r = Run(expand(c, in), errorsPath());
        StopIfInterrupted();
        if (r.ok()) return "";
        if (!r.started && !IsPlenart(c) && c[0] != "@FLOOR") return "n/a (" + r.why + ")";
        if (IsPlenart(c) && (r.exitCode() == 2 || (r.exitCode() == 1 && in.unchanged())))
            return "n/a (not supported by this build)";
        *fault = true;
        return r.why;
    }

private:
    const Options& o_;
    std::map<InputKind, std::optional<Input>> inputs_, probes_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
    std::string status;  // empty when measured
    bool fault = false;
    std::vector<RunResult> reference, measured;
    std::vector<double> ratios;
    double referenceSeconds = 0, measuredSeconds = 0, referenceCpu = 0, measuredCpu = 0, ratio = 0;
    long referencePeakKiB = 0, measuredPeakKiB = 0, inheritedPeakKiB = 0;
    std::string met;  // yes, NO ..., or empty without a target
};

Result Measure(Bench& bench, const Row& row, int pairs) {
    Result res;
    for (const Command* c : {&row.reference, &row.measured}) {
        std::string why = bench.probe(*c, row.input, &res.fault);
        if (!why.empty()) {
            res.status = res.fault ? "failed: " + Shown(*c) + ": " + why : why;
            return res;
        }
    }
    Input& in = bench.input(row.input, false);
    for (int pair = 0; pair < pairs; ++pair) {
        for (int side = 0; side < 2; ++side) {
            const bool referenceNow = (side == 0) == (pair % 2 == 0);
            const Command& c = referenceNow ? row.reference : row.measured;
            in.restore(true);
            StopIfInterrupted();
            RunResult r = Run(bench.expand(c, in), bench.errorsPath());
            StopIfInterrupted();
            if (!r.ok()) {
                res.fault = true;
                res.status = "failed: " + Shown(c) + ": " + r.why;
                return res;
            }
            (referenceNow ? res.reference : res.measured).push_back(r);
        }
        const double ref = res.reference.back().wall, meas = res.measured.back().wall;
        res.ratios.push_back(row.target.goal == Goal::AtLeast ? ref / meas : meas / ref);
    }
    auto median = [](const std::vector<RunResult>& runs, double RunResult::*field) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.*field);
        return Median(v);
    };
    auto peak = [](const std::vector<RunResult>& runs) {
        long p = 0;
        for (const auto& r : runs) p = std::max(p, r.peakKiB);
        return p;
    };
    res.inheritedPeakKiB = bench.inheritedPeakKiB();
    res.referenceSeconds = median(res.reference, &RunResult::wall);
    res.measuredSeconds = median(res.measured, &RunResult::wall);
    res.referenceCpu = median(res.reference, &RunResult::cpu);
    res.measuredCpu = median(res.measured, &RunResult::cpu);
    res.referencePeakKiB = peak(res.reference);
    res.measuredPeakKiB = peak(res.measured);
    res.ratio = Median(res.ratios);

    // Every plenart-cli run is held to the memory limit.
    long plenartPeak = 0;
    if (row.reference[0] == "@CLI") plenartPeak = res.referencePeakKiB;
    if (row.measured[0] == "@CLI") plenartPeak = std::max(plenartPeak, res.measuredPeakKiB);
    const bool memoryMet = static_cast<double>(plenartPeak) / 1024.0 <= kMemoryLimitMiB;
    const bool ratioMet = row.target.goal == Goal::None     ? true
                          : row.target.goal == Goal::AtMost ? res.ratio <= row.target.value
                                                            : res.ratio >= row.target.value;
    if (!ratioMet)
        res.met = memoryMet ? "NO" : "NO, nor memory";
    else if (!memoryMet)
        res.met = "NO (memory)";
    else if (row.target.goal != Goal::None)
        res.met = "yes";
    return res;
}

std::string TargetText(const Target& t) {
    if (t.goal == Goal::None) return "";
    char b[32];
    std::snprintf(b, sizeof b, "%s %.3g", t.goal == Goal::AtMost ? "<=" : ">=", t.value);
    return b;
}

std::string Processor() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    return "unknown processor";
}

std::string Tsv(std::string s) {
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

void OnSignal(int) { gInterrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    std::optional<std::regex> filter;
    try {
        if (!o.filter.empty()) filter.emplace(o.filter, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& e) {
        Fail("bad filter '" + o.filter + "': " + e.what());
    }
    std::vector<Row> rows;
    for (const Row& r : Rows())
        if (!filter || std::regex_search(r.name, *filter)) rows.push_back(r);
    if (rows.empty()) {
        std::printf("plenart-bench: no row matches '%s'\n", o.filter.c_str());
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);

    std::string pattern = (fs::path(o.directory) / "plenart-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) FailErrno("cannot make a folder in " + o.directory);
    gFolder = pattern;
    Bench bench(o);
    bench.root = gFolder;
    // Runs that keep originals, and undo, find the Trash and the records here.
    ::setenv("XDG_DATA_HOME", (bench.home() / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (bench.home() / "state").c_str(), 1);

    const unsigned processors = static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("plenart-bench: %s, %u processors; %d pairs per row, medians; in %s\n", Processor().c_str(),
                processors, o.pairs, gFolder.c_str());
    std::vector<InputKind> used;
    for (const Row& r : rows)
        if (std::find(used.begin(), used.end(), r.input) == used.end()) used.push_back(r.input);
    std::sort(used.begin(), used.end());
    for (InputKind k : used) std::printf("  %-7s %s\n", InputName(k), bench.input(k, false).describe().c_str());
    std::printf("ratio: measured seconds / reference seconds (for a speed-up, the inverse);\n"
                "peak: the largest resident memory of a plenart-cli run, target <= %.0f MiB (\"<=\": no\n"
                "more than the part every child inherits from plenart-bench)\n\n",
                kMemoryLimitMiB);
    std::printf("%-46s %8s %8s %6s %7s %-5s %8s\n", "row", "ref s", "meas s", "ratio", "target", "met", "peak MiB");
    std::fflush(stdout);

    std::vector<Result> results;
    bool fault = false;
    for (const Row& row : rows) {
        Result r = Measure(bench, row, o.pairs);
        fault = fault || r.fault;
        if (!r.status.empty()) {
            std::printf("%-46s %s\n", row.name.c_str(), r.status.c_str());
        } else {
            const bool plenart = IsPlenart(row.measured) || IsPlenart(row.reference);
            long peak = IsPlenart(row.measured) ? r.measuredPeakKiB : r.referencePeakKiB;
            char mem[16] = "";
            if (plenart)
                std::snprintf(mem, sizeof mem, "%s%.1f", peak <= r.inheritedPeakKiB ? "<=" : "",
                              static_cast<double>(std::max(peak, r.inheritedPeakKiB)) / 1024.0);
            std::printf("%-46s %8.3f %8.3f %6.2f %7s %-5s %8s\n", row.name.c_str(), r.referenceSeconds,
                        r.measuredSeconds, r.ratio, TargetText(row.target).c_str(), r.met.c_str(), mem);
        }
        std::fflush(stdout);
        results.push_back(std::move(r));
    }

    std::printf("\nrow: reference | measured\n");
    for (const Row& row : rows)
        std::printf("  %s: %s | %s\n", row.name.c_str(), Shown(row.reference).c_str(), Shown(row.measured).c_str());

    if (!o.tsv.empty()) {
        std::ofstream t(o.tsv, std::ios::trunc);
        std::time_t now = std::time(nullptr);
        char date[64];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
        t << "# plenart-bench " << date << "; " << Processor() << ", " << processors << " processors; "
          << o.pairs << " pairs\n";
        for (InputKind k : used) t << "# " << InputName(k) << ": " << bench.input(k, false).describe() << "\n";
        t << "row\tinput\treference\tmeasured\tstatus\tpairs\treference_s\tmeasured_s\tratio\ttarget\tmet\t"
             "reference_cpu_s\tmeasured_cpu_s\treference_peak_kib\tmeasured_peak_kib\tinherited_peak_kib\t"
             "pair_ratios\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const Result& r = results[i];
            t << Tsv(row.name) << '\t' << InputName(row.input) << '\t' << Tsv(Shown(row.reference)) << '\t'
              << Tsv(Shown(row.measured)) << '\t' << (r.status.empty() ? "ok" : Tsv(r.status)) << '\t';
            if (r.status.empty()) {
                std::string ratios;
                for (double x : r.ratios) ratios += (ratios.empty() ? "" : " ") + std::to_string(x);
                t << r.ratios.size() << '\t' << r.referenceSeconds << '\t' << r.measuredSeconds << '\t' << r.ratio
                  << '\t' << TargetText(row.target) << '\t' << r.met << '\t' << r.referenceCpu << '\t'
                  << r.measuredCpu << '\t' << r.referencePeakKiB << '\t' << r.measuredPeakKiB << '\t'
                  << r.inheritedPeakKiB << '\t' << ratios;
            } else {
                t << "\t\t\t\t" << TargetText(row.target) << "\t\t\t\t\t\t\t";
            }
            t << '\n';
        }
        t.flush();
        if (!t) Fail("cannot write " + o.tsv);
        std::printf("\nwritten: %s\n", o.tsv.c_str());
    }

    RemoveFolder();
    return fault ? 1 : 0;
}
