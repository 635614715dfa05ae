#include "commands/run_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "wave/file_io.h"
#include "wave/texts.h"

namespace plenart {
namespace {

constexpr char kMagic[] = "plenart-run\t1";
constexpr char kSuffix[] = ".run";

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
            case '\\': *out += '\\'; break;
            case 't': *out += '\t'; break;
            case 'n': *out += '\n'; break;
            default: return false;
        }
    }
    return true;
}

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// The line with its checksum and newline.
std::string Sealed(const std::string& body) { return body + "\t" + Hex(Fnv1a(body)) + "\n"; }

std::string Number(uint64_t v) { return std::to_string(v); }

bool ParseNumber(const std::string& s, uint64_t* v) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *v = n;
    return true;
}

std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(by, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Five numbers, and the change time's two where it is known.
std::string IdentityText(const FileIdentity& id) {
    std::string text = Number(static_cast<uint64_t>(id.dev)) + " " + Number(static_cast<uint64_t>(id.ino)) + " " +
                       Number(static_cast<uint64_t>(id.size)) + " " + Number(static_cast<uint64_t>(id.mtime.tv_sec)) +
                       " " + Number(static_cast<uint64_t>(id.mtime.tv_nsec));
    if (id.ctime.tv_sec != 0 || id.ctime.tv_nsec != 0)
        text += " " + Number(static_cast<uint64_t>(id.ctime.tv_sec)) + " " +
                Number(static_cast<uint64_t>(id.ctime.tv_nsec));
    return text;
}

bool ParseIdentity(const std::string& s, FileIdentity* id) {
    const std::vector<std::string> p = Split(s, ' ');
    uint64_t v[7] = {};
    if (p.size() != 5 && p.size() != 7) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (!ParseNumber(p[i], &v[i])) return false;
    if (v[4] >= 1000000000 || v[6] >= 1000000000) return false;
    id->dev = static_cast<dev_t>(v[0]);
    id->ino = static_cast<ino_t>(v[1]);
    id->size = static_cast<off_t>(v[2]);
    id->mtime.tv_sec = static_cast<time_t>(v[3]);
    id->mtime.tv_nsec = static_cast<long>(v[4]);
    id->ctime.tv_sec = static_cast<time_t>(v[5]);
    id->ctime.tv_nsec = static_cast<long>(v[6]);
    return true;
}

std::string FolderText(const FolderIdentity& f) {
    return Number(static_cast<uint64_t>(f.dev)) + " " + Number(static_cast<uint64_t>(f.ino));
}

bool ParseFolder(const std::string& s, FolderIdentity* f) {
    const std::vector<std::string> p = Split(s, ' ');
    uint64_t dev = 0, ino = 0;
    if (p.size() != 2 || !ParseNumber(p[0], &dev) || !ParseNumber(p[1], &ino)) return false;
    f->dev = static_cast<dev_t>(dev);
    f->ino = static_cast<ino_t>(ino);
    return true;
}

const char* KeptName(KeptBy k) {
    switch (k) {
        case KeptBy::None: return "none";
        case KeptBy::Link: return "link";
        case KeptBy::Copy: return "copy";
        case KeptBy::InPlace: return "inplace";
    }
    return "none";
}

bool ParseKept(const std::string& s, KeptBy* k) {
    for (KeptBy v : {KeptBy::None, KeptBy::Link, KeptBy::Copy, KeptBy::InPlace})
        if (s == KeptName(v)) {
            *k = v;
            return true;
        }
    return false;
}

// Without its change time: the Trash entry's is set by its own link.
FileIdentity Unchanging(FileIdentity id) {
    id.ctime = {};
    return id;
}

std::string EntryLine(const RunEntry& e) {
    return Sealed("file\t" + Escape(e.path) + "\t" + FolderText(e.folder) + "\t" + KeptName(e.kept) + "\t" +
                  Escape(e.keptPath) + "\t" + FolderText(e.keptFolder) + "\t" + Escape(e.infoPath) + "\t" +
                  FolderText(e.infoFolder) + "\t" + IdentityText(e.original) + "\t" +
                  IdentityText(Unchanging(e.keptCopy)) + "\t" + IdentityText(e.result));
}

bool ParseEntry(const std::vector<std::string>& f, RunEntry* e) {
    if (f.size() != 11) return false;
    return Unescape(f[1], &e->path) && !e->path.empty() && e->path[0] == '/' && ParseFolder(f[2], &e->folder) &&
           ParseKept(f[3], &e->kept) && Unescape(f[4], &e->keptPath) && ParseFolder(f[5], &e->keptFolder) &&
           Unescape(f[6], &e->infoPath) && ParseFolder(f[7], &e->infoFolder) &&
           ParseIdentity(f[8], &e->original) && ParseIdentity(f[9], &e->keptCopy) &&
           ParseIdentity(f[10], &e->result) &&
           (e->kept == KeptBy::None || (e->keptPath.size() > 1 && e->keptPath[0] == '/' &&
                                        e->infoPath.size() > 1 && e->infoPath[0] == '/'));
}

bool ValidId(const std::string& id) {
    return !id.empty() && id.size() < 64 && id.find_first_not_of("0123456789-") == std::string::npos;
}

// A listing of folder, or nullptr with errno.
DIR* OpenFolderListing(const std::string& folder) {
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    DIR* dir = Sys().fdopendir(fd);
    if (!dir) {
        const int err = errno;
        Sys().close(fd);
        errno = err;
    }
    return dir;
}

std::string RecordPath(const std::string& id) { return RunRecordFolder() + "/" + id + kSuffix; }

std::string SyncFolder(const std::string& folder) {
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    if (Sys().fsync(fd) != 0) why = std::strerror(errno);
    Sys().close(fd);
    return why;
}

// Writes all of text at the end of fd and makes it durable when sync.
std::string WriteDurably(int fd, const std::string& text, bool sync = true) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = Sys().write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? std::strerror(errno) : Say(TextId::RecordNothingWritten);
        done += static_cast<size_t>(n);
    }
    if (sync && Sys().fdatasync(fd) != 0) return std::strerror(errno);
    return {};
}

