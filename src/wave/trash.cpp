#include "wave/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "wave/fd.h"
#include "wave/file_io.h"
#include "wave/replace.h"
#include "text/message.h"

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

bool Private(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == Sys().geteuid() && (st.st_mode & 022) == 0;
}

// A folder of ours that no one else may change, checked on its descriptor.
bool OwnPrivate(const Fd& dir, struct stat* out = nullptr) {
    struct stat st {};
    if (!dir.ok() || Sys().fstat(dir.get(), &st) != 0) return false;
    if (out) *out = st;
    return Private(st);
}

// The shared .Trash at the top of a file system, as the freedesktop rule
// has it (a sticky folder, not a link: opened without following), and
// owned by root or by us: its owner could move our folder in it at will.
bool SharedTrashAccepted(const struct stat& st) {
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_uid == 0 || st.st_uid == Sys().geteuid());
}

struct TrashDirs {
    std::string path;
    dev_t dev = 0;
    Fd trash, files, info;
    struct stat filesSt {}, infoSt {};
};

// files/ and info/ of the Trash held as trash; made where missing if create.
std::optional<TrashDirs> Prepared(Fd trash, const std::string& path, bool create = true) {
    TrashDirs t;
    struct stat st {};
    if (!OwnPrivate(trash, &st)) return std::nullopt;
    t.dev = st.st_dev;
    t.path = path;
    t.trash = std::move(trash);
    t.files = OpenFolder(t.trash.get(), "files", create);
    t.info = OpenFolder(t.trash.get(), "info", create);
    if (!OwnPrivate(t.files, &t.filesSt) || !OwnPrivate(t.info, &t.infoSt)) return std::nullopt;
    return t;
}

std::optional<TrashDirs> HomeTrash(bool create = true) {
    std::string data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        data = x;
    } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        data = std::string(h) + "/.local/share";
    }
    if (data.empty() || (create && !MakeFolders(data))) return std::nullopt;
    // The user's own folders: a link there is the user's choice.
    Fd dataDir(Sys().open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dataDir.ok()) return std::nullopt;
    return Prepared(OpenFolder(dataDir.get(), "Trash", create), data + "/Trash", create);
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

