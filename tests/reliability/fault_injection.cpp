/*
 * Swaps every entry of the core's system-call table (plenart::Sys()) for a wrapper that counts
 * each call by kind, appends a Record to a trace, and can make a chosen ordinal fail, shorten its
 * transfer, or run an action first. Injector's constructor saves the real table in gState and
 * installs the wrappers; its destructor restores the table and clears the state. Every wrapper
 * starts with Begin, which under one mutex bumps the kind's counter, finds which open produced the
 * descriptor, and matches armed entries. The wrapper then fakes an errno failure, halves the byte
 * count, or forwards to the saved real call. Open, Openat, Fdopendir, Close and Closedir keep the
 * descriptor and folder maps current so later records can name their open.
 */
#include "fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "wave/file_io.h"

namespace faults {
namespace {

// One armed entry, matched on call kind and 1-based ordinal; isFault says whether fault or action
// is used, and the other member is ignored.
struct Armed {
    Call call;
    int n;
    bool isFault;
    Fault fault;
    std::function<void()> action;
};

struct State {
    bool installed = false;
    // One counter per Call value, indexed by the enum's integer; Begin pre-increments, so the
    // first call of a kind is ordinal 1.
    std::array<int, kCallKinds> counts{};
    std::vector<Record> trace;
    std::vector<Armed> armed;
    std::map<int, int> openOf;  // descriptor -> ordinal of its open
    std::map<DIR*, int> dirOf;  // folder listing -> its descriptor
    int injected = 0;
    // The table in place when the injector was installed; every wrapper forwards to it.
    plenart::SystemCalls real{};
};
// A single shared instance, which is why the constructor refuses a second Injector.
State gState;

// The core writes on a thread of its own while it reads, so every call is
// counted and traced under one lock.
std::mutex gMutex;

// What Begin hands a wrapper; fault points into an entry of gState.armed.
struct Turn {
    int ordinal = 0;
    const Fault* fault = nullptr;  // the fault this call must suffer, if any
};

// Counts and traces the call, and runs what is armed for it.
Turn Begin(Call call, int fd, uint64_t offset, size_t count) {
    Turn t;
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(gMutex);
        t.ordinal = ++gState.counts[static_cast<int>(call)];
        auto it = gState.openOf.find(fd);
        // An open records its own ordinal; any other call records the ordinal of the open that
        // gave its descriptor, or 0 when unknown, as with the -1 passed by path calls. If the
        // third Open returned 7, a later Pread on 7 records openIndex 3.
        int openIndex = call == Call::Open || call == Call::Openat ? t.ordinal
                        : it == gState.openOf.end() ? 0
                                                    : it->second;
        gState.trace.push_back({call, t.ordinal, openIndex, offset, count, false});
        // Several entries may match one call: every matching action is queued, a later matching
        // fault replaces an earlier one in t.fault, and each fault match adds one to injected.
        for (auto& a : gState.armed) {
            if (a.call != call || a.n != t.ordinal) continue;
            if (a.isFault) {
                t.fault = &a.fault;
                gState.trace.back().injected = true;
                ++gState.injected;
            } else if (a.action) {
                actions.push_back(a.action);
            }
        }
    }
    // Actions run after the lock is released, so an action may itself make intercepted calls
    // without blocking on the non-recursive mutex.
    for (auto& action : actions) action();
    return t;
}

int FailWith(int err) {
    errno = err;
    return -1;
}

// ShortRead and ShortWrite map to 0, which wrappers read as "not an error": the call then goes
// through, shortened where the wrapper supports it.
int ErrnoOf(Fault f) {
    switch (f) {
        case Fault::Eio: return EIO;
        case Fault::Enospc: return ENOSPC;
        case Fault::Eintr: return EINTR;
        case Fault::Eacces: return EACCES;
        default: return 0;
    }
}

int Open(const char* path, int flags, mode_t mode) {
    const Turn t = Begin(Call::Open, -1, 0, 0);
    // An error fault returns before the real call, so nothing is opened and no descriptor is
    // recorded.
    if (t.fault && ErrnoOf(*t.fault)) return FailWith(ErrnoOf(*t.fault));
    int fd = gState.real.open(path, flags, mode);
    // The lock is taken only after the real call; recording fd makes later calls on it trace back
    // to this open, and a reused number overwrites its older entry.
    std::lock_guard lock(gMutex);
    if (fd >= 0) gState.openOf[fd] = t.ordinal;
    return fd;
}

int Openat(int dirfd, const char* name, int flags, mode_t mode) {
    // dirfd is passed so the record carries the ordinal of the folder's own open.
    const Turn t = Begin(Call::Openat, dirfd, 0, 0);
    if (t.fault && ErrnoOf(*t.fault)) return FailWith(ErrnoOf(*t.fault));
    int fd = gState.real.openat(dirfd, name, flags, mode);
    std::lock_guard lock(gMutex);
    if (fd >= 0) gState.openOf[fd] = t.ordinal;
    return fd;
}

DIR* Fdopendir(int fd) {
    const Fault* f = Begin(Call::Fdopendir, fd, 0, 0).fault;
    if (f && ErrnoOf(*f)) {
        errno = ErrnoOf(*f);
        return nullptr;
    }
    DIR* dir = gState.real.fdopendir(fd);
    std::lock_guard lock(gMutex);
    if (dir) {
        // The descriptor now belongs to the listing: its openOf entry goes, so later Readdir and
        // Closedir records find the fd through dirOf and get openIndex 0.
        gState.openOf.erase(fd);
        gState.dirOf[dir] = fd;
    }
    return dir;
}

// Returns -1 for a listing that did not come through Fdopendir.
int DescriptorOf(DIR* dir) {
    std::lock_guard lock(gMutex);
    auto it = gState.dirOf.find(dir);
    return it == gState.dirOf.end() ? -1 : it->second;
}

dirent* Readdir(DIR* dir) {
    const Fault* f = Begin(Call::Readdir, DescriptorOf(dir), 0, 0).fault;
    if (f && ErrnoOf(*f)) {
        errno = ErrnoOf(*f);
        return nullptr;
    }
    return gState.real.readdir(dir);
}

int Closedir(DIR* dir) {
    const Fault* f = Begin(Call::Closedir, DescriptorOf(dir), 0, 0).fault;
    {
        std::lock_guard lock(gMutex);
        // Erased before the real closedir, after which the pointer may be handed out again by a
        // later listing.
        gState.dirOf.erase(dir);
    }
    // Like close, it releases the folder even when it reports an error.
    const int rc = gState.real.closedir(dir);
    // The fault is reported only after the real closedir, so an injected error still frees the
    // listing.
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return rc;
}

char* Realpath(const char* path, char* resolved) {
    const Fault* f = Begin(Call::Realpath, -1, 0, 0).fault;
    if (f && ErrnoOf(*f)) {
        errno = ErrnoOf(*f);
        return nullptr;
    }
    return gState.real.realpath(path, resolved);
}

ssize_t Read(int fd, void* buf, size_t count) {
    const Fault* f = Begin(Call::Read, fd, 0, count).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    // Halves the request with a floor of one byte: 4096 asks for 2048, 1 still asks for 1.
    if (f && *f == Fault::ShortRead) count = std::max<size_t>(1, count / 2);
    return gState.real.read(fd, buf, count);
}

ssize_t Write(int fd, const void* buf, size_t count) {
    const Fault* f = Begin(Call::Write, fd, 0, count).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    // Halves without a floor: 4096 writes at most 2048, while 1 becomes 0 and writes nothing.
    if (f && *f == Fault::ShortWrite) count /= 2;
    return gState.real.write(fd, buf, count);
}

uid_t Geteuid() {
    const Fault* f = Begin(Call::Geteuid, -1, 0, 0).fault;
    const uid_t me = gState.real.geteuid();
    // Any fault kind makes the result one more than the real uid, so owner checks see another user
    // instead of an error.
    return f ? me + 1 : me;
}

int Close(int fd) {
    const Fault* f = Begin(Call::Close, fd, 0, 0).fault;
    {
        std::lock_guard lock(gMutex);
        // Erased before the real close, since the number may be reused by the next open.
        gState.openOf.erase(fd);
    }
    // Linux releases the descriptor even when close reports an error.
    int rc = gState.real.close(fd);
    // The real close always runs first; an injected error is reported with the descriptor already
    // released.
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return rc;
}

int Fstat(int fd, struct stat* st) {
    const Fault* f = Begin(Call::Fstat, fd, 0, 0).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return gState.real.fstat(fd, st);
}

ssize_t Pread(int fd, void* buf, size_t count, off_t offset) {
    // The offset is recorded so a test can pick a call by file position.
    const Fault* f = Begin(Call::Pread, fd, static_cast<uint64_t>(offset), count).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    if (f && *f == Fault::ShortRead) count = std::max<size_t>(1, count / 2);
    return gState.real.pread(fd, buf, count, offset);
}

ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset) {
    const Fault* f = Begin(Call::Pwrite, fd, static_cast<uint64_t>(offset), count).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    if (f && *f == Fault::ShortWrite) count /= 2;
    return gState.real.pwrite(fd, buf, count, offset);
}

