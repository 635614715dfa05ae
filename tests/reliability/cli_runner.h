// Runs the built plenart-cli (or another program) in a child process and collects its standard
// output, standard error and exit status, with a time limit so that a hang
// fails the test instead of stalling it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE for the child
    std::optional<uid_t> user;            // runs the child as this user and its group
    unsigned timeoutSeconds = 30;
    std::string program = PLENART_CLI;    // what runs; the arguments follow its name
};

struct Result {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out, err;
    bool timedOut() const { return signal == SIGALRM; }
};

// A child that runs on while the test acts on it.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
};

inline Child Start(const std::vector<std::string>& args, const Options& opt = {}) {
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
        alarm(opt.timeoutSeconds);
        std::vector<char*> argv;
        std::string exe = opt.program;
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

inline std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        s.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return s;
}

inline Result Finish(const Child& child) {
    Result r;
    r.out = ReadAll(child.out);
    r.err = ReadAll(child.err);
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
