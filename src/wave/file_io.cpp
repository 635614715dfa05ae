#include "wave/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "text/message.h"

namespace plenart {
namespace {

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SysOpenat(int dirfd, const char* name, int flags, mode_t mode) { return ::openat(dirfd, name, flags, mode); }
int SysFcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

const SystemCalls kDefaultCalls{
    &SysOpen,      &::close,     &::fstat,     &::pread,      &::pwrite,
    &::fdatasync,  &::fsync,     &::ftruncate, &::lseek,      &::flock,
    &::fchown,     &::fchmod,    &::flistxattr, &::fgetxattr, &::fsetxattr,
    &::fremovexattr, &::fstatvfs, &::rename,   &::link,       &::unlink,
    &SysOpenat,    &::fstatat,   &::linkat,    &::renameat,   &::unlinkat,
    &::mkdirat,    &::faccessat, &::fdopendir, &::readlinkat, &::readdir,
    &::closedir,   &::realpath,  &::geteuid,  &::read,       &::write,
    &::futimens,   &SysFcntl,    &::statx,
};
SystemCalls gCalls = kDefaultCalls;

std::string SelfFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// folderFd < 0: path as it is; else name in that folder, not followed.
int OpenChecked(int folderFd, const std::string& path, Access access, uint64_t* size, int* err) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const bool writes = access != Access::ReadOnly;
    int fd;
    do {
        fd = folderFd < 0 ? Sys().open(path.c_str(), flags, 0)
                          : Sys().openat(folderFd, path.c_str(), flags | O_NOFOLLOW, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st {};
    int e = 0;
    if (Sys().fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (writes && (st.st_mode & 0222) == 0)
        e = EACCES;
    else if (access == Access::ReadUntilWritten) {
        // As an open for writing would refuse it, read-only file systems
        // and immutable files among them; the file itself where /proc shows it.
        int rc = Sys().faccessat(AT_FDCWD, SelfFd(fd).c_str(), W_OK, AT_EACCESS);
        if (rc != 0 && errno == ENOENT)
            rc = Sys().faccessat(folderFd < 0 ? AT_FDCWD : folderFd, path.c_str(), W_OK, AT_EACCESS);
        struct statx sx {};
        if (rc != 0)
            e = errno;
        else if (Sys().statx(fd, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_APPEND) &&
                 (sx.stx_attributes & STATX_ATTR_APPEND))
            e = EPERM;  // only appended to, which an open without O_APPEND is refused
    }
    if (e != 0) {
        Sys().close(fd);
        *err = e;
        return -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The access mode of descriptor fd of the process folder pid in /proc, or
// -1 when it cannot be read.
int AccessMode(int proc, const std::string& pid, const char* fd) {
    const std::string info = pid + "/fdinfo/" + fd;
    const int in = Sys().openat(proc, info.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) return -1;
    char text[512];
    ssize_t n;
    do {
        n = Sys().read(in, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    Sys().close(in);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (!flags) return -1;
    return static_cast<int>(std::strtoul(flags + 6, nullptr, 8)) & O_ACCMODE;
}

// Whether a process other than this one has the file (dev, ino) open for
// writing, among those whose descriptors we may look into: all as root,
// else our own user's. False where /proc cannot be read.
bool WrittenElsewhere(dev_t dev, ino_t ino) {
    const int proc = Sys().openat(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (proc < 0) return false;
    DIR* all = Sys().fdopendir(proc);
    if (!all) {
        Sys().close(proc);
        return false;
    }
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (!found) {
        dirent* p = Sys().readdir(all);
        if (!p) break;
        if (!AllDigits(p->d_name) || self == p->d_name) continue;
        const std::string pid = p->d_name;
        const int fds = Sys().openat(proc, (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fds < 0) continue;  // ended meanwhile, or not ours to see
        DIR* list = Sys().fdopendir(fds);
        if (!list) {
            Sys().close(fds);
            continue;
        }
        while (dirent* d = Sys().readdir(list)) {
            if (!AllDigits(d->d_name)) continue;
            struct stat st {};
            // Followed: the descriptor's own file.
            if (Sys().fstatat(fds, d->d_name, &st, 0) != 0 || st.st_dev != dev || st.st_ino != ino) continue;
            const int mode = AccessMode(proc, pid, d->d_name);
            if (mode == O_WRONLY || mode == O_RDWR) {
                found = true;
                break;
            }
        }
        Sys().closedir(list);
    }
    Sys().closedir(all);
    return found;
}

}  // namespace

SystemCalls& Sys() { return gCalls; }
void ResetSystemCalls() { gCalls = kDefaultCalls; }

std::string FileNamePart(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = FolderPart(path);
    if (parent != path && !MakeFolders(parent)) return false;
    return Sys().mkdirat(AT_FDCWD, path.c_str(), 0700) == 0 || errno == EEXIST;
}

WaveFile::WaveFile(const std::string& path, Access access)
    : path_(path), shownAs_(FileNamePart(path)), lateWriter_(access == Access::ReadUntilWritten) {
    int err = 0;
    fd_ = OpenChecked(-1, path, access, &size_, &err);
    if (fd_ < 0) fail("open", err);
}

WaveFile::WaveFile(int folderFd, const std::string& name, const std::string& path, Access access)
    : path_(path), shownAs_(FileNamePart(path)), lateWriter_(access == Access::ReadUntilWritten) {
    int err = 0;
    fd_ = OpenChecked(folderFd, name, access, &size_, &err);
    if (fd_ < 0) fail("open", err);
}

WaveFile::WaveFile(const std::string& path, CreateNew, const std::string& shownAs)
    : path_(path), shownAs_(shownAs) {
    do {
        fd_ = Sys().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("create", errno);
}

WaveFile::WaveFile(int folderFd, const std::string& name, CreateNew, const std::string& shownAs)
    : path_(name), shownAs_(shownAs) {
    do {
        fd_ = Sys().openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("create", errno);
}

WaveFile::~WaveFile() {
    if (writeFd_ >= 0) Sys().close(writeFd_);
    if (fd_ >= 0) Sys().close(fd_);
}

int WaveFile::release() {
    if (writeFd_ >= 0) Sys().close(writeFd_);
    writeFd_ = -1;
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void WaveFile::inUse() const { throw InUse(Message(TextId::ErrorInUse, {shownAs_}), EBUSY); }

bool WaveFile::othersWriting() {
    struct stat st {};
    if (Sys().fstat(fd_, &st) != 0) fail("read", errno);
    // A broken lease is told by a signal, SIGIO unless another is set, and
    // SIGIO would end the process: SIGURG is ignored unless a program asks
    // for it. Set before every lease, as letting go of one forgets it.
    if (Sys().fcntl(fd_, F_SETSIG, SIGURG) == 0) {
        if (Sys().fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            watch_ = Watch::Lease;
            return false;
        }
        if (errno == EAGAIN) return true;
    }
    watch_ = Watch::Scan;
    return WrittenElsewhere(st.st_dev, st.st_ino);
}

void WaveFile::checkNoWriter(bool thorough) {
    if (watch_ == Watch::Lease) {
        // While a break is pending the lease reads as the one it is broken to.
        const int lease = Sys().fcntl(fd_, F_GETLEASE, 0);
        if (lease < 0) fail("read", errno);
        if (lease != F_RDLCK) inUse();
    } else if (watch_ == Watch::Scan && thorough) {
        struct stat st {};
        if (Sys().fstat(fd_, &st) != 0) fail("read", errno);
        if (WrittenElsewhere(st.st_dev, st.st_ino)) inUse();
    }
}

int WaveFile::writer() {
    if (!lateWriter_ || writeFd_ >= 0) return lateWriter_ ? writeFd_ : fd_;
    // Our own open for writing would break our lease: let it go first, and
    // look for other writers once ours is open, as no lease can be had then.
    if (watch_ == Watch::Lease) {
        checkNoWriter(false);
        if (Sys().fcntl(fd_, F_SETLEASE, F_UNLCK) != 0) fail("open", errno);
    }
    const bool watched = watch_ != Watch::None;
    watch_ = Watch::None;
    struct stat st {};
    if (Sys().fstat(fd_, &st) != 0) fail("read", errno);
    // The same file, whatever its name is now.
    int fd;
    do {
        fd = Sys().open(SelfFd(fd_).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    // Another program's lease: it would be broken, not waited for.
    if (fd < 0 && errno == EWOULDBLOCK) inUse();
    if (fd < 0) fail("open", errno);
    struct stat now {};
    int e = 0;
    if (Sys().fstat(fd, &now) != 0)
        e = errno;
    else if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        e = ESTALE;
    else if (watched && WrittenElsewhere(st.st_dev, st.st_ino))
        e = EBUSY;
    if (e != 0) {
        Sys().close(fd);
        if (e == EBUSY) inUse();
        fail("open", e);
    }
    writeFd_ = fd;
    return fd;
}

void WaveFile::fail(const char* what, int err) const {
    const std::string_view verb = what;
    const TextId id = verb == "open"      ? TextId::ErrorOpen
                      : verb == "create"  ? TextId::ErrorCreate
                      : verb == "read"    ? TextId::ErrorRead
                      : verb == "close"   ? TextId::ErrorClose
                      : verb == "replace" ? TextId::ErrorReplace
                                          : TextId::ErrorWrite;
    throw FileError(Message(id, {shownAs_, std::strerror(err)}), err);
}

size_t WaveFile::readAt(uint64_t offset, void* buf, size_t count) {
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (done < count) {
        if (offset + done > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            fail("read", EOVERFLOW);
        ssize_t n = Sys().pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", errno);
        }
        if (n == 0) break;  // end of file
        done += static_cast<size_t>(n);
    }
    return done;
}

void WaveFile::writeAt(uint64_t offset, const void* buf, size_t count) {
    size_t done = 0;
    const auto* p = static_cast<const unsigned char*>(buf);
    while (done < count) {
        ssize_t n = Sys().pwrite(writer(), p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        // A write that makes no progress and gives no cause is a full disk.
        if (n == 0) fail("write", ENOSPC);
        done += static_cast<size_t>(n);
    }
}

struct stat WaveFile::refresh() {
    struct stat st {};
    if (Sys().fstat(fd_, &st) != 0) fail("read", errno);
    size_ = static_cast<uint64_t>(st.st_size);
    return st;
}

void WaveFile::setSize(uint64_t size) {
    int rc;
    do {
        rc = Sys().ftruncate(writer(), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("write", errno);
    size_ = size;
}

void WaveFile::syncData() {
    int rc;
    do {
        rc = Sys().fdatasync(writer());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("write", errno);
}

void WaveFile::close() {
    // Both, the one written through first: its close may report a failed write.
    int err = 0;
    for (int* held : {&writeFd_, &fd_}) {
        const int fd = *held;
        *held = -1;
        // A close interrupted by a signal has still released the descriptor on Linux.
        if (fd >= 0 && Sys().close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    }
    if (err != 0) fail("close", err);
}

void CopyRange(WaveFile& from, WaveFile& to, uint64_t begin, uint64_t end) {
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

}  // namespace plenart
