#include "fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "wave/file_io.h"

namespace faults {
namespace {

struct Armed {
    Call call;
    int n;
    bool isFault;
    Fault fault;
    std::function<void()> action;
};

struct State {
    bool installed = false;
    std::array<int, kCallKinds> counts{};
    std::vector<Record> trace;
    std::vector<Armed> armed;
    std::map<int, int> openOf;  // descriptor -> ordinal of its open
    int injected = 0;
    plenart::SystemCalls real{};
};
State gState;

// Counts the call, runs what is armed for it, and says which fault (if any)
// it must suffer. The record is returned so the wrapper can fill it in.
Record& Begin(Call call, int fd, uint64_t offset, size_t count, const Fault** fault) {
    int ordinal = ++gState.counts[static_cast<int>(call)];
    auto it = gState.openOf.find(fd);
    gState.trace.push_back(
        {call, ordinal, it == gState.openOf.end() ? 0 : it->second, offset, count, false});
    *fault = nullptr;
    for (auto& a : gState.armed) {
        if (a.call != call || a.n != ordinal) continue;
        if (a.isFault) {
            *fault = &a.fault;
            gState.trace.back().injected = true;
            ++gState.injected;
        } else if (a.action) {
            a.action();
        }
    }
    return gState.trace.back();
}

int FailWith(int err) {
    errno = err;
    return -1;
}

int ErrnoOf(Fault f) {
    switch (f) {
        case Fault::Eio: return EIO;
        case Fault::Enospc: return ENOSPC;
        case Fault::Eintr: return EINTR;
        default: return 0;
    }
}

int Open(const char* path, int flags) {
    const Fault* f;
    Record& r = Begin(Call::Open, -1, 0, 0, &f);
    r.openIndex = r.ordinal;
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    int fd = gState.real.open(path, flags);
    if (fd >= 0) gState.openOf[fd] = r.ordinal;
    return fd;
}

int Close(int fd) {
    const Fault* f;
    Begin(Call::Close, fd, 0, 0, &f);
    gState.openOf.erase(fd);
    // Linux releases the descriptor even when close reports an error.
    int rc = gState.real.close(fd);
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return rc;
}

int Fstat(int fd, struct stat* st) {
    const Fault* f;
    Begin(Call::Fstat, fd, 0, 0, &f);
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    return gState.real.fstat(fd, st);
}

ssize_t Pread(int fd, void* buf, size_t count, off_t offset) {
    const Fault* f;
    Begin(Call::Pread, fd, static_cast<uint64_t>(offset), count, &f);
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    if (f && *f == Fault::ShortRead) count = std::max<size_t>(1, count / 2);
    return gState.real.pread(fd, buf, count, offset);
}

ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset) {
    const Fault* f;
    Begin(Call::Pwrite, fd, static_cast<uint64_t>(offset), count, &f);
    if (f && ErrnoOf(*f)) return FailWith(ErrnoOf(*f));
    if (f && *f == Fault::ShortWrite) count /= 2;
    return gState.real.pwrite(fd, buf, count, offset);
}

}  // namespace

const char* CallName(Call c) {
    static const char* names[] = {"Open", "Close", "Fstat", "Pread", "Pwrite"};
    return names[static_cast<int>(c)];
}

const char* FaultName(Fault f) {
    static const char* names[] = {"Eio", "Enospc", "Eintr", "ShortRead", "ShortWrite"};
    return names[static_cast<int>(f)];
}

Injector::Injector() {
    if (gState.installed) throw std::logic_error("one fault injector at a time");
    plenart::ResetSystemCalls();
    gState = State{};
    gState.installed = true;
    gState.real = plenart::Sys();
    plenart::Sys() = {&Open, &Close, &Fstat, &Pread, &Pwrite};
}

Injector::~Injector() {
    plenart::ResetSystemCalls();
    gState = State{};
}

void Injector::failNth(Call call, int n, Fault fault) {
    gState.armed.push_back({call, n, true, fault, {}});
}

void Injector::beforeNth(Call call, int n, std::function<void()> action) {
    gState.armed.push_back({call, n, false, Fault::Eio, std::move(action)});
}

void Injector::reset() {
    gState.counts = {};
    gState.trace.clear();
    gState.armed.clear();
    gState.injected = 0;
}

int Injector::calls(Call call) const { return gState.counts[static_cast<int>(call)]; }
int Injector::injected() const { return gState.injected; }
const std::vector<Record>& Injector::trace() const { return gState.trace; }

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace faults
