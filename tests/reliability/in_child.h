// Runs a test's body in a child process with a mount namespace of its own,
// so that it may mount small file systems (a top folder of its own, a full
// disk) and change its user, all of which vanish with it.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace reliability {

// What the body saw, as named values.
using Report = std::map<std::string, std::string>;

// "skip" holds why the body could not run here.
inline Report InChild(const std::function<Report()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {{"skip", "no pipe"}};
    const pid_t pid = fork();
    if (pid < 0) return {{"skip", "no fork"}};
    if (pid == 0) {
        close(fds[0]);
        Report r;
        if (geteuid() != 0) {
            r = {{"skip", "needs root to mount a file system of its own"}};
        } else if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            r = {{"skip", "no mount namespace here"}};
        } else {
            try {
                r = body();
            } catch (const std::exception& e) {
                r = {{"error", e.what()}};
            }
        }
        std::string text;
        for (const auto& [k, v] : r) text += k + '\0' + v + '\0';
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report r;
    for (size_t at = 0; at < text.size();) {
        const size_t k = text.find('\0', at);
        const size_t v = text.find('\0', k + 1);
        if (k == std::string::npos || v == std::string::npos) break;
        r[text.substr(at, k - at)] = text.substr(k + 1, v - k - 1);
        at = v + 1;
    }
    if (r.empty()) r["error"] = "the child ended without a report";
    return r;
}

// A small file system of its own at folder, for the child's lifetime.
inline bool MountSmall(const std::string& folder, const std::string& options) {
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace reliability
