#include "wave/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "text/message.h"

namespace plenart {

const char kTempMarkAttribute[] = "user.plenart.temporary";

namespace {

constexpr char kTempMark[] = ".plenart-";
// What the mark's value starts with; the rest names the run.
constexpr char kMarkValue[] = "plenart ";
// The bytes compared with the original's where no mark can be set.
constexpr size_t kHeaderBytes = 16;


// This process's runs, told from those of any other process.
const std::string& RunMark() {
    static const std::string mark = kMarkValue + std::to_string(::getpid()) + " " + RandomChars();
    return mark;
}

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The names of the extended attributes of fd; none where they are unsupported.
std::vector<std::string> XattrNames(int fd) {
    for (;;) {
        ssize_t size = Sys().flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) return {};
        if (size < 0) throw CannotReplace(Message(TextId::WhyAttributes));
        std::vector<char> list(static_cast<size_t>(size) + 1);
        ssize_t got = Sys().flistxattr(fd, list.data(), static_cast<size_t>(size));
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) throw CannotReplace(Message(TextId::WhyAttributes));
        std::vector<std::string> names;
        for (size_t i = 0; i < static_cast<size_t>(got);) {
            std::string n(list.data() + i);
            i += n.size() + 1;
            if (!n.empty()) names.push_back(n);
        }
        return names;
    }
}

std::string FolderKey(int fd) {
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::vector<std::string> LeftoverLookalikes(int folderFd) {
    std::vector<std::string> names;
    const int fd = Sys().openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return names;
    DIR* dir = Sys().fdopendir(fd);
    if (!dir) {
        Sys().close(fd);
        return names;
    }
    while (dirent* e = Sys().readdir(dir)) {
        std::string n = e->d_name;
        const size_t mark = n.size() - std::min(n.size(), sizeof kTempMark - 1 + kRandomNameChars);
        if (n[0] == '.' && mark > 0 && n.compare(mark, sizeof kTempMark - 1, kTempMark) == 0)
            names.push_back(n);
    }
    Sys().closedir(dir);
    return names;
}

// Whether the open look-alike fd (status st) is a temporary of ours for
// original (status of): ours or the file's owner's, with no other name, and
// it carries our mark, or (the mark is taken off before the rename, and some
// file systems keep none) it has the original's length and its header or
// none yet, or it is empty.
bool IsOurLeftover(int fd, const struct stat& st, int original, const struct stat& of) {
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    if (st.st_uid != Sys().geteuid() && st.st_uid != of.st_uid) return false;
    char value[64];
    const ssize_t got = Sys().fgetxattr(fd, kTempMarkAttribute, value, sizeof value);
    if (got >= static_cast<ssize_t>(sizeof kMarkValue - 1) &&
        std::memcmp(value, kMarkValue, sizeof kMarkValue - 1) == 0)
        return true;
    // Killed before its mark: nothing in it to lose.
    if (st.st_size == 0 && st.st_uid == Sys().geteuid()) return true;
    if (st.st_size != of.st_size) return false;
    unsigned char mine[kHeaderBytes] = {}, theirs[kHeaderBytes] = {};
    const size_t want = static_cast<size_t>(std::min<off_t>(of.st_size, kHeaderBytes));
    if (Sys().pread(fd, theirs, want, 0) != static_cast<ssize_t>(want)) return false;
    if (Sys().pread(original, mine, want, 0) != static_cast<ssize_t>(want)) return false;
    static const unsigned char kZero[kHeaderBytes] = {};
    return std::memcmp(mine, theirs, want) == 0 || std::memcmp(kZero, theirs, want) == 0;
}

}  // namespace

std::string RandomChars() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s;
    for (size_t i = 0; i < kRandomNameChars; ++i) s += kChars[pick(gen)];
    return s;
}

