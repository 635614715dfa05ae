/*
 * Finds a readable reason why a path could not be opened by checking, in turn, the rule on
 * following links, existence, file type, read access and, for writing, the mode bits, the inode
 * flags and write access. The first check that fails gives the text, and only a missing file is
 * marked plain.
 */
#include "cli/open_cause.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wave/replace.h"

namespace plenart::cli {
namespace {

// Reads the inode flags with the FS_IOC_GETFLAGS ioctl; O_NONBLOCK keeps the open of a FIFO from
// blocking, and any failure counts as not append-only.
bool AppendOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int flags = 0;
    const bool append = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    ::close(fd);
    return append;
}

}  // namespace

Cause CauseOf(const std::string& path, bool forWriting) {
    // MayFollow is checked first, so a refused link is named even when its target exists.
    if (!MayFollow(path)) return {"it leads through another user's symbolic link in a shared folder"};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        switch (error) {
            case ENOENT:
                // stat followed the link and found nothing; lstat tells whether the last part is a
                // link that points nowhere.
                if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    return {"it is a symbolic link to nothing"};
                return {"no such file", true};
            case ELOOP: return {"a loop of symbolic links"};
            case ENAMETOOLONG: return {"the name is too long"};
            case EACCES: return {"a folder on the way may not be entered"};
            case ENOTDIR: return {"a part of the path is not a folder"};
        }
        // Other errors fall back to the system's own message.
        return {std::strerror(error)};
    }
    if (S_ISDIR(st.st_mode)) return {"it is a folder"};
    if (!S_ISREG(st.st_mode)) return {"it is not a regular file"};
    // AT_EACCESS tests with the effective user and group, as an open would.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return {errno == EACCES ? "no permission to read it" : std::strerror(errno)};
    // With no write bit for anyone, the mode bits alone explain the failure.
    if (forWriting && (st.st_mode & 0222) == 0) return {"the file is read-only"};
    // The system's write test lets an append-only file pass; its flags tell.
    if (forWriting && AppendOnly(path)) return {"the file is immutable or append-only"};
    if (forWriting && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        switch (errno) {
            case EROFS: return {"the file system is read-only"};
            case EPERM: return {"the file is immutable or append-only"};
            case EACCES: return {"no permission to write it"};
            case ETXTBSY: return {"it is a program that is running"};
        }
        return {std::strerror(errno)};
    }
    // Empty text: nothing was found, and the caller keeps what it already has.
    return {};
}

}  // namespace plenart::cli
