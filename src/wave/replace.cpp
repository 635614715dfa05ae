#include "wave/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace plenart {
namespace {

constexpr char kTempMark[] = ".plenart-";
constexpr size_t kRandomChars = 6;

// ".NAME.plenart-", the name cut so that the whole stays within NAME_MAX.
std::string TempPrefix(const std::string& target) {
    std::string name = FileNamePart(target);
    const size_t room = NAME_MAX - 1 - (sizeof kTempMark - 1) - kRandomChars;
    if (name.size() > room) name.resize(room);
    return "." + name + kTempMark;
}

std::string RandomChars() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s;
    for (size_t i = 0; i < kRandomChars; ++i) s += kChars[pick(gen)];
    return s;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The names of the extended attributes of fd; none where they are unsupported.
std::vector<std::string> XattrNames(int fd) {
    for (;;) {
        ssize_t size = Sys().flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) return {};
        if (size < 0) throw CannotReplace("its extended attributes cannot be kept");
        std::vector<char> list(static_cast<size_t>(size) + 1);
        ssize_t got = Sys().flistxattr(fd, list.data(), static_cast<size_t>(size));
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) throw CannotReplace("its extended attributes cannot be kept");
        std::vector<std::string> names;
        for (size_t i = 0; i < static_cast<size_t>(got);) {
            std::string n(list.data() + i);
            i += n.size() + 1;
            if (!n.empty()) names.push_back(n);
        }
        return names;
    }
}

void CopyXattrs(int from, int to) {
    const std::vector<std::string> wanted = XattrNames(from);
    // A default ACL of the folder may have given the new file an ACL that
    // the original does not have.
    for (const std::string& n : XattrNames(to))
        if (std::find(wanted.begin(), wanted.end(), n) == wanted.end() && Sys().fremovexattr(to, n.c_str()) != 0)
            throw CannotReplace("its extended attributes cannot be kept");
    for (const std::string& n : wanted) {
        std::vector<char> value;
        ssize_t got;
        for (;;) {
            ssize_t size = Sys().fgetxattr(from, n.c_str(), nullptr, 0);
            if (size < 0) throw CannotReplace("its extended attributes cannot be kept");
            value.resize(static_cast<size_t>(size) + 1);
            got = Sys().fgetxattr(from, n.c_str(), value.data(), static_cast<size_t>(size));
            if (got >= 0 || errno != ERANGE) break;
        }
        if (got < 0 || Sys().fsetxattr(to, n.c_str(), value.data(), static_cast<size_t>(got), 0) != 0)
            throw CannotReplace("its extended attributes cannot be kept");
    }
}

// Copies [begin, end) of from into the same place of to, skipping holes.
void CopyBytes(WaveFile& from, WaveFile& to, uint64_t begin, uint64_t end) {
    std::vector<unsigned char> buf(64 * 1024);
    uint64_t pos = begin;
    while (pos < end) {
        uint64_t dataAt = pos, holeAt = end;
        off_t d = Sys().lseek(from.fd(), static_cast<off_t>(pos), SEEK_DATA);
        if (d < 0 && errno == ENXIO) return;  // only a hole up to the end
        if (d >= 0) {
            dataAt = static_cast<uint64_t>(d);
            off_t h = Sys().lseek(from.fd(), d, SEEK_HOLE);
            if (h >= 0) holeAt = std::min<uint64_t>(end, static_cast<uint64_t>(h));
        } else if (errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
            from.fail("read", errno);
        }
        if (dataAt >= end) return;
        for (uint64_t at = dataAt; at < holeAt;) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), holeAt - at));
            size_t got = from.readAt(at, buf.data(), want);
            if (got == 0) return;  // cut short meanwhile: the check before the rename sees it
            to.writeAt(at, buf.data(), got);
            at += got;
        }
        pos = holeAt;
    }
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string ReplaceTarget(const std::string& path) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