// A Trash at the top of the file system of device dev: our folder in the
// shared .Trash where that is accepted, else our own .Trash-UID.
std::optional<TrashDirs> TopTrash(const std::string& absolute, dev_t dev, bool create = true) {
    const std::string top = TopDir(absolute, dev);
    const std::string base = top == "/" ? "" : top;
    Fd topDir(Sys().open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat st {};
    if (!topDir.ok() || Sys().fstat(topDir.get(), &st) != 0 || st.st_dev != dev) return std::nullopt;
    const std::string uid = std::to_string(Sys().geteuid());
    Fd shared = OpenFolder(topDir.get(), ".Trash", false);
    if (shared.ok() && Sys().fstat(shared.get(), &st) == 0 && SharedTrashAccepted(st) && st.st_dev == dev) {
        if (auto t = Prepared(OpenFolder(shared.get(), uid.c_str(), create), base + "/.Trash/" + uid, create);
            t && t->dev == dev)
            return t;
    }
    const std::string own = ".Trash-" + uid;
    if (auto t = Prepared(OpenFolder(topDir.get(), own.c_str(), create), base + "/" + own, create);
        t && t->dev == dev)
        return t;
    return std::nullopt;
}

// The Trash a link of a file of device dev goes to.
std::optional<TrashDirs> LinkTrash(const std::string& absolute, dev_t dev, bool create = true) {
    std::optional<TrashDirs> trash = HomeTrash(create);
    if (!trash || trash->dev != dev) trash = TopTrash(absolute, dev, create);
    return trash;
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

constexpr char kHiddenCopy[] = ".plenart-copy-";

std::string HiddenCopyName() { return kHiddenCopy + RandomChars(); }

// Copies that a keep killed before they were whole left in the Trash
// folder, which only we may write: each one no live keep holds goes.
void RemoveHiddenCopies(const TrashDirs& t) {
    const int fd = Sys().openat(t.trash.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    DIR* dir = Sys().fdopendir(fd);
    if (!dir) {
        Sys().close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = Sys().readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() == sizeof kHiddenCopy - 1 + kRandomNameChars && n.compare(0, sizeof kHiddenCopy - 1, kHiddenCopy) == 0)
            names.push_back(n);
    }
    Sys().closedir(dir);
    for (const std::string& n : names) {
        Fd copy(Sys().openat(t.trash.get(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        struct stat st {}, there {};
        if (copy.ok() && Sys().fstat(copy.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == Sys().geteuid() &&
            Sys().flock(copy.get(), LOCK_EX | LOCK_NB) == 0 &&
            Sys().fstatat(t.trash.get(), n.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_ino == st.st_ino)
            Sys().unlinkat(t.trash.get(), n.c_str(), 0);
    }
}

TrashEntry Refused(MessageArg why) {
    TrashEntry e;
    e.why = std::move(why);
    return e;
}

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

// kept: the entry as fstatat on the held files/ found it.
TrashEntry Kept(const TrashDirs& t, const std::string& name, bool byCopy, const struct stat& kept) {
    TrashEntry e;
    e.keptPath = t.path + "/files/" + name;
    e.infoPath = t.path + "/info/" + name + kInfoSuffix;
    e.byCopy = byCopy;
    e.filesDev = t.filesSt.st_dev;
    e.filesIno = t.filesSt.st_ino;
    e.infoDev = t.infoSt.st_dev;
    e.infoIno = t.infoSt.st_ino;
    e.keptStat = kept;
    return e;
}

}  // namespace

TrashEntry LinkIntoTrash(int folderFd, const std::string& fileName, const std::string& absolute,
                         const struct stat& st) {
    if (absolute.empty()) return Refused(Message(TextId::KeepFolderUnknown));
    std::optional<TrashDirs> trash = LinkTrash(absolute, st.st_dev);
    if (!trash) return Refused(Message(TextId::KeepNoTrashThere));
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = NumberedName(FileNamePart(absolute), n);
        int err = WriteRecord(*trash, name, absolute);
        if (err == EEXIST) continue;
        if (err != 0) return Refused(Message(TextId::KeepRecordUnwritten, {Cause(err)}));
        if (Sys().linkat(folderFd, fileName.c_str(), trash->files.get(), name.c_str(), 0) != 0) {
            err = errno;
            DropRecord(*trash, name);
            if (err == EEXIST) continue;
            return Refused(Message(TextId::KeepNotLinked, {Cause(err)}));
        }
        // The name may have been given to another file since it was read.
        struct stat linked {};
        if (Sys().fstatat(trash->files.get(), name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
            linked.st_dev != st.st_dev || linked.st_ino != st.st_ino) {
            Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Message(TextId::KeepChanged));
        }
        if ((err = SyncFolders(*trash)) != 0) {
            Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Message(TextId::KeepNotSynced, {Cause(err)}));
        }
        return Kept(*trash, name, false, linked);
    }
    return Refused(Message(TextId::KeepItsTrashFull));
}

TrashEntry LinkIntoTrash(const std::string& path, const struct stat& st) {
    const std::string folder = FolderPart(path);
    Fd dir(Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.ok()) return Refused(Message(TextId::KeepFolderUnknown));
    char* real = Sys().realpath(folder.c_str(), nullptr);
    if (!real) return Refused(Message(TextId::KeepFolderUnknown));
    std::string absolute = real;
    std::free(real);
    absolute = (absolute == "/" ? "" : absolute) + "/" + FileNamePart(path);
    return LinkIntoTrash(dir.get(), FileNamePart(path), absolute, st);
}

TrashEntry CopyIntoTrash(WaveFile& file, const std::string& absolute, const struct stat& st) {
    if (absolute.empty()) return Refused(Message(TextId::KeepFolderUnknown));
    std::optional<TrashDirs> trash = HomeTrash();
    if (!trash) return Refused(Message(TextId::KeepNoHomeTrash));
    RemoveHiddenCopies(*trash);
    // Written whole and flushed beside files/, so that no file manager ever
    // offers a copy half made; a kill leaves it to the next keep.
    std::string hidden;
    struct stat copied {};
    try {
        std::unique_ptr<WaveFile> copy;
        for (int attempt = 0; !copy; ++attempt) {
            hidden = HiddenCopyName();
            try {
                copy = std::make_unique<WaveFile>(trash->trash.get(), hidden, WaveFile::CreateNew{},
                                                  FileNamePart(absolute));
            } catch (const FileError& e) {
                hidden.clear();
                if (e.code() != EEXIST || attempt == 100) throw;
            }
        }
        // Held while it is written: the next keep leaves it alone.
        Sys().flock(copy->fd(), LOCK_EX | LOCK_NB);
        copy->setSize(static_cast<uint64_t>(st.st_size));
        CopyRange(file, *copy, 0, static_cast<uint64_t>(st.st_size));
        if (Sys().fchmod(copy->fd(), st.st_mode & 0777) != 0) copy->fail("write", errno);
        copy->syncData();
        copied = copy->refresh();
        copy->close();
    } catch (const FileError& e) {
        if (!hidden.empty()) Sys().unlinkat(trash->trash.get(), hidden.c_str(), 0);
        return Refused(e.code() != 0 ? MessageArg(Cause(e.code())) : MessageArg(e.message()));
    }
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = NumberedName(FileNamePart(absolute), n);
        // The record first, as the Trash's rules have it: it reserves the name.
        int err = WriteRecord(*trash, name, absolute);
        if (err == EEXIST) continue;
        if (err == 0 && Sys().linkat(trash->trash.get(), hidden.c_str(), trash->files.get(), name.c_str(), 0) != 0) {
            err = errno;
            // Where no second name can be given, the reserved name is taken by a rename.
            struct stat taken {};
            if ((err == EPERM || err == EOPNOTSUPP) &&
                Sys().fstatat(trash->files.get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                Sys().renameat(trash->trash.get(), hidden.c_str(), trash->files.get(), name.c_str()) == 0)
                err = 0;
            if (err != 0) DropRecord(*trash, name);
            if (err == EEXIST) continue;
        } else if (err == 0) {
            // A second name left by a failure here goes with the next keep.
            Sys().unlinkat(trash->trash.get(), hidden.c_str(), 0);
        }
        if (err != 0) {
            Sys().unlinkat(trash->trash.get(), hidden.c_str(), 0);
            return Refused(Cause(err));
        }
        struct stat kept {};
        const bool seen = Sys().fstatat(trash->files.get(), name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0;
        if (!seen || kept.st_dev != copied.st_dev || kept.st_ino != copied.st_ino) {
            // Another's file under the name stays; ours, unseen, goes.
            if (!seen) Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Message(TextId::KeepChanged));
        }
        if ((err = SyncFolders(*trash)) != 0 || Sys().fsync(trash->trash.get()) != 0) {
            if (err == 0) err = errno;
            Sys().unlinkat(trash->files.get(), name.c_str(), 0);
            DropRecord(*trash, name);
            return Refused(Cause(err));
        }
        return Kept(*trash, name, true, kept);
    }
    Sys().unlinkat(trash->trash.get(), hidden.c_str(), 0);
    return Refused(Message(TextId::KeepTrashFull));
}

bool SettleLeftoverLink(const std::string& absolute, const struct stat& st) {
    if (absolute.empty() || st.st_nlink < 2) return false;
    // Nothing is made: a Trash that is not there holds no leftover.
    std::optional<TrashDirs> trash = LinkTrash(absolute, st.st_dev, false);
    if (!trash || trash->dev != st.st_dev) return false;
    const int fd = Sys().openat(trash->files.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* dir = Sys().fdopendir(fd);
    if (!dir) {
        Sys().close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = Sys().readdir(dir))
        if (e->d_ino == st.st_ino) names.push_back(e->d_name);
    Sys().closedir(dir);
    const std::string wanted = "\nPath=" + Escaped(absolute) + "\n";
    bool settled = false;
    for (const std::string& name : names) {
        struct stat there {};
        if (Sys().fstatat(trash->files.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            there.st_dev != st.st_dev || there.st_ino != st.st_ino)
            continue;
        Fd info(Sys().openat(trash->info.get(), (name + kInfoSuffix).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        struct stat is {};
        if (!info.ok() || Sys().fstat(info.get(), &is) != 0 || !S_ISREG(is.st_mode) || is.st_size > 65536) continue;
        std::string text(static_cast<size_t>(is.st_size), '\0');
        if (Sys().pread(info.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) continue;
        if (text.find(wanted) == std::string::npos) continue;
        if (Sys().unlinkat(trash->files.get(), name.c_str(), 0) != 0) continue;
        DropRecord(*trash, name);
        settled = true;
    }
    if (settled) SyncFolders(*trash);
    return settled;
}

bool InOwnTrash(int filesFd, const std::string& keptPath) {
    struct stat st {};
    if (Sys().fstat(filesFd, &st) != 0 || !Private(st)) return false;
    const Fd trash(Sys().openat(filesFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!OwnPrivate(trash)) return false;
    const std::string above = FolderPart(FolderPart(FolderPart(keptPath)));
    if (FileNamePart(above) != ".Trash") return true;
    const Fd shared(Sys().openat(trash.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    return shared.ok() && Sys().fstat(shared.get(), &st) == 0 && SharedTrashAccepted(st);
}

void DropFromTrash(const TrashEntry& entry) {
    if (!entry.kept()) return;
    // Only in the very folders the keeping used, and only the entry it made:
    // the paths may lead elsewhere by now.
    const auto drop = [](const std::string& path, dev_t dev, ino_t ino, const struct stat* kept) {
        Fd dir(Sys().open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st {};
        if (!dir.ok() || Sys().fstat(dir.get(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) return;
        const std::string name = FileNamePart(path);
        if (kept && (Sys().fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                     st.st_dev != kept->st_dev || st.st_ino != kept->st_ino))
            return;
        Sys().unlinkat(dir.get(), name.c_str(), 0);
    };
    drop(entry.infoPath, entry.infoDev, entry.infoIno, nullptr);
    drop(entry.keptPath, entry.filesDev, entry.filesIno, &entry.keptStat);
}

}  // namespace plenart
