#include "wave/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "wave/file_io.h"
#include "wave/texts.h"

namespace plenart {
namespace {

constexpr char kInfoSuffix[] = ".trashinfo";
// The longest name under files/ whose record's name still fits.
constexpr size_t kLongestName = NAME_MAX - (sizeof kInfoSuffix - 1);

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

// "no space left on device": a cause as the end of a sentence.
std::string Cause(int err) {
    std::string s = std::strerror(err);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) Sys().close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) Sys().close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder name in parent, never through a symbolic link; made (0700)
// when missing and create is set.
Fd OpenFolder(int parent, const char* name, bool create) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = Sys().openat(parent, name, flags, 0);
    if (fd < 0 && errno == ENOENT && create) {
        if (Sys().mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd();
        fd = Sys().openat(parent, name, flags, 0);
    }
    return Fd(fd);
}

// A folder of ours that no one else may change, checked on its descriptor.
bool OwnPrivate(const Fd& dir, dev_t* dev = nullptr) {
    struct stat st {};
    if (!dir.ok() || Sys().fstat(dir.get(), &st) != 0) return false;
    if (dev) *dev = st.st_dev;
    return S_ISDIR(st.st_mode) && st.st_uid == Sys().geteuid() && (st.st_mode & 022) == 0;
}

struct TrashDirs {
    std::string path;
    dev_t dev = 0;
    Fd files, info;
};

// files/ and info/ of the Trash held as trash.
std::optional<TrashDirs> Prepared(const Fd& trash, const std::string& path) {
    TrashDirs t;
    if (!OwnPrivate(trash, &t.dev)) return std::nullopt;
    t.path = path;
    t.files = OpenFolder(trash.get(), "files", true);
    t.info = OpenFolder(trash.get(), "info", true);
    if (!OwnPrivate(t.files) || !OwnPrivate(t.info)) return std::nullopt;
    return t;
}

std::optional<TrashDirs> HomeTrash() {
    std::string data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        data = x;
    } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        data = std::string(h) + "/.local/share";
    }
    if (data.empty() || !MakeFolders(data)) return std::nullopt;
    // The user's own folders: a link there is the user's choice.
    Fd dataDir(Sys().open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dataDir.ok()) return std::nullopt;
    return Prepared(OpenFolder(dataDir.get(), "Trash", true), data + "/Trash");
}

// The folder on the same file system as the file, nearest to the root.
std::string TopDir(const std::string& absolute, dev_t dev) {
    std::string dir = FolderPart(absolute);
    for (;;) {
        if (dir == "/") return dir;
        const std::string up = FolderPart(dir);
        struct stat st {};
        if (Sys().fstatat(AT_FDCWD, up.c_str(), &st, 0) != 0 || st.st_dev != dev) return dir;
        dir = up;
    }
}

