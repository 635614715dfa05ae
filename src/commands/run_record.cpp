#include "commands/run_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

#include "commands/file_commands.h"
#include "wave/file_io.h"
#include "text/message.h"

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

// Why a record (or, with folder, the record folder) of status st is not to be
// trusted; empty when it is the user's own and no one else may write it.
// Records say what undo moves where, so no one else may plant or edit one.
Message NotOwn(const struct stat& st, const std::string& path, bool folder) {
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Message(folder ? TextId::RecordFolderNotFolder : TextId::RecordNotFile, {path});
    if (st.st_uid != Sys().geteuid())
        return Message(folder ? TextId::RecordFolderNotOwn : TextId::RecordNotOwn, {path, std::to_string(st.st_uid)});
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Message(folder ? TextId::RecordFolderShared : TextId::RecordShared, {path, mode});
    }
    return {};
}

// The record folder, opened without following a link and checked; -1 with
// why set, or with why empty when there is no folder (errno ENOENT).
int OpenRecordFolder(Message* why) {
    *why = Message();
    const std::string folder = RunRecordFolder();
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            *why = Message(TextId::RecordFolderNotFolder, {folder});
        else if (err != ENOENT)
            *why = Message(TextId::RecordUnreadable, {Message(TextId::AboutFile, {folder, std::strerror(err)})});
        errno = err;
        return -1;
    }
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0)
        *why = Message(TextId::RecordUnreadable, {Message(TextId::AboutFile, {folder, std::strerror(errno)})});
    else
        *why = NotOwn(st, folder, true);
    if (why->empty()) return fd;
    Sys().close(fd);
    errno = EPERM;
    return -1;
}

std::string RecordName(const std::string& id) { return id + kSuffix; }
std::string RecordPath(const std::string& id) { return RunRecordFolder() + "/" + RecordName(id); }

// Record id in the open record folder, neither followed through a link nor
// waited for (a FIFO), and checked; -1 with why set, and refused when it is
// not the user's own regular file.
int OpenRecord(int folder, const std::string& id, int flags, Message* why, bool* refused = nullptr) {
    const int fd = Sys().openat(folder, RecordName(id).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    struct stat st {};
    if (fd < 0) {
        const int err = errno;
        *why = err == ENOENT  ? Message(TextId::RecordNoRun, {id})
               : err == ELOOP ? Message(TextId::RecordNotFile, {RecordPath(id)})
                              : Message(TextId::RecordUnreadable, {std::strerror(err)});
        if (refused) *refused = err == ELOOP;
        return -1;
    }
    if (Sys().fstat(fd, &st) != 0) {
        *why = Message(TextId::RecordUnreadable, {std::strerror(errno)});
    } else if (Message notOwn = NotOwn(st, RecordPath(id), false); !notOwn.empty()) {
        *why = std::move(notOwn);
        if (refused) *refused = true;
    } else {
        return fd;
    }
    Sys().close(fd);
    return -1;
}

// A listing of the open folder, or nullptr with errno; folder stays open.
DIR* OpenFolderListing(int folder) {
    const int fd = Sys().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    DIR* dir = Sys().fdopendir(fd);
    if (!dir) {
        const int err = errno;
        Sys().close(fd);
        errno = err;
    }
    return dir;
}

// Writes all of text at the end of fd and makes it durable when sync.
MessageArg WriteDurably(int fd, const std::string& text, bool sync = true) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = Sys().write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? MessageArg(std::strerror(errno)) : MessageArg(Message(TextId::RecordNothingWritten));
        done += static_cast<size_t>(n);
    }
    if (sync && Sys().fdatasync(fd) != 0) return std::strerror(errno);
    return {};
}

void RemoveOldRuns(int folder);

// Where a sealed line begins in line: 0 when it is one whole, npos when no
// part of it is. A run that could write only part of a line goes on with
// the next after that part, and that next line then ends the line, sealed.
size_t SealedFrom(const std::string& line) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) return std::string::npos;
    const std::string sum = line.substr(tab + 1);
    int tried = 0;
    for (size_t at = 0; at < tab && tried < 1000; ++at) {
        // A line begins with its kind, small letters and dashes, and a tab.
        size_t end = at;
        while (end < tab && ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '-')) ++end;
        if (end == at || line[end] != '\t') continue;
        ++tried;
        if (Hex(Fnv1a(line.substr(at, tab - at))) == sum) return at;
    }
    return std::string::npos;
}