void RemoveOldRuns() {
    const std::vector<std::string> ids = ListRuns();
    for (size_t i = kRunsKept; i < ids.size(); ++i) Sys().unlink(RecordPath(ids[i]).c_str());
    // Drafts that a run killed in its first instant left, long past.
    const std::string folder = RunRecordFolder();
    DIR* dir = OpenFolderListing(folder);
    if (!dir) return;
    const std::time_t old = std::time(nullptr) - 3600;
    while (dirent* e = Sys().readdir(dir)) {
        const std::string n = e->d_name;
        struct stat st {};
        if (n.size() > 1 && n[0] == '.' && n[1] != '.' && n.find_first_not_of("0123456789-", 1) == std::string::npos &&
            Sys().fstatat(AT_FDCWD, (folder + "/" + n).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime < old)
            Sys().unlink((folder + "/" + n).c_str());
    }
    Sys().closedir(dir);
}

}  // namespace

std::string RunRecordFolder() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/') return std::string(x) + "/plenart";
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.local/state/plenart";
    return {};
}

std::vector<std::string> ListRuns() {
    std::vector<std::string> ids;
    const std::string folder = RunRecordFolder();
    if (folder.empty()) return ids;
    DIR* dir = OpenFolderListing(folder);
    if (!dir) return ids;
    const size_t suffix = sizeof kSuffix - 1;
    while (dirent* e = Sys().readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() <= suffix || n.compare(n.size() - suffix, suffix, kSuffix) != 0) continue;
        const std::string id = n.substr(0, n.size() - suffix);
        if (ValidId(id)) ids.push_back(id);
    }
    Sys().closedir(dir);
    // Ids begin with the time, to the microsecond, written to sort.
    std::sort(ids.rbegin(), ids.rend());
    return ids;
}

