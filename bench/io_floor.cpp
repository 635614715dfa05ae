// plenart-io-floor: the least a rewrite of each file must do, as a plain loop
// of system calls in 1 MiB blocks, for plenart-bench to measure against.
//
//   plenart-io-floor replace [--sync] [--jobs N] FILE...
//     per file: read it whole (the peak pass), then read it again into a new
//     temporary beside it (the rewrite pass), give that the file's mode and
//     rename it over the file, and close the file's descriptor on one of
//     two threads kept for that, as the program does. With --sync the
//     temporary is made durable before the rename and the folder after it.
//     With --keep FOLDER the file is first linked as FOLDER/NAME, as a run
//     that keeps its originals in the Trash does.
//   plenart-io-floor inplace [--sync] [--jobs N] FILE...
//     per file: read it whole, then read it again and write every block back
//     at its place. With --sync the file is made durable at the end.
//   plenart-io-floor renames FOLDER FILE...
//     per file: rename FOLDER/NAME (NAME the file's name) over the file and
//     flush the file's folder, held open from the first file on: what an
//     undo of a run must do at least.
//
// The bytes are written back unchanged: the floor moves data, it computes
// nothing. Any failure names the file and ends the run with status 1.
// With --jobs N, N processes share the files, every Nth each: what the file
// system allows a batch run on N processors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{1} << 20;

std::string gTemporary;  // removed on a failure

[[noreturn]] void Fail(const std::string& what, int err) {
    std::fprintf(stderr, "plenart-io-floor: %s: %s\n", what.c_str(), std::strerror(err));
    if (!gTemporary.empty()) ::unlink(gTemporary.c_str());
    std::exit(1);
}

size_t ReadAt(int fd, char* buf, uint64_t offset, const std::string& path) {
    for (;;) {
        ssize_t n = ::pread(fd, buf, kBlock, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) Fail("cannot read " + path, errno);
    }
}

void WriteAt(int fd, const char* buf, size_t count, uint64_t offset, const std::string& path) {
    while (count > 0) {
        ssize_t n = ::pwrite(fd, buf, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write " + path, n < 0 ? errno : ENOSPC);
        buf += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void CloseChecked(int fd, const std::string& path) {
    if (::close(fd) != 0) Fail("cannot close " + path, errno);
}

// The last close of a replaced file frees its blocks, which can wait on the
// disk: done beside the next files, by two threads.
class Closer {
public:
    ~Closer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    void close(int fd, const std::string& path) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            waiting_.push_back({fd, path});
            for (std::thread& t : threads_)
                if (!t.joinable()) {
                    t = std::thread([this] { run(); });
                    break;
                }
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return done_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            auto [fd, path] = waiting_.front();
            waiting_.pop_front();
            hold.unlock();
            CloseChecked(fd, path);
            hold.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<int, std::string>> waiting_;
    bool done_ = false;
    std::thread threads_[2];
};

void ReadWhole(int fd, char* buf, const std::string& path) {
    for (uint64_t pos = 0;;) {
        size_t n = ReadAt(fd, buf, pos, path);
        if (n == 0) return;
        pos += n;
    }
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Replace(const std::string& path, bool sync, const char* keep, char* buf, Closer& closer) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot open " + path, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) Fail("cannot stat " + path, errno);
    ReadWhole(in, buf, path);

    const std::string folder = FolderOf(path);
    size_t slash = path.rfind('/');
    std::string pattern = folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".floor-XXXXXX";
    int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) Fail("cannot make a temporary beside " + path, errno);
    gTemporary = pattern;
    if (::fchmod(out, st.st_mode & 07777) != 0) Fail("cannot set the mode of " + pattern, errno);
    for (uint64_t pos = 0;;) {
        size_t n = ReadAt(in, buf, pos, path);
        if (n == 0) break;
        WriteAt(out, buf, n, pos, pattern);
        pos += n;
    }
    if (sync && ::fdatasync(out) != 0) Fail("cannot flush " + pattern, errno);
    CloseChecked(out, pattern);
    if (keep) {
        const std::string kept = std::string(keep) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (::link(path.c_str(), kept.c_str()) != 0) Fail("cannot link " + path + " as " + kept, errno);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) Fail("cannot rename " + pattern, errno);
    gTemporary.clear();
    if (sync) {
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) Fail("cannot open " + folder, errno);
        if (::fsync(dir) != 0) Fail("cannot flush " + folder, errno);
        CloseChecked(dir, folder);
    }
    closer.close(in, path);
}

void InPlace(const std::string& path, bool sync, char* buf) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + path, errno);
    ReadWhole(fd, buf, path);
    for (uint64_t pos = 0;;) {
        size_t n = ReadAt(fd, buf, pos, path);
        if (n == 0) break;
        WriteAt(fd, buf, n, pos, path);
        pos += n;
    }
    if (sync && ::fdatasync(fd) != 0) Fail("cannot flush " + path, errno);
    CloseChecked(fd, path);
}

int Renames(const std::string& from, int count, char** files) {
    std::string openFolder;
    int dir = -1;
    for (int i = 0; i < count; ++i) {
        const std::string path = files[i];
        const std::string folder = FolderOf(path);
        const size_t slash = path.rfind('/');
        const std::string source = from + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (::rename(source.c_str(), path.c_str()) != 0) Fail("cannot rename " + source, errno);
        if (folder != openFolder) {
            if (dir >= 0) CloseChecked(dir, openFolder);
            dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) Fail("cannot open " + folder, errno);
            openFolder = folder;
        }
        if (::fsync(dir) != 0) Fail("cannot flush " + folder, errno);
    }
    if (dir >= 0) CloseChecked(dir, openFolder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: plenart-io-floor replace|inplace [--sync] [--keep FOLDER] [--jobs N] FILE...\n"
        "       plenart-io-floor renames FOLDER FILE...\n";
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "renames") {
        if (argc < 4) {
            std::fputs(usage, stderr);
            return 2;
        }
        return Renames(argv[2], argc - 3, argv + 3);
    }
    if (mode != "replace" && mode != "inplace") {
        std::fputs(usage, stderr);
        return 2;
    }
    int first = 2;
    bool sync = false;
    if (std::strcmp(argv[first], "--sync") == 0) {
        sync = true;
        ++first;
    }
    const char* keep = nullptr;
    if (mode == "replace" && first + 1 < argc && std::strcmp(argv[first], "--keep") == 0) {
        keep = argv[first + 1];
        first += 2;
    }
    int jobs = 1;
    if (first + 1 < argc && std::strcmp(argv[first], "--jobs") == 0) {
        jobs = std::atoi(argv[first + 1]);
        first += 2;
    }
    if (first >= argc || jobs < 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Each process but the first is a child; each takes every jobs-th file.
    int job = 0;
    std::vector<pid_t> children;
    for (int j = 1; j < jobs; ++j) {
        const pid_t pid = fork();
        if (pid < 0) Fail("cannot fork", errno);
        if (pid == 0) {
            job = j;
            children.clear();
            break;
        }
        children.push_back(pid);
    }
    std::vector<char> buf(kBlock);
    {
        Closer closer;
        for (int i = first + job; i < argc; i += jobs) {
            if (mode == "replace")
                Replace(argv[i], sync, keep, buf.data(), closer);
            else
                InPlace(argv[i], sync, buf.data());
        }
    }
    int status = 0;
    for (pid_t pid : children) {
        int ws = 0;
        if (waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
    }
    return status;
}