// The path a file line, whole or cut, shows; empty when it shows none.
std::string ShownPath(const std::string& text) {
    const std::vector<std::string> f = Split(text, '\t');
    std::string path;
    if (f.size() < 3 || f[0] != "file" || !Unescape(f[1], &path) || path.empty() || path[0] != '/') return {};
    return path;
}

// The damaged part of line n: each file line in it keeps its place among
// the entries, as a damaged entry; anything else is only noted.
void Damaged(const std::string& part, const std::string& n, RunRecordData* r) {
    // A path is escaped and followed by numbers, so "file\t/" begins a line.
    for (size_t at = 0; at != std::string::npos;) {
        const size_t next = part.find("file\t/", at + 1);
        const std::string piece = part.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (piece.compare(0, 6, "file\t/") == 0) {
            RunEntry e;
            e.path = ShownPath(piece);
            e.damage = e.path.empty() ? Message(TextId::RecordLineDamaged, {n}) : Message(TextId::RecordEntryDamaged, {e.path, n});
            r->entries.push_back(std::move(e));
        } else if (at == 0) {
            r->lineDamage.push_back(Message(TextId::RecordLineDamaged, {n}));
        }
        at = next;
    }
}

// Reads the record open at fd into r.
void ReadRecord(int fd, RunRecordData& r) {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = Sys().read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.damage = Message(TextId::RecordUnreadable, {std::strerror(errno)});
            return;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (!text.empty() && text.back() != '\n') {
        r.lastLineCut = true;
        const size_t start = text.find_last_of('\n') + 1;  // npos + 1: 0
        r.cutPath = ShownPath(text.substr(start));
        text.resize(start);
    }
    std::vector<std::string> lines = Split(text, '\n');
    lines.pop_back();  // after the last newline
    bool haveTime = false, haveCommand = false, haveSettings = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string number = std::to_string(n + 1);
        // The head must be whole; after it, a damaged part spoils only itself.
        const bool head = !haveSettings;
        const size_t from = SealedFrom(lines[n]);
        if (from != 0) {
            if (head) {
                r.damage = Message(TextId::RecordDamaged, {number});
                return;
            }
            Damaged(lines[n].substr(0, from), number, &r);
            if (from == std::string::npos) continue;
        }
        const std::string body = lines[n].substr(from, lines[n].rfind('\t') - from);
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
            if (ok) r.entries.push_back(std::move(e));
        } else if (f[0] == "result" && f.size() == 3) {
            uint64_t index = 0;
            FileIdentity settled;
            ok = ParseNumber(f[1], &index) && ParseIdentity(f[2], &settled);
            // A damaged line before it may have been an entry: then its
            // index names another file, and the note is passed over.
            if (ok && index < r.entries.size() && r.entries[index].damage.empty()) {
                RunEntry& e = r.entries[index];
                if (settled.sameFile(e.result.ino != 0 ? e.result : e.original)) e.result = settled;
            }
        } else if (f[0] == "restoring" && f.size() == 3) {
            uint64_t index = 0;
            FileIdentity original;
            ok = ParseNumber(f[1], &index) && ParseIdentity(f[2], &original);
            if (ok && index < r.entries.size() && original.sameFile(r.entries[index].original))
                r.restoring.push_back(static_cast<size_t>(index));
        } else if (f[0] == "restored" && f.size() == 3) {
            uint64_t index = 0;
            FileIdentity copy;
            ok = ParseNumber(f[1], &index) && ParseIdentity(f[2], &copy);
            // Passed over where a damaged line before it shifted the entries.
            if (ok && index < r.entries.size()) r.restoredCopies.emplace_back(static_cast<size_t>(index), copy);
        } else if (f[0] == "undone" && f.size() == 1) {
            ok = r.undone = true;
        } else if (f[0] == "partly-undone" && f.size() == 1) {
            ok = r.partlyUndone = true;
        }
        if (!ok && head) {
            r.damage = Message(TextId::RecordDamaged, {number});
            return;
        }
        if (!ok) Damaged(body, number, &r);
    }
    if (!haveTime || !haveCommand || !haveSettings) r.damage = Message(TextId::RecordCutShort);
}