// The calls that either fail as a whole or are done.
template <Call kCall, auto kReal, class R, class... A>
R Simple(int fd, A... args) {
    // kReal is a pointer to a SystemCalls member, called with the descriptor first; a short fault
    // here counts as injected but the call runs in full, and offset and count are recorded as 0.
    const Fault* f = Begin(kCall, fd, 0, 0).fault;
    // The cast lets the -1 serve calls returning off_t or ssize_t.
    if (f && ErrnoOf(*f)) return static_cast<R>(FailWith(ErrnoOf(*f)));
    return (gState.real.*kReal)(fd, args...);
}

template <Call kCall, auto kReal, class... A>
int ByPath(const char* path, A... args) {
    // Calls that take a path instead of a descriptor record fd -1, so their openIndex is 0.
    const Fault* f = Begin(kCall, -1, 0, 0).fault;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return (gState.real.*kReal)(path, args...);
}

using S = plenart::SystemCalls;

}  // namespace

const char* CallName(Call c) {
    // Indexed by the Call enum's integer, so the order must follow the enum; the static_assert
    // checks only the count.
    static const char* names[] = {"Open",      "Close",    "Fstat",    "Pread",       "Pwrite",
                                  "Fdatasync", "Fsync",    "Ftruncate", "Lseek",      "Flock",
                                  "Fchown",    "Fchmod",   "ListXattr", "GetXattr",   "SetXattr",
                                  "RemoveXattr", "Statvfs", "Rename",   "Link",       "Unlink",
                                  "Openat",    "Fstatat",  "Linkat",   "Renameat",    "Unlinkat",
                                  "Mkdirat",   "Faccessat", "Fdopendir", "Readlinkat", "Readdir",
                                  "Closedir",  "Realpath", "Geteuid",  "Read",        "Write",
                                  "Futimens",  "Fcntl",    "Statx"};
    static_assert(std::size(names) == kCallKinds, "a name for every call");
    return names[static_cast<int>(c)];
}

