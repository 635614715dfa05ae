// Runs the built plenart-cli (or another program) in a child process and collects its standard
// output, standard error and exit status, with a time limit so that a hang
// fails the test instead of stalling it. Every test that starts plenart-cli
// goes through here.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct Options {
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE for the child
    std::optional<uid_t> user;            // runs the child as this user and its group
    unsigned timeoutSeconds = 30;
    std::string program = PLENART_CLI;    // what runs; the arguments follow its name
    std::string folder;                   // the child's working folder; empty: the test's own
};

struct Result {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out, err;
    bool timedOut() const { return signal == SIGALRM; }
};

// The program as another user can start it. A build inside a folder that
// only its owner may enter (a clone in a private home) cannot be started as
// anyone else, so such runs start a copy in a fresh folder that everyone may
// enter. `whyNot` says why even that cannot be started as the user; a test
// skips with it rather than fail for where the build lives.
struct Reachable {
    std::string program, whyNot;
};

inline bool CanStartAs(const std::string& program, uid_t user) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
        _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline const Reachable& ProgramFor(uid_t user, const std::string& program = PLENART_CLI) {
    namespace fs = std::filesystem;
    // The copies' folders, removed when the test program ends.
    struct Copies {
        std::map<std::pair<uid_t, std::string>, Reachable> byUser;
        std::vector<fs::path> folders;
        ~Copies() {
            std::error_code ec;
            for (const fs::path& f : folders) fs::remove_all(f, ec);
        }
    };
    static Copies copies;
    auto [it, fresh] = copies.byUser.try_emplace({user, program});
    Reachable& r = it->second;
    if (!fresh) return r;
    if (CanStartAs(program, user)) {
        r.program = program;
        return r;
    }
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "plenart-program-XXXXXX").string();
    if (ec || !mkdtemp(folder.data())) {
        r.whyNot = "no folder for a copy of " + program + " that user " + std::to_string(user) + " may start";
        return r;
    }
    copies.folders.push_back(folder);
    const fs::path copy = fs::path(folder) / fs::path(program).filename();
    if (chmod(folder.c_str(), 0755) != 0 || !fs::copy_file(program, copy, ec) || chmod(copy.c_str(), 0755) != 0) {
        r.whyNot = "cannot copy " + program + " into " + folder;
        return r;
    }
    if (!CanStartAs(copy.string(), user)) {
        r.whyNot = "user " + std::to_string(user) + " may start neither " + program + " nor its copy in " + folder +
                   " (a folder on the way to " + fs::temp_directory_path(ec).string() + " is closed to that user)";
        return r;
    }
    r.program = copy.string();
    return r;
}

// A child that runs on while the test acts on it.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
};

inline Child Start(const std::vector<std::string>& args, const Options& opt = {}) {
    const std::string program = opt.user ? ProgramFor(*opt.user, opt.program).program : opt.program;
    if (program.empty()) return {};
    int outFds[2], errFds[2];
    if (pipe(outFds) != 0) return {};
    if (pipe(errFds) != 0) return {};
    pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        dup2(outFds[1], STDOUT_FILENO);
        dup2(errFds[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) close(fd);
        if (opt.fileSizeLimit) {
            rlimit lim{*opt.fileSizeLimit, *opt.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
            // Writes past the limit then fail with EFBIG instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
        }
        if (opt.user && (setgroups(0, nullptr) != 0 || setgid(*opt.user) != 0 || setuid(*opt.user) != 0))
            _exit(126);
        if (!opt.folder.empty() && chdir(opt.folder.c_str()) != 0) _exit(126);
        alarm(opt.timeoutSeconds);
        std::vector<char*> argv;
        std::string exe = program;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(outFds[1]);
    close(errFds[1]);
    return {pid, outFds[0], errFds[0]};
}

// Both pipes at once: a child that fills one while the other is read from
// would otherwise wait for the time limit.
inline void ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    char buf[4096];
    int live = 2;
    while (live > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --live;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
}

inline Result Finish(const Child& child) {
    Result r;
    ReadBoth(child.out, child.err, r.out, r.err);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

inline Result Run(const std::vector<std::string>& args, const Options& opt = {}) {
    Child c = Start(args, opt);
    if (c.pid < 0) return {};
    return Finish(c);
}

}  // namespace cli