std::string ReplaceObstacle(const WaveFile& file, const struct stat& st, const std::string& target) {
    if (st.st_nlink > 1) return "it has other hard links";
    if (::faccessat(AT_FDCWD, FolderPart(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "its folder is not writable";
    struct statvfs fs {};
    if (Sys().fstatvfs(file.fd(), &fs) == 0) {
        const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        const uint64_t needed = static_cast<uint64_t>(st.st_blocks) * 512;
        if (free < needed) return "too little free space for a copy";
    }
    return {};
}

void RemoveLeftovers(const std::string& target, LeftoverNames* known) {
    const std::string folder = FolderPart(target);
    const std::string prefix = TempPrefix(target);
    LeftoverNames here;
    if (!known) known = &here;
    auto found = known->find(folder);
    if (found == known->end()) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                std::string n = e->d_name;
                const size_t mark = n.size() - std::min(n.size(), sizeof kTempMark - 1 + kRandomChars);
                if (n[0] == '.' && mark > 0 && n.compare(mark, sizeof kTempMark - 1, kTempMark) == 0)
                    names.push_back(n);
            }
            ::closedir(dir);
        }
        found = known->emplace(folder, std::move(names)).first;
    }
    std::vector<std::string>& names = found->second;
    for (auto it = names.begin(); it != names.end();) {
        const std::string& n = *it;
        if (n.size() != prefix.size() + kRandomChars || n.compare(0, prefix.size(), prefix) != 0) {
            ++it;
            continue;
        }
        const std::string path = Join(folder, n);
        int fd = Sys().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd >= 0) {
            struct stat st {};
            // A run that still writes it holds its lock.
            if (Sys().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Sys().flock(fd, LOCK_EX | LOCK_NB) == 0)
                Sys().unlink(path.c_str());
            Sys().close(fd);
        }
        it = names.erase(it);
    }
}

Replacement::Replacement(WaveFile& original, const struct stat& st, const std::string& target)
    : original_(original), st_(st), target_(target) {
    const std::string base = Join(FolderPart(target), TempPrefix(target));
    for (int attempt = 0; !temp_; ++attempt) {
        tempPath_ = base + RandomChars();
        try {
            temp_ = std::make_unique<WaveFile>(tempPath_, WaveFile::CreateNew{}, FileNamePart(target));
        } catch (const FileError& e) {
            if (e.code() == EEXIST && attempt < 100) continue;
            tempPath_.clear();
            if (e.code() == EACCES || e.code() == EPERM || e.code() == EROFS)
                throw CannotReplace("its folder is not writable");
            throw;
        }
    }
    try {
        // Held while the temporary is written, so that no other run takes
        // it for a leftover. Where locks are not supported, the lock on the
        // original still keeps other runs away.
        Sys().flock(temp_->fd(), LOCK_EX | LOCK_NB);
        struct stat ts = temp_->refresh();
        if ((ts.st_uid != st.st_uid || ts.st_gid != st.st_gid) &&
            Sys().fchown(temp_->fd(), st.st_uid, st.st_gid) != 0)
            throw CannotReplace("its owner or group cannot be kept");
        CopyXattrs(original.fd(), temp_->fd());
        temp_->setSize(static_cast<uint64_t>(st.st_size));
    } catch (...) {
        temp_.reset();
        Sys().unlink(tempPath_.c_str());
        throw;
    }
}

Replacement::~Replacement() {
    if (committed_ || tempPath_.empty()) return;
    Sys().unlink(tempPath_.c_str());
}

void Replacement::copyOutside(const SampleRange& range) {
    const uint64_t size = static_cast<uint64_t>(st_.st_size);
    CopyBytes(original_, *temp_, 0, std::min(range.begin, size));
    CopyBytes(original_, *temp_, std::max(range.begin, std::min(range.end, size)), size);
}

Replacement::Committed Replacement::commit(const FileIdentity& read, bool sync,
                                           const std::function<void()>& beforeRename) {
    // Last, as a write by another than root clears the set-id bits.
    if (Sys().fchmod(temp_->fd(), st_.st_mode & 07777) != 0) temp_->fail("write", errno);
    if (sync) temp_->syncData();
    Committed c;
    c.identity = FileIdentity::Of(temp_->refresh());
    temp_->close();
    struct stat now = original_.refresh();
    struct stat there {};
    if (!FileIdentity::Of(now).unchanged(read) || ::stat(target_.c_str(), &there) != 0 ||
        !FileIdentity::Of(there).sameFile(read))
        throw FileError(FileNamePart(target_) + " was changed by another program during the run; it is left as it was");
    if (beforeRename) beforeRename();
    if (Sys().rename(tempPath_.c_str(), target_.c_str()) != 0) original_.fail("replace", errno);
    committed_ = true;
    if (sync) {
        const std::string folder = FolderPart(target_);
        int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        int err = fd < 0 ? errno : 0;
        if (fd >= 0 && Sys().fsync(fd) != 0) err = errno;
        if (fd >= 0) Sys().close(fd);
        if (err != 0)
            c.warning = "the folder of " + FileNamePart(target_) + " could not be synced: " + std::strerror(err);
    }
    return c;
}

}  // namespace plenart
