// plenart-bench: the two commands on a large 16-bit stereo file in the page
// cache, side by side with the I/O floor and two other tools.
//
// The I/O floor is what the normaliser's passes cannot avoid: the data read
// twice and rewritten once in place, in 8198-byte blocks, by a plain loop of
// pread and pwrite (a read pass, then a pass that reads and writes back).
//
// Every run starts from the same file: it is restored from a pristine copy and
// flushed to disk (neither timed), so no run pays for another's write-back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kFloorBlock = 8198;
constexpr uint64_t kHeaderSize = 44;

struct Options {
    uint64_t megabytes = 500;
    int repetitions = 3;
    std::string directory;
    std::string cli = PLENART_CLI;
};

const char kUsage[] =
    "usage: plenart-bench [--mb N] [--reps N] [--dir DIR] [--cli PATH]\n"
    "  --mb N     size of the sample data in MB (10^6 bytes), default 500\n"
    "             (or PLENART_BENCH_MB)\n"
    "  --reps N   repetitions; the best time of each is shown, default 3\n"
    "             (or PLENART_BENCH_REPS)\n"
    "  --dir DIR  where the temporary folder is made, default $TMPDIR or /tmp\n"
    "  --cli PATH the plenart-cli to time\n";

// The temporary folder, removed on every way out.
fs::path gFolder;

void RemoveFolder() {
    std::error_code ec;
    if (!gFolder.empty()) fs::remove_all(gFolder, ec);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "plenart-bench: %s\n", what.c_str());
    RemoveFolder();
    std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) { Fail(what + ": " + std::strerror(errno)); }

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
    if (const char* e = std::getenv("PLENART_BENCH_REPS"))
        o.repetitions = static_cast<int>(PositiveNumber(e, "PLENART_BENCH_REPS"));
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
        else if (a == "--reps")
            o.repetitions = static_cast<int>(PositiveNumber(v, "--reps"));
        else if (a == "--dir")
            o.directory = v;
        else if (a == "--cli")
            o.cli = v;
        else {
            std::fputs(kUsage, stderr);
            Fail("unknown option: " + a);
        }
    }
    return o;
}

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
    void sync() {
        if (::fdatasync(fd_) != 0) FailErrno("cannot flush " + path_);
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

void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A canonical 44-byte header for 44.1 kHz 16-bit stereo.
void Header(unsigned char* h, uint32_t dataSize) {
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 2);
    Put32(h + 24, 44100);
    Put32(h + 28, 44100 * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataSize);
}

// Music-like material: a few tones under a slow swell, with some noise, its
// peaks near -3 dBFS and its body well below.
void WriteSignal(const std::string& path, uint64_t dataBytes) {
    Fd f(path, O_WRONLY | O_CREAT | O_TRUNC);
    unsigned char header[kHeaderSize];
    Header(header, static_cast<uint32_t>(dataBytes));
    f.writeAll(header, kHeaderSize, 0);
    std::vector<unsigned char> chunk(1 << 20);
    uint64_t frame = 0;
    uint32_t rng = 12345;
    for (uint64_t done = 0; done < dataBytes;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), dataBytes - done));
        for (size_t i = 0; i + 4 <= n; i += 4, ++frame) {
            double t = static_cast<double>(frame) / 44100.0;
            double swell = 0.55 + 0.45 * std::sin(t * 0.7);
            for (int ch = 0; ch < 2; ++ch) {
                rng = rng * 1664525u + 1013904223u;
                double noise = (static_cast<double>(rng >> 8) / 16777216.0 - 0.5) * 0.1;
                double tone = 0.5 * std::sin(t * 2 * M_PI * (220.0 + ch)) +
                              0.25 * std::sin(t * 2 * M_PI * 554.37) + 0.12 * std::sin(t * 2 * M_PI * 1318.5);
                double v = 23000.0 * swell * (tone + noise);
                Put16(&chunk[i + 2 * static_cast<size_t>(ch)],
                      static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)))));
            }
        }
        f.writeAll(chunk.data(), n, kHeaderSize + done);
        done += n;
    }
    f.sync();
    f.closeChecked();
}

