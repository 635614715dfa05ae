// Checked file access for the core. Every failure becomes a FileError whose
// message names the file and the cause, e.g. "Cannot write song.wav: No
// space left on device".
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/message.h"

namespace plenart {

class FileError : public MessageError {
public:
    explicit FileError(const Message& message, int code = 0) : MessageError(message), code_(code) {}
    // The errno behind the failure, 0 when there is none.
    int code() const { return code_; }

private:
    int code_;
};

// Another program has the file open for writing, or opened it so during the
// file's turn: the file is left as it is.
class InUse : public FileError {
public:
    using FileError::FileError;
};

// The text after the last '/': what status texts and messages call the file.
std::string FileNamePart(const std::string& path);
// The text before the last '/', or "." for a bare name.
std::string FolderPart(const std::string& path);

// The one seam through which the core touches the operating system, so that
// tests can make any single call fail. Production code never changes it.
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*flock)(int fd, int operation);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*flistxattr)(int fd, char* list, size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*fstatvfs)(int fd, struct statvfs* st);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    // Relative to a folder held open, so that a rename or a swap of a
    // folder on the way cannot redirect the step.
    int (*openat)(int dirfd, const char* name, int flags, mode_t mode);
    int (*fstatat)(int dirfd, const char* name, struct stat* st, int flags);
    int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
    int (*unlinkat)(int dirfd, const char* name, int flags);
    int (*mkdirat)(int dirfd, const char* name, mode_t mode);
    int (*faccessat)(int dirfd, const char* name, int mode, int flags);
    // Takes over fd; closedir closes it.
    DIR* (*fdopendir)(int fd);
    ssize_t (*readlinkat)(int dirfd, const char* name, char* buf, size_t size);
    // As the C library's: nullptr at the end, or with errno on a failure.
    dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    // A name malloc'ed for the caller to free, or nullptr with errno.
    char* (*realpath)(const char* path, char* resolved);
    // The user whose folders and Trash are ours; a test may pose as another.
    uid_t (*geteuid)();
    // At the descriptor's own position.
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*futimens)(int fd, const struct timespec times[2]);
    // The commands with an int argument or none (leases, status flags).
    int (*fcntl)(int fd, int cmd, int arg);
    int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* st);
};
SystemCalls& Sys();
void ResetSystemCalls();

// Creates path and the folders above it that are missing, 0700, through the
// seam. False, with errno set, when one cannot be made or is not a folder.
bool MakeFolders(const std::string& path);

// ReadUntilWritten: read only, so that no descriptor of ours counts as a
// writer of the file, until the first write, size change or sync opens the
// same file for writing beside it. Refused, as ReadWrite, when we may not
// write the file.
enum class Access { ReadOnly, ReadWrite, ReadUntilWritten };

// An open regular file, closed by the destructor. Opening refuses anything
// that is not a regular file, and for writing refuses a file without any
// write permission bit even when the process could override it (root).
class WaveFile {
public:
    WaveFile(const std::string& path, Access access);
    // The file name in the folder held open as folderFd, never followed if
    // it is a symbolic link; messages call it by path's last part.
    WaveFile(int folderFd, const std::string& name, const std::string& path, Access access);
    // A new file that must not exist yet, for reading and writing, mode
    // 0600; messages call it shownAs.
    struct CreateNew {};
    WaveFile(const std::string& path, CreateNew, const std::string& shownAs);
    // The same, name created in the folder held open as folderFd.
    WaveFile(int folderFd, const std::string& name, CreateNew, const std::string& shownAs);
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Hands the descriptor over, unclosed; the file is then closed.
    int release();

    // Whether a program other than this one has the file open for writing
    // now; from then on watches for one that opens it so. Watches by a read
    // lease, which the system grants only while no one has the file open for
    // writing and breaks when someone opens it so; where no lease can be had
    // (another's file without the right to lease it, a network file system),
    // by the descriptors of the processes in /proc that we may look into.
    // For a file opened ReadUntilWritten, before its first write.
    bool othersWriting();
    // Throws InUse when a program opened the file for writing since
    // othersWriting(): with a lease at the cost of one call; without one,
    // only when thorough, by looking through /proc again. Nothing once our
    // own writing has begun, which ends the watch: a rewrite in place cannot
    // stop half way.
    void checkNoWriter(bool thorough);
    // Whether a byte may have been written to the file by this object.
    bool writingBegan() const { return writeFd_ >= 0 || !lateWriter_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    size_t readAt(uint64_t offset, void* buf, size_t count);
    // Writes exactly count bytes at offset; a short write is carried on, so
    // that a failure names its real cause.
    void writeAt(uint64_t offset, const void* buf, size_t count);
    // The file's status now; size() follows it.
    struct stat refresh();
    void setSize(uint64_t size);
    void syncData();
    // Closes and reports a failing close; the destructor closes silently.
    void close();

    [[noreturn]] void fail(const char* what, int err) const;

private:
    int writer();
    [[noreturn]] void inUse() const;

    std::string path_;
    std::string shownAs_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool lateWriter_ = false;  // ReadUntilWritten
    int writeFd_ = -1;         // its descriptor for writing, once opened
    enum class Watch { None, Lease, Scan } watch_ = Watch::None;
};

// Copies [begin, end) of from into the same place of to, skipping holes;
// stops early where from was cut short meanwhile.
void CopyRange(WaveFile& from, WaveFile& to, uint64_t begin, uint64_t end);

}  // namespace plenart