RunRecordData ReadRun(const std::string& id) {
    RunRecordData r;
    r.id = id;
    if (!ValidId(id) || RunRecordFolder().empty()) {
        r.damage = Say(TextId::RecordNoRun, {id});
        return r;
    }
    const int fd = Sys().open(RecordPath(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        r.damage = errno == ENOENT ? Say(TextId::RecordNoRun, {id})
                                   : "its record cannot be read: " + std::string(std::strerror(errno));
        return r;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = Sys().read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.damage = Say(TextId::RecordUnreadable, {std::strerror(errno)});
            Sys().close(fd);
            return r;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    Sys().close(fd);
    if (!text.empty() && text.back() != '\n') {
        r.lastLineCut = true;
        text.resize(text.find_last_of('\n') + 1);  // npos + 1: nothing
    }
    std::vector<std::string> lines = Split(text, '\n');
    lines.pop_back();  // after the last newline
    bool haveTime = false, haveCommand = false, haveSettings = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string garbled = Say(TextId::RecordDamaged, {std::to_string(n + 1)});
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos || line.substr(tab + 1) != Hex(Fnv1a(line.substr(0, tab)))) {
            r.damage = garbled;
            return r;
        }
        const std::string body = line.substr(0, tab);
        const std::vector<std::string> f = Split(body, '\t');
        bool ok = false;
        if (n == 0) {
            ok = body == kMagic;
        } else if (f[0] == "time" && f.size() == 2 && !haveTime) {
            ok = haveTime = Unescape(f[1], &r.time);
        } else if (f[0] == "command" && f.size() == 2 && !haveCommand) {
            ok = haveCommand = Unescape(f[1], &r.command);
        } else if (f[0] == "settings" && f.size() == 2 && !haveSettings) {
            ok = haveSettings = Unescape(f[1], &r.settings);
        } else if (f[0] == "file" && haveSettings) {
            RunEntry e;
            ok = ParseEntry(f, &e);
            r.entries.push_back(std::move(e));
        } else if (f[0] == "result" && f.size() == 3) {
            uint64_t index = 0;
            FileIdentity settled;
            ok = ParseNumber(f[1], &index) && index < r.entries.size() && ParseIdentity(f[2], &settled) &&
                 settled.sameFile(r.entries[index].result.ino != 0 ? r.entries[index].result
                                                                   : r.entries[index].original);
            if (ok) r.entries[index].result = settled;
        } else if (f[0] == "restoring" && f.size() == 2) {
            uint64_t index = 0;
            ok = ParseNumber(f[1], &index) && index < r.entries.size();
            if (ok) r.restoring.push_back(static_cast<size_t>(index));
        } else if (f[0] == "restored" && f.size() == 3) {
            uint64_t index = 0;
            FileIdentity copy;
            ok = ParseNumber(f[1], &index) && index < r.entries.size() && ParseIdentity(f[2], &copy);
            if (ok) r.restoredCopies.emplace_back(static_cast<size_t>(index), copy);
        } else if (f[0] == "undone" && f.size() == 1) {
            ok = r.undone = true;
        }
        if (!ok) {
            r.damage = garbled;
            return r;
        }
    }
    if (!haveTime || !haveCommand || !haveSettings) r.damage = Say(TextId::RecordCutShort);
    return r;
}

RunRecord::RunRecord(std::string command, std::string settings, bool sync)
    : command_(std::move(command)), settings_(std::move(settings)), sync_(sync) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    time_ = text;
}

RunRecord::~RunRecord() {
    if (fd_ >= 0) Sys().close(fd_);
}

std::string RunRecord::id() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return id_;
}