void CopyXattrs(int from, int to) {
    std::vector<std::string> wanted = XattrNames(from);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), kTempMarkAttribute), wanted.end());
    // A default ACL of the folder may have given the new file an ACL that
    // the original does not have.
    for (const std::string& n : XattrNames(to))
        if (n != kTempMarkAttribute && std::find(wanted.begin(), wanted.end(), n) == wanted.end() &&
            Sys().fremovexattr(to, n.c_str()) != 0)
            throw CannotReplace(Message(TextId::WhyAttributes));
    for (const std::string& n : wanted) {
        std::vector<char> value;
        ssize_t got;
        for (;;) {
            ssize_t size = Sys().fgetxattr(from, n.c_str(), nullptr, 0);
            if (size < 0) throw CannotReplace(Message(TextId::WhyAttributes));
            value.resize(static_cast<size_t>(size) + 1);
            got = Sys().fgetxattr(from, n.c_str(), value.data(), static_cast<size_t>(size));
            if (got >= 0 || errno != ERANGE) break;
        }
        if (got < 0 || Sys().fsetxattr(to, n.c_str(), value.data(), static_cast<size_t>(got), 0) != 0)
            throw CannotReplace(Message(TextId::WhyAttributes));
    }
}

FileIdentity FileIdentity::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

HeldFolder::HeldFolder(const std::string& path, const std::string& shownAs) : path_(path) {
    do {
        fd_ = Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int err = errno;
        throw FileError(Message(TextId::ErrorOpen, {shownAs, std::strerror(err)}), err);
    }
}

std::string HeldFolder::absolute() const {
    // The system knows where the folder held is now, even after a rename.
    std::vector<char> buf(PATH_MAX + 1);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const ssize_t n = Sys().readlinkat(AT_FDCWD, self.c_str(), buf.data(), buf.size() - 1);
    if (n > 0 && buf[0] == '/') {
        std::string p(buf.data(), static_cast<size_t>(n));
        if (p.size() < 10 || p.compare(p.size() - 10, 10, " (deleted)") != 0) return p;
    }
    std::string r;
    if (char* real = Sys().realpath(path_.c_str(), nullptr)) {
        r = real;
        std::free(real);
    }
    return r;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) Sys().close(fd_);
}

std::string TempPrefix(const std::string& name) {
    const size_t room = NAME_MAX - 1 - (sizeof kTempMark - 1) - kRandomNameChars;
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string.
    std::string prefix = ".";
    if (name.size() <= room) {
        prefix += name;
    } else {
        // Names that share their first bytes differ in their hash.
        char hash[18];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
        prefix.append(name, 0, room - (sizeof hash - 1));
        prefix += hash;
    }
    prefix += kTempMark;
    return prefix;
}