const char* FaultName(Fault f) {
    // Indexed by the Fault enum's integer, in the enum's order.
    static const char* names[] = {"Eio", "Enospc", "Eintr", "ShortRead", "ShortWrite", "Eacces"};
    return names[static_cast<int>(f)];
}

Injector::Injector() {
    // Throws before touching any state, so the installed injector stays in place.
    if (gState.installed) throw std::logic_error("one fault injector at a time");
    // Reset first, so the saved table is the one ResetSystemCalls leaves, not an earlier wrapper
    // table.
    plenart::ResetSystemCalls();
    gState = State{};
    gState.installed = true;
    gState.real = plenart::Sys();
    // Positional initialisation: the order must follow SystemCalls' members. Each Simple or ByPath
    // names the Call kind, the real member, the return type, then the argument types after the
    // first.
    plenart::Sys() = {
        &Open,
        &Close,
        &Fstat,
        &Pread,
        &Pwrite,
        &Simple<Call::Fdatasync, &S::fdatasync, int>,
        &Simple<Call::Fsync, &S::fsync, int>,
        &Simple<Call::Ftruncate, &S::ftruncate, int, off_t>,
        &Simple<Call::Lseek, &S::lseek, off_t, off_t, int>,
        &Simple<Call::Flock, &S::flock, int, int>,
        &Simple<Call::Fchown, &S::fchown, int, uid_t, gid_t>,
        &Simple<Call::Fchmod, &S::fchmod, int, mode_t>,
        &Simple<Call::ListXattr, &S::flistxattr, ssize_t, char*, size_t>,
        &Simple<Call::GetXattr, &S::fgetxattr, ssize_t, const char*, void*, size_t>,
        &Simple<Call::SetXattr, &S::fsetxattr, int, const char*, const void*, size_t, int>,
        &Simple<Call::RemoveXattr, &S::fremovexattr, int, const char*>,
        &Simple<Call::Statvfs, &S::fstatvfs, int, struct statvfs*>,
        &ByPath<Call::Rename, &S::rename, const char*>,
        &ByPath<Call::Link, &S::link, const char*>,
        &ByPath<Call::Unlink, &S::unlink>,
        &Openat,
        &Simple<Call::Fstatat, &S::fstatat, int, const char*, struct stat*, int>,
        &Simple<Call::Linkat, &S::linkat, int, const char*, int, const char*, int>,
        &Simple<Call::Renameat, &S::renameat, int, const char*, int, const char*>,
        &Simple<Call::Unlinkat, &S::unlinkat, int, const char*, int>,
        &Simple<Call::Mkdirat, &S::mkdirat, int, const char*, mode_t>,
        &Simple<Call::Faccessat, &S::faccessat, int, const char*, int, int>,
        &Fdopendir,
        &Simple<Call::Readlinkat, &S::readlinkat, ssize_t, const char*, char*, size_t>,
        &Readdir,
        &Closedir,
        &Realpath,
        &Geteuid,
        &Read,
        &Write,
        &Simple<Call::Futimens, &S::futimens, int, const struct timespec*>,
        &Simple<Call::Fcntl, &S::fcntl, int, int, int>,
        &Simple<Call::Statx, &S::statx, int, const char*, int, unsigned, struct statx*>,
    };
}