// The ids of the records in the open folder, newest first.
std::vector<std::string> ListRunsIn(int folder) {
    std::vector<std::string> ids;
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

// Whether an original the run kept may still be in the Trash, where only
// its record leads undo to it. Where that cannot be told, it may.
bool KeptOriginalsLeft(const RunRecordData& r) {
    for (const RunEntry& e : r.entries) {
        if (e.kept == KeptBy::None || !e.damage.empty()) continue;
        const int dir =
            Sys().open(FolderPart(e.keptPath).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (dir < 0) return true;
        struct stat folder {}, kept {};
        bool left = true;
        if (Sys().fstat(dir, &folder) == 0 && !(FolderIdentity{folder.st_dev, folder.st_ino} == e.keptFolder))
            left = false;  // another folder now: the Trash the run used is gone
        else if (Sys().fstatat(dir, FileNamePart(e.keptPath).c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0)
            left = errno != ENOENT;
        else
            left = kept.st_dev == e.keptCopy.dev && kept.st_ino == e.keptCopy.ino;
        Sys().close(dir);
        if (left) return true;
    }
    return false;
}

// Beyond the newest kRunsKept, removes the records no run holds (a run
// holds its own shared lock for as long as it goes on) whose originals have
// all left the Trash; any other record stays, however old.
void RemoveOldRuns(int folder) {
    const std::vector<std::string> ids = ListRunsIn(folder);
    for (size_t i = kRunsKept; i < ids.size(); ++i) {
        Message why;
        const int fd = OpenRecord(folder, ids[i], O_RDONLY, &why);
        if (fd < 0) continue;
        if (Sys().flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RunRecordData r;
            r.id = ids[i];
            ReadRecord(fd, r);
            if (r.damage.empty() && !KeptOriginalsLeft(r)) Sys().unlinkat(folder, RecordName(ids[i]).c_str(), 0);
        }
        Sys().close(fd);
    }
    // Drafts that a run killed in its first instant left, long past.
    DIR* dir = OpenFolderListing(folder);
    if (!dir) return;
    const std::time_t old = std::time(nullptr) - 3600;
    while (dirent* e = Sys().readdir(dir)) {
        const std::string n = e->d_name;
        struct stat st {};
        if (n.size() > 1 && n[0] == '.' && n[1] != '.' && n.find_first_not_of("0123456789-", 1) == std::string::npos &&
            Sys().fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime < old)
            Sys().unlinkat(folder, n.c_str(), 0);
    }
    Sys().closedir(dir);
}

}  // namespace

std::string RunRecordFolder() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/') return std::string(x) + "/plenart";
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.local/state/plenart";
    return {};
}

Message RecordFolderProblem() {
    Message why;
    const int folder = OpenRecordFolder(&why);
    if (folder >= 0) Sys().close(folder);
    return why;
}

std::vector<std::string> ListRuns() {
    Message why;
    const int folder = OpenRecordFolder(&why);
    if (folder < 0) return {};
    std::vector<std::string> ids = ListRunsIn(folder);
    Sys().close(folder);
    return ids;
}

RunRecordData ReadRun(const std::string& id) {
    RunRecordData r;
    r.id = id;
    if (!ValidId(id) || RunRecordFolder().empty()) {
        r.damage = Message(TextId::RecordNoRun, {id});
        return r;
    }
    Message why;
    const int folder = OpenRecordFolder(&why);
    if (folder < 0) {
        r.damage = why.empty() ? Message(TextId::RecordNoRun, {id}) : why;
        r.refused = !why.empty();
        return r;
    }
    const int fd = OpenRecord(folder, id, O_RDONLY, &why, &r.refused);
    Sys().close(folder);
    if (fd < 0) {
        r.damage = why;
        return r;
    }
    ReadRecord(fd, r);
    Sys().close(fd);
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

MessageArg RunRecord::create() {
    const std::string folder = RunRecordFolder();
    if (folder.empty()) return Message(TextId::RecordNoHome);
    if (!MakeFolders(folder)) return Message(TextId::RecordUnmade, {folder, std::strerror(errno)});
    Message refused;
    const int dir = OpenRecordFolder(&refused);
    if (dir < 0) return refused.empty() ? Message(TextId::RecordUnmade, {folder, std::strerror(errno)}) : refused;
    MessageArg why;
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
    const std::string draft = "." + std::string(stamp) + "-" + micro + "-" + std::to_string(::getpid());
    fd_ = Sys().openat(dir, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        why = Message(TextId::RecordUnmade, {folder + "/" + draft, std::strerror(errno)});
        Sys().close(dir);
        return why;
    }
    // Held until the run ends, from before the record can be seen, so that
    // no other run's pruning removes it meanwhile. Where there are no locks
    // pruning cannot lock it either, and passes it over.
    if (Sys().flock(fd_, LOCK_SH) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
        why = std::strerror(errno);
    const std::string head = Sealed(kMagic) + Sealed("time\t" + Escape(time_)) +
                             Sealed("command\t" + Escape(command_)) + Sealed("settings\t" + Escape(settings_));
    if (why.empty()) why = WriteDurably(fd_, head);
    size_ = head.size();
    for (int n = 0; why.empty() && n < 100; ++n) {
        std::string id = std::string(stamp) + "-" + micro;
        if (n > 0) id += "-" + std::to_string(n);
        if (Sys().linkat(dir, draft.c_str(), dir, RecordName(id).c_str(), 0) == 0) {
            id_ = id;
            break;
        }
        if (errno != EEXIST) why = std::strerror(errno);
    }
    if (why.empty() && id_.empty()) why = Message(TextId::RecordSameInstant);
    Sys().unlinkat(dir, draft.c_str(), 0);
    if (why.empty() && Sys().fsync(dir) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        Sys().close(fd_);
        fd_ = -1;
        if (!id_.empty()) Sys().unlinkat(dir, RecordName(id_).c_str(), 0);
        id_.clear();
        Sys().close(dir);
        return Message(TextId::RecordUnwritten, {folder, why});
    }
    RemoveOldRuns(dir);
    Sys().close(dir);
    return {};
}

MessageArg RunRecord::append(const RunEntry& entry, size_t* index) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0)
        if (MessageArg why = create(); !why.empty()) return why;
    const std::string line = EntryLine(entry);
    if (MessageArg why = WriteDurably(fd_, line, sync_); !why.empty()) {
        // Part of a line would spoil the entries after it.
        Sys().ftruncate(fd_, static_cast<off_t>(size_));
        return why;
    }
    size_ += line.size();
    if (index) *index = entries_;
    ++entries_;
    return {};
}

MessageArg RunRecord::settle(size_t index, const FileIdentity& result) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0) return Message(TextId::RecordNoRun, {id_});
    const std::string line = Sealed("result\t" + Number(index) + "\t" + IdentityText(result));
    if (MessageArg why = WriteDurably(fd_, line, false); !why.empty()) {
        Sys().ftruncate(fd_, static_cast<off_t>(size_));
        return why;
    }
    size_ += line.size();
    return {};
}