std::string RunRecord::create() {
    const std::string folder = RunRecordFolder();
    if (folder.empty()) return Say(TextId::RecordNoHome);
    if (!MakeFolders(folder)) return Say(TextId::RecordUnmade, {folder, std::strerror(errno)});
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char micro[8];
    std::snprintf(micro, sizeof micro, "%06lld", static_cast<long long>(micros));
    // Written whole under a name no reader takes, then linked in: a kill
    // at any instant leaves no record without its head.
    const std::string draft = folder + "/." + std::string(stamp) + "-" + micro + "-" + std::to_string(::getpid());
    fd_ = Sys().open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return Say(TextId::RecordUnmade, {draft, std::strerror(errno)});
    const std::string head = Sealed(kMagic) + Sealed("time\t" + Escape(time_)) +
                             Sealed("command\t" + Escape(command_)) + Sealed("settings\t" + Escape(settings_));
    std::string why = WriteDurably(fd_, head);
    size_ = head.size();
    for (int n = 0; why.empty() && n < 100; ++n) {
        std::string id = std::string(stamp) + "-" + micro;
        if (n > 0) id += "-" + std::to_string(n);
        if (Sys().link(draft.c_str(), RecordPath(id).c_str()) == 0) {
            id_ = id;
            break;
        }
        if (errno != EEXIST) why = std::strerror(errno);
    }
    if (why.empty() && id_.empty()) why = Say(TextId::RecordSameInstant);
    Sys().unlink(draft.c_str());
    if (why.empty()) why = SyncFolder(folder);
    if (!why.empty()) {
        Sys().close(fd_);
        fd_ = -1;
        if (!id_.empty()) Sys().unlink(RecordPath(id_).c_str());
        id_.clear();
        return Say(TextId::RecordUnwritten, {folder, why});
    }
    RemoveOldRuns();
    return {};
}

std::string RunRecord::append(const RunEntry& entry, size_t* index) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0)
        if (std::string why = create(); !why.empty()) return why;
    const std::string line = EntryLine(entry);
    if (std::string why = WriteDurably(fd_, line, sync_); !why.empty()) {
        // Part of a line would spoil the entries after it.
        Sys().ftruncate(fd_, static_cast<off_t>(size_));
        return why;
    }
    size_ += line.size();
    if (index) *index = entries_;
    ++entries_;
    return {};
}

std::string RunRecord::settle(size_t index, const FileIdentity& result) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0) return Say(TextId::RecordNoRun, {id_});
    const std::string line = Sealed("result\t" + Number(index) + "\t" + IdentityText(result));
    if (std::string why = WriteDurably(fd_, line, false); !why.empty()) {
        Sys().ftruncate(fd_, static_cast<off_t>(size_));
        return why;
    }
    size_ += line.size();
    return {};
}

std::string AppendToRun(const std::string& id, const std::string& line, bool sync) {
    if (!ValidId(id)) return Say(TextId::RecordNoRun, {id});
    const int fd = Sys().open(RecordPath(id).c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    // Appended to a cut line, the new line would read as damage.
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0) why = std::strerror(errno);
    for (off_t end = st.st_size; why.empty() && end > 0; --end) {
        char c = 0;
        if (Sys().pread(fd, &c, 1, end - 1) != 1) {
            why = std::strerror(errno);
        } else if (c == '\n') {
            if (end != st.st_size && Sys().ftruncate(fd, end) != 0) why = std::strerror(errno);
            break;
        }
    }
    if (why.empty()) why = WriteDurably(fd, line, sync);
    if (Sys().close(fd) != 0 && why.empty() && errno != EINTR) why = std::strerror(errno);
    return why;
}

std::string RestoredCopyLine(size_t index, const FileIdentity& copy) {
    return Sealed("restored\t" + Number(index) + "\t" + IdentityText(copy));
}

std::string RestoringLine(size_t index) { return Sealed("restoring\t" + Number(index)); }

std::string UndoneLine() { return Sealed("undone"); }

RunEntry EntryFor(const std::string& path, const struct stat& st) {
    RunEntry e;
    e.original = FileIdentity::Of(st);
    std::string folder = FolderPart(path);
    if (char* real = Sys().realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    e.path = (folder == "/" ? "" : folder) + "/" + FileNamePart(path);
    struct stat fs {};
    if (Sys().fstatat(AT_FDCWD, folder.c_str(), &fs, 0) == 0) e.folder = {fs.st_dev, fs.st_ino};
    return e;
}

}  // namespace plenart