// A Trash at the top of the file system of device dev: the shared .Trash's
// folder of ours if it is sticky, else our own .Trash-UID.
std::optional<TrashDirs> TopTrash(const std::string& absolute, dev_t dev) {
    const std::string top = TopDir(absolute, dev);
    const std::string base = top == "/" ? "" : top;
    Fd topDir(Sys().open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat st {};
    if (!topDir.ok() || Sys().fstat(topDir.get(), &st) != 0 || st.st_dev != dev) return std::nullopt;
    const std::string uid = std::to_string(Sys().geteuid());
    Fd shared = OpenFolder(topDir.get(), ".Trash", false);
    if (shared.ok() && Sys().fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        st.st_dev == dev) {
        if (auto t = Prepared(OpenFolder(shared.get(), uid.c_str(), true), base + "/.Trash/" + uid);
            t && t->dev == dev)
            return t;
    }
    const std::string own = ".Trash-" + uid;
    if (auto t = Prepared(OpenFolder(topDir.get(), own.c_str(), true), base + "/" + own); t && t->dev == dev)
        return t;
    return std::nullopt;
}

// name cut to at most room bytes, its extension kept, never inside a
// character of several bytes.
std::string Fitted(const std::string& name, size_t room) {
    if (name.size() <= room) return name;
    const auto dot = name.find_last_of('.');
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    size_t cut = room - ext.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + ext;
}

std::string NumberedName(const std::string& whole, int n) {
    // Appended, not "." + to_string(n): GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    std::string suffix;
    if (n > 1) {
        suffix = ".";
        suffix += std::to_string(n);
    }
    const std::string name = Fitted(whole, kLongestName - suffix.size());
    if (n == 1) return name;
    const auto dot = name.find_last_of('.');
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

TrashEntry Refused(std::string why) { return TrashEntry{std::move(why), {}, {}, false}; }

// Writes the record for a name that is free in both folders; EEXIST when
// the name is taken.
int WriteRecord(const TrashDirs& t, const std::string& name, const std::string& absolute) {
    const std::string record = "[Trash Info]\nPath=" + Escaped(absolute) + "\nDeletionDate=" + Now() + "\n";
    const std::string info = name + kInfoSuffix;
    // Created exclusively: that reserves the name.
    int fd = Sys().openat(t.info.get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ssize_t wrote = Sys().pwrite(fd, record.data(), record.size(), 0);
    int err = wrote == static_cast<ssize_t>(record.size()) ? 0 : wrote < 0 ? errno : ENOSPC;
    if (err == 0 && Sys().fdatasync(fd) != 0) err = errno;
    if (Sys().close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) Sys().unlinkat(t.info.get(), info.c_str(), 0);
    return err;
}

void DropRecord(const TrashDirs& t, const std::string& name) {
    Sys().unlinkat(t.info.get(), (name + kInfoSuffix).c_str(), 0);
}

// Both Trash folders made durable; the cause when not.
int SyncFolders(const TrashDirs& t) {
    if (Sys().fsync(t.files.get()) != 0 || Sys().fsync(t.info.get()) != 0) return errno;
    return 0;
}

TrashEntry Kept(const TrashDirs& t, const std::string& name, bool byCopy) {
    return TrashEntry{{}, t.path + "/files/" + name, t.path + "/info/" + name + kInfoSuffix, byCopy};
}

}  // namespace

TrashEntry LinkIntoTrash(int folderFd, const std::string& fileName, const std::string& absolute,
                         const struct stat& st) {
    if (absolute.empty()) return Refused(Say(TextId::KeepFolderUnknown));
    std::optional<TrashDirs> trash = HomeTrash();
    if (!trash || trash->dev != st.st_dev) trash = TopTrash(absolute, st.st_dev);
    if (!trash) return Refused(Say(TextId::KeepNoTrashThere));
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = NumberedName(FileNamePart(absolute), n);
        int err = WriteRecord(*trash, name, absolute);
        if (err == EEXIST) continue;
        if (err != 0) return Refused(Say(TextId::KeepRecordUnwritten, {Cause(err)}));
        if (Sys().linkat(folderFd, fileName.c_str(), trash->files.get(), name.c_str(), 0) != 0) {
            err = errno;
            DropRecord(*trash, name);
            if (err == EEXIST) continue;
            return Refused(Say(TextId::KeepNotLinked, {Cause(err)}));
        }
        // The name may have been given to another file since it was read.
        struct stat linked {};
        if (Sys().fstatat(trash->files.get(), name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
            linked.st_dev != st.st_dev || linked.st_ino != st.st_ino) {
            Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Say(TextId::KeepChanged));
        }
        if ((err = SyncFolders(*trash)) != 0) {
            Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Say(TextId::KeepNotSynced, {Cause(err)}));
        }
        return Kept(*trash, name, false);
    }
    return Refused(Say(TextId::KeepItsTrashFull));
}

TrashEntry LinkIntoTrash(const std::string& path, const struct stat& st) {
    const std::string folder = FolderPart(path);
    Fd dir(Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.ok()) return Refused(Say(TextId::KeepFolderUnknown));
    char* real = Sys().realpath(folder.c_str(), nullptr);
    if (!real) return Refused(Say(TextId::KeepFolderUnknown));
    std::string absolute = real;
    std::free(real);
    absolute = (absolute == "/" ? "" : absolute) + "/" + FileNamePart(path);
    return LinkIntoTrash(dir.get(), FileNamePart(path), absolute, st);
}

TrashEntry CopyIntoTrash(WaveFile& file, const std::string& absolute, const struct stat& st) {
    if (absolute.empty()) return Refused(Say(TextId::KeepFolderUnknown));
    std::optional<TrashDirs> trash = HomeTrash();
    if (!trash) return Refused(Say(TextId::KeepNoHomeTrash));
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = NumberedName(FileNamePart(absolute), n);
        int err = WriteRecord(*trash, name, absolute);
        if (err == EEXIST) continue;
        if (err != 0) return Refused(Cause(err));
        bool created = false;
        try {
            WaveFile copy(trash->files.get(), name, WaveFile::CreateNew{}, FileNamePart(absolute));
            created = true;
            copy.setSize(static_cast<uint64_t>(st.st_size));
            CopyRange(file, copy, 0, static_cast<uint64_t>(st.st_size));
            if (Sys().fchmod(copy.fd(), st.st_mode & 0777) != 0) copy.fail("write", errno);
            copy.syncData();
            copy.close();
            if ((err = SyncFolders(*trash)) != 0) throw FileError(Cause(err), err);
            return Kept(*trash, name, true);
        } catch (const FileError& e) {
            if (created) Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            if (!created && e.code() == EEXIST) continue;
            return Refused(e.code() != 0 ? Cause(e.code()) : e.what());
        }
    }
    return Refused(Say(TextId::KeepTrashFull));
}

void DropFromTrash(const TrashEntry& entry) {
    if (!entry.kept()) return;
    Sys().unlink(entry.infoPath.c_str());
    Sys().unlink(entry.keptPath.c_str());
}

}  // namespace plenart
