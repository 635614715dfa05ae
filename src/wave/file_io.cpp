#include "wave/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "wave/texts.h"

namespace plenart {
namespace {

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SysOpenat(int dirfd, const char* name, int flags, mode_t mode) { return ::openat(dirfd, name, flags, mode); }

const SystemCalls kDefaultCalls{
    &SysOpen,      &::close,     &::fstat,     &::pread,      &::pwrite,
    &::fdatasync,  &::fsync,     &::ftruncate, &::lseek,      &::flock,
    &::fchown,     &::fchmod,    &::flistxattr, &::fgetxattr, &::fsetxattr,
    &::fremovexattr, &::fstatvfs, &::rename,   &::link,       &::unlink,
    &SysOpenat,    &::fstatat,   &::linkat,    &::renameat,   &::unlinkat,
    &::mkdirat,    &::faccessat, &::fdopendir, &::readlinkat, &::readdir,
    &::closedir,   &::realpath,  &::geteuid,  &::read,       &::write,
    &::futimens,
};
SystemCalls gCalls = kDefaultCalls;

// folderFd < 0: path as it is; else name in that folder, not followed.
int OpenChecked(int folderFd, const std::string& path, Access access, uint64_t* size, int* err) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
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
    else if (access == Access::ReadWrite && (st.st_mode & 0222) == 0)
        e = EACCES;
    if (e != 0) {
        Sys().close(fd);
        *err = e;
        return -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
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

WaveFile::WaveFile(const std::string& path, Access access) : path_(path), shownAs_(FileNamePart(path)) {
    int err = 0;
    fd_ = OpenChecked(-1, path, access, &size_, &err);
    if (fd_ < 0) fail("open", err);
}

WaveFile::WaveFile(int folderFd, const std::string& name, const std::string& path, Access access)
    : path_(path), shownAs_(FileNamePart(path)) {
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
    if (fd_ >= 0) Sys().close(fd_);
}

void WaveFile::fail(const char* what, int err) const {
    const std::string_view verb = what;
    const TextId id = verb == "open"      ? TextId::ErrorOpen
                      : verb == "create"  ? TextId::ErrorCreate
                      : verb == "read"    ? TextId::ErrorRead
                      : verb == "close"   ? TextId::ErrorClose
                      : verb == "replace" ? TextId::ErrorReplace
                                          : TextId::ErrorWrite;
    throw FileError(Say(id, {shownAs_, std::strerror(err)}), err);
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
        ssize_t n = Sys().pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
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
        rc = Sys().ftruncate(fd_, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("write", errno);
    size_ = size;
}

void WaveFile::syncData() {
    int rc;
    do {
        rc = Sys().fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("write", errno);
}

void WaveFile::close() {
    int fd = fd_;
    fd_ = -1;
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (Sys().close(fd) != 0 && errno != EINTR) fail("close", errno);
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
