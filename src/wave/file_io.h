// Checked file access for the core. Every failure becomes a FileError whose
// text names the file and the cause, e.g. "Cannot write song.wav: No space
// left on device".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plenart {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text after the last '/': what status texts and messages call the file.
std::string FileNamePart(const std::string& path);

// The one seam through which the core touches the operating system, so that
// tests can make any single call fail. Production code never changes it.
struct SystemCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
};
SystemCalls& Sys();
void ResetSystemCalls();

enum class Access { ReadOnly, ReadWrite };

// An open regular file, closed by the destructor. Opening refuses anything
// that is not a regular file, and for writing refuses a file without any
// write permission bit even when the process could override it (root).
class WaveFile {
public:
    WaveFile(const std::string& path, Access access);
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    size_t readAt(uint64_t offset, void* buf, size_t count);
    // Writes exactly count bytes at offset.
    void writeAt(uint64_t offset, const void* buf, size_t count);
    // Closes and reports a failing close; the destructor closes silently.
    void close();

private:
    [[noreturn]] void fail(const char* what, int err) const;
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The batch commands' gate before a file is touched.
enum class FileCheck { Ok, Missing, Unopenable };
FileCheck CheckFile(const std::string& path, Access access);

}  // namespace plenart
