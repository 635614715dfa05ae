// Makes the n-th system call of one kind fail, through the core's one seam
// to the operating system, and records every call the core makes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace faults {

enum class Call {
    Open, Close, Fstat, Pread, Pwrite,
    Fdatasync, Fsync, Ftruncate, Lseek, Flock, Fchown, Fchmod,
    ListXattr, GetXattr, SetXattr, RemoveXattr, Statvfs, Rename, Link, Unlink,
    Openat, Fstatat, Linkat, Renameat, Unlinkat, Mkdirat, Faccessat, Fdopendir, Readlinkat,
    Readdir, Closedir, Realpath,
    Geteuid,  // cannot fail: a fault there poses as another user
    Read, Write, Futimens, Fcntl, Statx,
};
constexpr int kCallKinds = 38;
const char* CallName(Call c);

enum class Fault {
    Eio,         // -1 with EIO
    Enospc,      // -1 with ENOSPC
    Eintr,       // -1 with EINTR, nothing done
    ShortRead,   // reads half of what was asked (at least one byte)
    ShortWrite,  // writes half of what was given
    Eacces,      // -1 with EACCES
};
const char* FaultName(Fault f);

struct Record {
    Call call;
    int ordinal;    // 1-based among calls of this kind
    int openIndex;  // ordinal of the open that gave the descriptor (0: none)
    uint64_t offset = 0;
    size_t count = 0;
    bool injected = false;
};

// Installs itself on construction and restores the real calls on
// destruction; only one may live at a time.
class Injector {
public:
    Injector();
    ~Injector();
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // Arms a fault for the n-th call of a kind, counted from the last reset.
    void failNth(Call call, int n, Fault fault);
    // Runs action just before the n-th call of a kind.
    void beforeNth(Call call, int n, std::function<void()> action);
    // Forgets counts, trace and armed faults.
    void reset();

    int calls(Call call) const;
    int injected() const;
    const std::vector<Record>& trace() const;
};

// The entries of /proc/self/fd: open descriptors of this process.
int OpenDescriptors();

}  // namespace faults