MessageArg AppendToRun(const std::string& id, const std::string& line, bool sync) {
    if (!ValidId(id)) return Message(TextId::RecordNoRun, {id});
    Message refused;
    const int folder = OpenRecordFolder(&refused);
    if (folder < 0) return refused.empty() ? MessageArg(std::strerror(errno)) : MessageArg(refused);
    const int fd = OpenRecord(folder, id, O_RDWR | O_APPEND, &refused);
    Sys().close(folder);
    if (fd < 0) return refused;
    MessageArg why;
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

std::string RestoringLine(size_t index, const FileIdentity& original) {
    return Sealed("restoring\t" + Number(index) + "\t" + IdentityText(original));
}

std::string UndoneLine() { return Sealed("undone"); }

std::string PartlyUndoneLine() { return Sealed("partly-undone"); }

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

std::unique_ptr<RunRecord> RecordForRun(Command command, double level, const ProcessOptions& options) {
    if (!options.trashOriginals || options.dryRun) return nullptr;
    if (command == Command::Compress) return std::make_unique<RunRecord>("Compress", "", options.sync);
    char number[32];
    std::string settings;
    if (options.loudnessTarget) {
        std::snprintf(number, sizeof number, "%g", *options.loudnessTarget);
        settings = std::string("--loudness ") + number;
        std::snprintf(number, sizeof number, "%g", options.truePeakCeiling);
        settings += std::string(" --true-peak ") + number;
    } else {
        std::snprintf(number, sizeof number, "%g", level);
        settings = std::string("--level ") + number;
        if (options.albumPeak) settings += " --album";
    }
    return std::make_unique<RunRecord>("Normalize", settings, options.sync);
}

}  // namespace plenart
