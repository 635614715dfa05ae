#include "wave/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "wave/file_io.h"

namespace plenart {
namespace {

std::string Escaped(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.~", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string AbsolutePath(const std::string& path) {
    char* folder = ::realpath(FolderPart(path).c_str(), nullptr);
    if (!folder) return {};
    std::string f = folder;
    std::free(folder);
    return (f == "/" ? "" : f) + "/" + FileNamePart(path);
}

bool IsOwnPlainFolder(const std::string& path, uid_t uid) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Creates path and the folders above it that are missing, 0700.
bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = FolderPart(path);
    if (parent != path && !MakeFolders(parent)) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool Prepared(const std::string& trash) {
    return MakeFolders(trash + "/files") && MakeFolders(trash + "/info");
}

// The folder on the same file system as the file, nearest to the root.
std::string TopDir(const std::string& absolute, dev_t dev) {
    std::string dir = FolderPart(absolute);
    for (;;) {
        if (dir == "/") return dir;
        const std::string up = FolderPart(dir);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return dir;
        dir = up;
    }
}

// The Trash folder for a file on device dev, made ready; empty when none.
std::string TrashFor(const std::string& absolute, dev_t dev) {
    const uid_t uid = ::geteuid();
    std::string data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        data = x;
    } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        data = std::string(h) + "/.local/share";
    }
    if (!data.empty()) {
        const std::string home = data + "/Trash";
        // The nearest folder that exists tells the file system of the home Trash.
        std::string probe = home;
        struct stat st {};
        while (::stat(probe.c_str(), &st) != 0 && probe != "/") probe = FolderPart(probe);
        if (st.st_dev == dev && Prepared(home)) return home;
    }
    const std::string top = TopDir(absolute, dev);
    const std::string base = top == "/" ? "" : top;
    const std::string shared = base + "/.Trash";
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + std::to_string(uid);
        if ((IsOwnPlainFolder(mine, uid) || ::mkdir(mine.c_str(), 0700) == 0) && IsOwnPlainFolder(mine, uid) &&
            Prepared(mine))
            return mine;
    }
    const std::string own = base + "/.Trash-" + std::to_string(uid);
    if (!IsOwnPlainFolder(own, uid)) ::mkdir(own.c_str(), 0700);
    if (IsOwnPlainFolder(own, uid) && Prepared(own)) {
        struct stat t {};
        if (::stat(own.c_str(), &t) == 0 && t.st_dev == dev) return own;
    }
    return {};
}

std::string NumberedName(const std::string& name, int n) {
    if (n == 1) return name;
    const auto dot = name.find_last_of('.');
    // Appended, not "." + to_string(n): GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    std::string suffix = ".";
    suffix += std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string Now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace

TrashEntry LinkIntoTrash(const std::string& path, const struct stat& st) {
    auto refused = [](std::string why) { return TrashEntry{std::move(why), {}, {}}; };
    const std::string absolute = AbsolutePath(path);
    if (absolute.empty()) return refused("its folder cannot be found");
    const std::string trash = TrashFor(absolute, st.st_dev);
    if (trash.empty()) return refused("there is no Trash on its file system");
    const std::string record = "[Trash Info]\nPath=" + Escaped(absolute) + "\nDeletionDate=" + Now() + "\n";
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = NumberedName(FileNamePart(path), n);
        const std::string info = trash + "/info/" + name + ".trashinfo";
        const std::string kept = trash + "/files/" + name;
        // The record first, created exclusively: that reserves the name.
        int fd = Sys().open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return refused(std::string("its record cannot be written: ") + std::strerror(errno));
        ssize_t wrote = Sys().pwrite(fd, record.data(), record.size(), 0);
        int err = wrote == static_cast<ssize_t>(record.size()) ? 0 : wrote < 0 ? errno : ENOSPC;
        if (Sys().close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
        if (err == 0 && Sys().link(path.c_str(), kept.c_str()) == 0) return TrashEntry{{}, kept, info};
        if (err == 0) err = errno;
        Sys().unlink(info.c_str());
        if (err == EEXIST) continue;
        return refused(std::string("it cannot be linked there: ") + std::strerror(err));
    }
    return refused("its Trash holds too many files of that name");
}

}  // namespace plenart
