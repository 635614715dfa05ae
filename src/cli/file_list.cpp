/*
 * Turns the command's file names into the files to process. ListFiles moves settings.files aside,
 * appends the names read by ReadAll and split by SplitNames, and for each name that is a folder
 * has one Lister walk it depth first, pushing paths back into settings.files. Every read error
 * becomes an escaped line in the returned problem list. The Lister keeps the set of folders on the
 * current descent, keyed by device and inode, so a folder reached again through a bind mount is
 * skipped instead of walked without end. Names that are not folders pass through unchanged, in the
 * order given.
 */
#include "cli/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <strings.h>
#include <utility>

#include "cli/cli_output.h"
#include "wave/file_io.h"

namespace plenart::cli {
namespace {

// True only for names longer than four bytes whose last four bytes are .wav in any case, so
// "X.WAV" is taken and a bare ".wav" is not.
bool HasWaveExtension(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
}

// Adds a slash only when the folder lacks one: "a/" and "x.wav" give "a/x.wav", and so do "a" and
// "x.wav".
std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// One standard-error line with the path escaped, so a name can neither split the line nor send
// terminal controls; error is an errno value turned into the system's text.
std::string Problem(const std::string& path, const std::string& what, int error) {
    return "plenart-cli: " + EscapeForRow(path) + ": " + what + ": " + std::strerror(error);
}

// Walks folders for ListFiles, appending .wav paths to files_ and error lines to problems_, both
// owned by the caller. onPath_ holds the device and inode of each folder on the current descent:
// added on entry, removed on leaving. Only a folder that contains itself is skipped, not one
// reached twice by separate routes.
class Lister {
public:
    Lister(const Settings& s, std::vector<std::string>& files, std::vector<std::string>& problems)
        : s_(s), files_(files), problems_(problems) {}

    // The folder's files, held open as fd (taken over), reached by path.
    void folder(int fd, const std::string& path, dev_t device) {
        struct stat here {};
        // Each early return closes fd itself, because the folder was handed over to this call.
        if (Sys().fstat(fd, &here) != 0) {
            problems_.push_back(Problem(path, "cannot read the folder", errno));
            Sys().close(fd);
            return;
        }
        // A bind mount can hold its own folder: never go round.
        if (!onPath_.insert({here.st_dev, here.st_ino}).second) {
            Sys().close(fd);
            return;
        }
        // On success fdopendir takes over the descriptor and closedir later closes it; on failure
        // fd is still open here, so it is closed, and the folder leaves onPath_ so the set keeps
        // matching the current path.
        DIR* dir = Sys().fdopendir(fd);
        if (!dir) {
            problems_.push_back(Problem(path, "cannot read the folder", errno));
            Sys().close(fd);
            onPath_.erase({here.st_dev, here.st_ino});
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error, so errno is cleared before every
        // call; a non-zero errno after the loop then means a read error rather than a stale value.
        errno = 0;
        while (dirent* e = Sys().readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        if (errno != 0) problems_.push_back(Problem(path, "cannot read the folder", errno));
        // Sorting by bytes makes the listing independent of the directory's own order, and
        // subfolders are entered at their sorted place among the files.
        std::sort(names.begin(), names.end());
        const int dirFd = dirfd(dir);
        for (const std::string& name : names) {
            const std::string full = Join(path, name);
            struct stat link {};
            // An entry that vanished or cannot be examined is passed over without a problem line.
            if (Sys().fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(link.st_mode)) {
                // device stays the starting folder's for the whole walk, so with oneFileSystem a
                // subfolder on any other device is treated as a mount and skipped.
                if (!s_.recursive || (s_.oneFileSystem && link.st_dev != device)) continue;
                // O_NOFOLLOW makes the open fail if the entry has become a symbolic link since
                // fstatat looked at it.
                const int sub = Sys().openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
                if (sub < 0) {
                    problems_.push_back(Problem(full, "cannot read the folder", errno));
                    continue;
                }
                // The recursive call owns and closes sub; meanwhile this folder stays open, so a
                // deep tree holds one descriptor per level.
                folder(sub, full, device);
                continue;
            }
            if (!HasWaveExtension(name)) continue;
            // A link to a file counts, as in the window; one to a folder does not.
            struct stat target {};
            // A dangling link fails the second fstatat and is still listed, so the run reports it.
            if (S_ISLNK(link.st_mode) && Sys().fstatat(dirFd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
                continue;
            files_.push_back(full);
        }
        Sys().closedir(dir);
        // Leaving removes the folder from onPath_, so another route to the same folder is still
        // walked.
        onPath_.erase({here.st_dev, here.st_ino});
    }

private:
    const Settings& s_;
    std::vector<std::string>& files_;
    std::vector<std::string>& problems_;
    std::set<std::pair<dev_t, ino_t>> onPath_;
};

// The whole of a list file, or of standard input for "-".
bool ReadAll(const std::string& path, std::string* text, int* error) {
    // "-" reads standard input, which is left open afterwards; only a descriptor opened here is
    // closed.
    const bool in = path == "-";
    const int fd = in ? STDIN_FILENO : Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = Sys().read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error stops the loop, leaving what
        // was read in text and errno in *error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    if (!in) Sys().close(fd);
    return ok;
}

}  // namespace

// Cuts at each separator; stop > start drops empty names, so "a\n\nb" gives a and b. A text
// without a final separator still yields its last name. Only NUL lists can hold names that contain
// a newline.
std::vector<std::string> SplitNames(const std::string& text, bool nullSeparated) {
    std::vector<std::string> names;
    const char end = nullSeparated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        if (stop > start) names.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

std::vector<std::string> ListFiles(Settings& s) {
    std::vector<std::string> problems;
    // The given names are moved out so settings.files can be refilled with their expansion; clear
    // puts the moved-from vector into a known empty state.
    std::vector<std::string> given = std::move(s.files);
    s.files.clear();
    if (s.filesFrom) {
        std::string text;
        int error = 0;
        if (ReadAll(*s.filesFrom, &text, &error)) {
            std::vector<std::string> listed = SplitNames(text, s.nullSeparated);
            given.insert(given.end(), listed.begin(), listed.end());
        } else {
            // An unreadable list adds a problem, but the names given as arguments are still
            // expanded.
            problems.push_back(Problem(*s.filesFrom, "cannot read the list", error));
        }
    }
    // One Lister serves all names; its onPath_ is empty between walks, because each walk removes
    // the folders it added.
    Lister lister(s, s.files, problems);
    for (const std::string& path : given) {
        struct stat st {};
        // A folder named on the command line counts through a symbolic link,
        // as it does for ls and find -H.
        const int fd = Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)
                           ? Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)
                           : -1;
        // fd is also -1 for a folder that open refuses, so such a name goes on as given.
        if (fd < 0) {
            s.files.push_back(path);  // a file, or what the run will refuse
            continue;
        }
        const size_t before = s.files.size();
        lister.folder(fd, path, st.st_dev);
        // Comparing sizes tells whether the walk added anything, files from subfolders included.
        if (s.files.size() == before) s.files.push_back(path);
    }
    // The problems are in the order met: the list file's first, then each folder's.
    return problems;
}

}  // namespace plenart::cli