// Makes work an exact copy of pristine again, flushed to disk.
void Restore(const std::string& pristine, const std::string& work) {
    Fd in(pristine, O_RDONLY);
    Fd out(work, O_WRONLY | O_CREAT);
    std::vector<char> buf(1 << 20);
    uint64_t pos = 0;
    for (;;) {
        size_t n = in.readSome(buf.data(), buf.size(), pos);
        if (n == 0) break;
        out.writeAll(buf.data(), n, pos);
        pos += n;
    }
    if (::ftruncate(out.get(), static_cast<off_t>(pos)) != 0) FailErrno("cannot truncate " + work);
    out.sync();
    out.closeChecked();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Wall-clock time, and processor time (user and system), which other work
// on a busy machine disturbs less.
struct Time {
    double wall = 0;
    double cpu = 0;
};

Time IoFloor(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    Fd f(path, O_RDWR);
    char buf[kFloorBlock];
    for (uint64_t pos = kHeaderSize;;) {
        size_t n = f.readSome(buf, sizeof buf, pos);
        if (n == 0) break;
        pos += n;
    }
    for (uint64_t pos = kHeaderSize;;) {
        size_t n = f.readSome(buf, sizeof buf, pos);
        if (n == 0) break;
        f.writeAll(buf, n, pos);
        pos += n;
    }
    f.closeChecked();
    return {Seconds(start), CpuSeconds() - cpuStart};
}

// Runs a program with its output discarded; its times, or nothing when it
// cannot be started or fails.
std::optional<Time> TimeProgram(const std::vector<std::string>& args, std::string* why) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        *why = std::string("cannot start: ") + std::strerror(err);
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) FailErrno("wait4");
    }
    Time t{Seconds(start), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "killed by a signal";
        return std::nullopt;
    }
    return t;
}

struct Entry {
    std::string name;
    std::vector<Time> times;
    std::string failure;
    double best(double Time::*which) const {
        double b = NAN;
        for (const Time& t : times) b = std::isnan(b) ? t.*which : std::min(b, t.*which);
        return b;
    }
};

std::string Times(const Entry& e) {
    std::string s;
    char b[32];
    for (const Time& t : e.times) {
        std::snprintf(b, sizeof b, "%s%.3f", s.empty() ? "" : " ", t.wall);
        s += b;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    uint64_t dataBytes = o.megabytes * 1000000 / 4 * 4;

    std::string pattern = (fs::path(o.directory) / "plenart-bench-XXXXXX").string();
    std::vector<char> dirName(pattern.begin(), pattern.end());
    dirName.push_back('\0');
    if (!::mkdtemp(dirName.data())) FailErrno("cannot make a folder in " + o.directory);
    const fs::path dir = dirName.data();
    gFolder = dir;
    const std::string pristine = (dir / "pristine.wav").string();
    const std::string in = (dir / "in.wav").string();
    const std::string out = (dir / "out.wav").string();

    std::printf("plenart-bench: %llu bytes of 16-bit stereo samples (%llu MB) in %s, best of %d\n",
                static_cast<unsigned long long>(dataBytes), static_cast<unsigned long long>(o.megabytes),
                dir.c_str(), o.repetitions);
    std::fflush(stdout);
    WriteSignal(pristine, dataBytes);

    Entry floor{"I/O floor (pread x2, pwrite x1)", {}, {}};
    Entry normalize{"plenart-cli normalize", {}, {}};
    Entry compress{"plenart-cli compress", {}, {}};
    Entry sox{"sox in.wav out.wav gain -n", {}, {}};
    Entry normalizeAudio{"normalize-audio --peak", {}, {}};
    struct Run {
        Entry* entry;
        std::vector<std::string> args;
    };
    const std::vector<Run> programs = {
        {&normalize, {o.cli, "normalize", in}},
        {&compress, {o.cli, "compress", in}},
        {&sox, {"sox", in, out, "gain", "-n"}},
        {&normalizeAudio, {"normalize-audio", "-q", "--peak", in}},
    };

    for (int rep = 0; rep < o.repetitions; ++rep) {
        Restore(pristine, in);
        floor.times.push_back(IoFloor(in));
        for (const Run& r : programs) {
            if (!r.entry->failure.empty()) continue;
            Restore(pristine, in);
            std::string why;
            if (auto t = TimeProgram(r.args, &why))
                r.entry->times.push_back(*t);
            else
                r.entry->failure = why;
            std::error_code ec;
            fs::remove(out, ec);
        }
    }

    const double base = floor.best(&Time::wall);
    const double cpuBase = floor.best(&Time::cpu);
    std::printf("\n%-34s %8s %7s %8s %7s %8s   %s\n", "", "wall s", "ratio", "cpu s", "ratio", "target",
                "wall, every run (s)");
    auto line = [&](const Entry& e, double target) {
        if (!e.failure.empty()) {
            std::printf("%-34s %s\n", e.name.c_str(), ("failed: " + e.failure).c_str());
            return;
        }
        char t[16] = "";
        if (target > 0) std::snprintf(t, sizeof t, "<= %.1f", target);
        double ratio = e.best(&Time::wall) / base;
        std::printf("%-34s %8.3f %7.2f %8.3f %7.2f %8s   %s%s\n", e.name.c_str(), e.best(&Time::wall), ratio,
                    e.best(&Time::cpu), e.best(&Time::cpu) / cpuBase, t, Times(e).c_str(),
                    target > 0 && ratio > target ? "   MISSED" : "");
    };
    line(floor, 0);
    line(normalize, 1.3);
    line(compress, 3.0);
    line(sox, 0);
    line(normalizeAudio, 0);

    RemoveFolder();
    bool ok = normalize.failure.empty() && compress.failure.empty();
    return ok ? 0 : 1;
}