std::string ReplaceTarget(const std::string& path) {
    struct stat lst {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(lst.st_mode))
        return path;
    char* real = Sys().realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

bool MayFollow(const std::string& path, struct stat* folder) {
    if (path.empty()) return true;
    // The part walked so far, without links; "" is the root.
    std::string done;
    if (path[0] != '/') {
        char* here = Sys().realpath(".", nullptr);
        if (!here) return true;
        done = here;
        std::free(here);
        if (done == "/") done.clear();
    }
    // The parts still to walk, the next one last.
    std::vector<std::string> todo;
    auto push = [&todo](const std::string& p) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= p.size();) {
            const size_t slash = std::min(p.find('/', at), p.size());
            if (slash > at) parts.push_back(p.substr(at, slash - at));
            at = slash + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    // As many links as the system follows in one path.
    for (int hops = 0; !todo.empty();) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            done.erase(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
            continue;
        }
        const std::string in = done.empty() ? "/" : done, at = done + "/" + part;
        struct stat link {}, dir {};
        // Whatever is not there stops the walk; opening it fails on its own.
        if (Sys().fstatat(AT_FDCWD, at.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return true;
        if (todo.empty() && folder && Sys().fstatat(AT_FDCWD, in.c_str(), folder, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        if (!S_ISLNK(link.st_mode)) {
            done = at;
            continue;
        }
        if (++hops > 40 || Sys().fstatat(AT_FDCWD, in.c_str(), &dir, AT_SYMLINK_NOFOLLOW) != 0) return true;
        const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
        if (shared && link.st_uid != Sys().geteuid() && link.st_uid != dir.st_uid) return false;
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = Sys().readlinkat(AT_FDCWD, at.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) return true;
        const std::string next(buf.data(), static_cast<size_t>(n));
        if (next[0] == '/') done.clear();
        push(next);
    }
    return true;
}

Message ReplaceObstacle(const WaveFile& file, const struct stat& st, const HeldFolder& folder) {
    if (st.st_nlink > 1) return Message(TextId::WhyHardLinks);
    if (Sys().faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) return Message(TextId::WhyFolderNotWritable);
    struct statvfs fs {};
    if (Sys().fstatvfs(file.fd(), &fs) == 0) {
        const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        const uint64_t needed = static_cast<uint64_t>(st.st_blocks) * 512;
        if (free < needed) return Message(TextId::WhyNoRoom);
    }
    return {};
}

void RemoveLeftovers(const HeldFolder& folder, const std::string& name, WaveFile& original,
                     const struct stat& of, LeftoverNames* known) {
    RemoveLeftovers(folder.fd(), name, original.fd(), of, known);
}

void RemoveLeftovers(int folderFd, const std::string& name, int original, const struct stat& of,
                     LeftoverNames* known) {
    const std::string prefix = TempPrefix(name);
    LeftoverNames here;
    if (!known) known = &here;
    const std::string key = FolderKey(folderFd);
    auto found = known->find(key);
    if (found == known->end()) found = known->emplace(key, LeftoverLookalikes(folderFd)).first;
    std::vector<std::string>& names = found->second;
    for (auto it = names.begin(); it != names.end();) {
        const std::string& n = *it;
        if (n.size() != prefix.size() + kRandomNameChars || n.compare(0, prefix.size(), prefix) != 0) {
            ++it;
            continue;
        }
        int fd = Sys().openat(folderFd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd >= 0) {
            struct stat st {}, there {};
            // A run that still writes it holds its lock; the name is looked
            // at again last, so that only the file checked is removed.
            if (Sys().fstat(fd, &st) == 0 && IsOurLeftover(fd, st, original, of) &&
                Sys().flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                Sys().fstatat(folderFd, n.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                there.st_dev == st.st_dev && there.st_ino == st.st_ino)
                Sys().unlinkat(folderFd, n.c_str(), 0);
            Sys().close(fd);
        }
        it = names.erase(it);
    }
}

bool MarkAsTemporary(int fd) {
    const std::string& mark = RunMark();
    return Sys().fsetxattr(fd, kTempMarkAttribute, mark.data(), mark.size(), 0) == 0 || errno == ENOTSUP ||
           errno == ENOSYS;
}

namespace {

// A new hidden temporary for name in folder, under a name no other file
// has; its name lands in tempName. Throws the FileError of the create.
std::unique_ptr<WaveFile> CreateTemporary(const HeldFolder& folder, const std::string& name,
                                          const std::string& shownAs, std::string* tempName) {
    const std::string base = TempPrefix(name);
    for (int attempt = 0;; ++attempt) {
        *tempName = base + RandomChars();
        try {
            return std::make_unique<WaveFile>(folder.fd(), *tempName, WaveFile::CreateNew{}, shownAs);
        } catch (const FileError& e) {
            if (e.code() == EEXIST && attempt < 100) continue;
            tempName->clear();
            throw;
        }
    }
}

// The original's bytes outside range (of st's size) into the temporary
// of the same size; holes stay holes.
void CopyOutside(WaveFile& original, WaveFile& temp, const struct stat& st, const SampleRange& range) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    CopyRange(original, temp, 0, std::min(range.begin, size));
    CopyRange(original, temp, std::max(range.begin, std::min(range.end, size)), size);
}

}  // namespace

Replacement::Replacement(WaveFile& original, const struct stat& st, const HeldFolder& folder,
                         const std::string& name)
    : original_(original), st_(st), folder_(folder), name_(name) {
    try {
        temp_ = CreateTemporary(folder, name, name, &tempName_);
    } catch (const FileError& e) {
        if (e.code() == EACCES || e.code() == EPERM || e.code() == EROFS)
            throw CannotReplace(Message(TextId::WhyFolderNotWritable));
        throw;
    }
    try {
        // First, so that a leftover of a run killed at any later moment is
        // known as ours; a file system without marks falls back on length
        // and header.
        if (!MarkAsTemporary(temp_->fd())) throw CannotReplace(Message(TextId::WhyAttributes));
        // Held while the temporary is written, so that no other run takes
        // it for a leftover. Where locks are not supported, the lock on the
        // original still keeps other runs away.
        Sys().flock(temp_->fd(), LOCK_EX | LOCK_NB);
        struct stat ts = temp_->refresh();
        if ((ts.st_uid != st.st_uid || ts.st_gid != st.st_gid) &&
            Sys().fchown(temp_->fd(), st.st_uid, st.st_gid) != 0)
            throw CannotReplace(Message(TextId::WhyOwner));
        // Keeps the mark: the original's attributes come in beside it.
        CopyXattrs(original.fd(), temp_->fd());
        temp_->setSize(static_cast<uint64_t>(st.st_size));
    } catch (...) {
        temp_.reset();
        Sys().unlinkat(folder.fd(), tempName_.c_str(), 0);
        throw;
    }
}

Replacement::~Replacement() {
    if (committed_ || tempName_.empty()) return;
    Sys().unlinkat(folder_.fd(), tempName_.c_str(), 0);
}

void Replacement::copyOutside(const SampleRange& range) { CopyOutside(original_, *temp_, st_, range); }

void Replacement::checkUnchanged(const FileIdentity& read, bool ownLinkAllowed) {
    struct stat now = original_.refresh();
    struct stat there {};
    FileIdentity id = FileIdentity::Of(now);
    // Our own link into the Trash sets the change time and nothing else.
    if (ownLinkAllowed && now.st_nlink == st_.st_nlink + 1) id.ctime = read.ctime;
    // Not followed: a name that became a symbolic link is another file.
    if (!id.unchanged(read) ||
        Sys().fstatat(folder_.fd(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !FileIdentity::Of(there).sameFile(read))
        throw FileError(Message(TextId::ErrorChangedDuringRun, {name_}));
}

Replacement::Committed Replacement::commit(const FileIdentity& read, bool sync,
                                           const std::function<void(const FileIdentity&)>& beforeRename) {
    const int removed = Sys().fremovexattr(temp_->fd(), kTempMarkAttribute);
    if (removed != 0 && errno != ENODATA && errno != ENOTSUP && errno != ENOSYS) temp_->fail("write", errno);
    // Last, as a write by another than root clears the set-id bits.
    if (Sys().fchmod(temp_->fd(), st_.st_mode & 07777) != 0) temp_->fail("write", errno);
    if (sync) temp_->syncData();
    Committed c;
    c.identity = FileIdentity::Of(temp_->refresh());
    temp_->close();
    checkUnchanged(read, false);
    if (beforeRename) {
        beforeRename(c.identity);
        checkUnchanged(read, true);
    }
    // Last before the rename: a writer that opened the original until now
    // would write on into a file no longer at the path.
    original_.checkNoWriter(true);
    if (Sys().renameat(folder_.fd(), tempName_.c_str(), folder_.fd(), name_.c_str()) != 0)
        original_.fail("replace", errno);
    committed_ = true;
    // The rename sets the result's change time; a later row of the run
    // compares against this.
    struct stat result {};
    if (Sys().fstatat(folder_.fd(), name_.c_str(), &result, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileIdentity::Of(result).sameFile(c.identity))
        c.identity = FileIdentity::Of(result);
    if (sync && Sys().fsync(folder_.fd()) != 0)
        c.warning = Message(TextId::NoticeFolderNotSynced, {name_, std::strerror(errno)});
    return c;
}

NewFile::NewFile(WaveFile& original, const struct stat& st, const HeldFolder& folder, const std::string& name,
                 const std::string& shownAs)
    : original_(original), st_(st), folder_(folder), name_(name), shownAs_(shownAs) {
    temp_ = CreateTemporary(folder, name, shownAs, &tempName_);
    try {
        // Known as ours, should the run be killed before it is in place.
        MarkAsTemporary(temp_->fd());
        Sys().flock(temp_->fd(), LOCK_EX | LOCK_NB);
        temp_->setSize(static_cast<uint64_t>(st.st_size));
    } catch (...) {
        temp_.reset();
        Sys().unlinkat(folder.fd(), tempName_.c_str(), 0);
        throw;
    }
}

NewFile::~NewFile() {
    if (placed_ || tempName_.empty()) return;
    Sys().unlinkat(folder_.fd(), tempName_.c_str(), 0);
}

void NewFile::copyOutside(const SampleRange& range) { CopyOutside(original_, *temp_, st_, range); }

Replacement::Committed NewFile::place(bool sync, bool overwrite) {
    const int removed = Sys().fremovexattr(temp_->fd(), kTempMarkAttribute);
    if (removed != 0 && errno != ENODATA && errno != ENOTSUP && errno != ENOSYS) temp_->fail("write", errno);
    // Never the set-id bits: the copy is the user's own file.
    if (Sys().fchmod(temp_->fd(), st_.st_mode & 0777) != 0) temp_->fail("write", errno);
    if (sync) temp_->syncData();
    Replacement::Committed c;
    c.identity = FileIdentity::Of(temp_->refresh());
    temp_->close();
    struct stat there {};
    const bool taken = Sys().fstatat(folder_.fd(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    // Never over the original itself, which the run only reads.
    if (taken && there.st_dev == st_.st_dev && there.st_ino == st_.st_ino)
        throw FileError(Message(TextId::ErrorCreate, {shownAs_, std::strerror(EEXIST)}), EEXIST);
    if (overwrite) {
        if (Sys().renameat(folder_.fd(), tempName_.c_str(), folder_.fd(), name_.c_str()) != 0) {
            const int err = errno;
            throw FileError(Message(TextId::ErrorCreate, {shownAs_, std::strerror(err)}), err);
        }
    } else {
        // A link fails where the name is taken; a rename would replace.
        int err = Sys().linkat(folder_.fd(), tempName_.c_str(), folder_.fd(), name_.c_str(), 0) == 0 ? 0 : errno;
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
            // No hard links here (FAT, some network shares): looked at
            // first, then renamed.
            struct stat now {};
            if (Sys().fstatat(folder_.fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
                err = EEXIST;
            else
                err = Sys().renameat(folder_.fd(), tempName_.c_str(), folder_.fd(), name_.c_str()) == 0 ? 0 : errno;
            if (err == 0) tempName_.clear();
        }
        if (err != 0) throw FileError(Message(TextId::ErrorCreate, {shownAs_, std::strerror(err)}), err);
        placed_ = true;
        if (!tempName_.empty() && Sys().unlinkat(folder_.fd(), tempName_.c_str(), 0) != 0)
            c.warning = Message(TextId::ErrorClose, {tempName_, std::strerror(errno)});
    }
    placed_ = true;
    if (sync && Sys().fsync(folder_.fd()) != 0)
        c.warning = Message(TextId::NoticeFolderNotSynced, {shownAs_, std::strerror(errno)});
    return c;
}

}  // namespace plenart