// Clearing the state also clears installed, so a new Injector may then be constructed.
Injector::~Injector() {
    plenart::ResetSystemCalls();
    gState = State{};
}

// n counts from construction or the last reset; an n below 1 never matches, and several entries
// may be armed for one call.
void Injector::failNth(Call call, int n, Fault fault) {
    gState.armed.push_back({call, n, true, fault, {}});
}

void Injector::beforeNth(Call call, int n, std::function<void()> action) {
    // Fault::Eio only fills the field; it is ignored because isFault is false.
    gState.armed.push_back({call, n, false, Fault::Eio, std::move(action)});
}

// Keeps installed, the saved table and the descriptor and folder maps, so descriptors still open
// keep their recorded ordinals.
void Injector::reset() {
    gState.counts = {};
    gState.trace.clear();
    gState.armed.clear();
    gState.injected = 0;
}

int Injector::calls(Call call) const { return gState.counts[static_cast<int>(call)]; }
int Injector::injected() const { return gState.injected; }
// A reference to the live trace, which keeps growing and is cleared by reset; copy it to keep a
// run's calls.
const std::vector<Record>& Injector::trace() const { return gState.trace; }

int OpenDescriptors() {
    int n = 0;
    // The listing holds a descriptor of its own while it runs, so the count includes it; this
    // cancels out when two counts are compared.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace faults
