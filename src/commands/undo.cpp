#include "commands/undo.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "wave/fd.h"
#include "wave/file_io.h"
#include "wave/replace.h"
#include "text/message.h"
#include "wave/trash.h"

namespace plenart {
namespace {

using Kind = UndoOutcome::Kind;

// Rename keeps all of these; a later write or another file changes one.
bool Same(const FileIdentity& a, const FileIdentity& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The file at the path is still what was noted of it: with the change time
// where the note has one, which no program can set back, so an edit that
// restored the size and the modification time still shows.
bool StillAsNoted(const FileIdentity& noted, const FileIdentity& at) {
    if (!Same(noted, at)) return false;
    if (noted.ctime.tv_sec == 0 && noted.ctime.tv_nsec == 0) return true;
    return noted.ctime.tv_sec == at.ctime.tv_sec && noted.ctime.tv_nsec == at.ctime.tv_nsec;
}

// What another run's undo put back at a path: that run's original, and the
// file it put there in the original's place.
struct PutBack {
    FileIdentity original, now;
};

// The folders an undo works in, each opened once and checked to be the very
// folder the run wrote in, so that no path of the record leads elsewhere.
class Folders {
public:
    // The descriptor, or -1 with errno set (ESTALE: another folder now).
    int open(const std::string& path, const FolderIdentity& want) {
        auto it = open_.find(path);
        if (it == open_.end()) {
            const int fd = Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            const int err = errno;
            it = open_.emplace(path, std::make_unique<Fd>(fd)).first;
            errors_[path] = fd < 0 ? err : 0;
        }
        if (it->second->get() < 0) {
            errno = errors_[path];
            return -1;
        }
        struct stat st {};
        if (Sys().fstat(it->second->get(), &st) != 0) return -1;
        if (st.st_dev != want.dev || st.st_ino != want.ino) {
            errno = ESTALE;
            return -1;
        }
        return it->second->get();
    }

private:
    std::map<std::string, std::unique_ptr<Fd>> open_;
    std::map<std::string, int> errors_;
};

UndoOutcome Outcome(Kind kind, const std::string& path, Message message = {}) {
    UndoOutcome o;
    o.kind = kind;
    o.path = path;
    switch (kind) {
        case Kind::Restored: o.row = Message(TextId::RowRestored); break;
        case Kind::NothingToUndo: o.row = Message(TextId::RowNothingToUndo); break;
        case Kind::Changed: o.row = Message(TextId::RowChangedSinceRun); break;
        case Kind::NotInTrash: o.row = Message(TextId::RowNotInTrash); break;
        case Kind::NotKept: o.row = Message(TextId::RowOriginalNotKept); break;
        case Kind::Missing: o.row = Message(TextId::RowMissing); break;
        case Kind::Failed: o.row = Message(TextId::RowError, {message}); break;
        case Kind::Interrupted: o.row = Message(TextId::RowInterrupted); break;
    }
    o.message = std::move(message);
    return o;
}

// "name: what: cause".
Message Why(TextId what, const std::string& path, int err) {
    return Message(what, {FileNamePart(path), std::strerror(err)});
}

// The entry's name in an open folder, a regular file not followed through
// a link; false when there is none such, errno ENOENT when there is nothing.
bool StatAt(int dir, const std::string& name, struct stat* st) {
    if (Sys().fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st->st_mode)) return true;
    errno = EEXIST;
    return false;
}

// Copies the kept copy into a new hidden temporary in dir, made durable,
// with the original's modification time, and the owner, group, mode and
// extended attributes of the file it is to replace (the run's result, which
// kept the original's). Its name, or why not; attributesKept false where the
// owner, group or an attribute could not be given.
std::string CopyBeside(int keptDir, const std::string& keptName, int dir, const std::string& name,
                       int replaced, const struct stat& replacedSt, const timespec& mtime, std::string* temp,
                       bool* attributesKept, Message* why) {
    Fd from(Sys().openat(keptDir, keptName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st {};
    if (from.get() < 0 || Sys().fstat(from.get(), &st) != 0) {
        *why = Why(TextId::UndoOriginalUnreadable, keptName, errno);
        return {};
    }
    // Named and marked as a run's temporary, so that a kill leaves nothing
    // the next undo or run would not remove.
    const std::string base = TempPrefix(name);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        *temp = base + RandomChars();
        fd = Sys().openat(dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *why = Why(TextId::UndoNoCopyBeside, name, errno);
        return {};
    }
    Fd to(fd);
    auto fail = [&](TextId what) {
        *why = Why(what, name, errno);
        Sys().unlinkat(dir, temp->c_str(), 0);
        return std::string();
    };
    if (!MarkAsTemporary(fd)) return fail(TextId::UndoNotCopiedBack);
    Sys().flock(fd, LOCK_EX | LOCK_NB);
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = Sys().read(from.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(TextId::UndoOriginalUnreadable);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = Sys().write(fd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return fail(TextId::UndoNotCopiedBack);
            }
            done += w;
        }
    }
    // Where they cannot be kept (not root), the user still gets the file
    // back, and the Trash keeps the original as the row says.
    *attributesKept = true;
    if (Sys().fchown(fd, replacedSt.st_uid, replacedSt.st_gid) != 0) {
        if (errno != EPERM) return fail(TextId::UndoOwnerNotKept);
        *attributesKept = false;
    }
    try {
        CopyXattrs(replaced, fd);
    } catch (const CannotReplace&) {
        *attributesKept = false;
    }
    // Last, as a change of owner clears the set-id bits.
    if (Sys().fchmod(fd, replacedSt.st_mode & 07777) != 0) return fail(TextId::UndoModeNotKept);
    const timespec times[2] = {st.st_atim, mtime};
    if (Sys().futimens(fd, times) != 0) return fail(TextId::UndoTimesNotKept);
    if (Sys().fremovexattr(fd, kTempMarkAttribute) != 0 && errno != ENODATA && errno != ENOTSUP && errno != ENOSYS)
        return fail(TextId::UndoNotCopiedBack);
    if (Sys().fsync(fd) != 0) return fail(TextId::UndoCopyNotDurable);
    return *temp;
}

// Whether the file open at fd holds the same bytes as name in dir.
bool SameBytes(int fd, int dir, const std::string& name) {
    Fd other(Sys().openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (other.get() < 0) return false;
    std::vector<char> a(1 << 20), b(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = Sys().pread(fd, a.data(), a.size(), at);
        const ssize_t m = Sys().pread(other.get(), b.data(), b.size(), at);
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0) return false;
        at += n;
    }
}

// Writes the kept copy back into the file itself (other hard links see it
// too), gives it the original's modification time and makes it durable.
// Empty, or why not.
Message WriteBack(int keptDir, const std::string& keptName, int dir, const std::string& name,
                      const struct stat& now, const timespec& mtime) {
    Fd from(Sys().openat(keptDir, keptName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st {};
    if (from.get() < 0 || Sys().fstat(from.get(), &st) != 0) return Why(TextId::UndoOriginalUnreadable, keptName, errno);
    Fd to(Sys().openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    struct stat at {};
    if (to.get() < 0 || Sys().fstat(to.get(), &at) != 0) return Why(TextId::UndoUnopenable, name, errno);
    if (at.st_dev != now.st_dev || at.st_ino != now.st_ino) return Message(TextId::ErrorKeepsBeingReplaced, {name});
    std::vector<char> buf(1 << 20);
    for (off_t offset = 0;;) {
        ssize_t n = Sys().read(from.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Why(TextId::UndoOriginalUnreadable, keptName, errno);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = Sys().pwrite(to.get(), buf.data() + done, static_cast<size_t>(n - done), offset);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return Why(TextId::UndoNotCopiedBack, name, errno);
            }
            done += w;
            offset += w;
        }
    }
    if (at.st_size != st.st_size && Sys().ftruncate(to.get(), st.st_size) != 0)
        return Why(TextId::UndoNotCopiedBack, name, errno);
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (Sys().futimens(to.get(), times) != 0) return Why(TextId::UndoTimesNotKept, name, errno);
    if (Sys().fsync(to.get()) != 0) return Why(TextId::UndoCopyNotDurable, name, errno);
    return {};
}

// Removes the Trash's record of a kept original, which a file manager would
// otherwise list.
void RemoveInfo(Folders& folders, const RunEntry& e) {
    const int dir = folders.open(FolderPart(e.infoPath), e.infoFolder);
    struct stat st {};
    if (dir >= 0 && StatAt(dir, FileNamePart(e.infoPath), &st)) Sys().unlinkat(dir, FileNamePart(e.infoPath).c_str(), 0);
}

FileIdentity Unchanging(FileIdentity id) {
    id.ctime = {};
    return id;
}

// What the undos of the runs after run id put back, each path's last.
std::vector<PutBack> PutBackByLaterRuns(const std::string& id) {
    std::vector<PutBack> all;
    // Ids sort as their runs started: newest first.
    for (const std::string& other : ListRuns()) {
        if (other <= id) break;
        const RunRecordData run = ReadRun(other);
        std::map<size_t, FileIdentity> last;
        for (const auto& [i, put] : run.restoredCopies) last[i] = put;
        for (const auto& [i, put] : last) all.push_back({run.entries[i].original, put});
    }
    return all;
}

class Undoer {
public:
    // Without locking, only to look: a run at work holds its file's lock.
    Undoer(const RunRecordData& run, const UndoOptions& options, bool locking = true)
        : run_(run), options_(options), locking_(locking) {}

    UndoOutcome entry(size_t index) {
        const RunEntry& e = run_.entries[index];
        if (e.kept == KeptBy::None) return Outcome(Kind::NotKept, e.path);
        const std::string name = FileNamePart(e.path);
        const int dir = folders_.open(FolderPart(e.path), e.folder);
        if (dir < 0) {
            if (errno == ENOENT) return Outcome(Kind::Missing, e.path);
            if (errno == ESTALE || errno == ELOOP || errno == ENOTDIR) return Outcome(Kind::Changed, e.path);
            return Outcome(Kind::Failed, e.path, Why(TextId::UndoFolderUnopenable, e.path, errno));
        }

        // The lock of runs, on what the path holds now: a run that holds it
        // finishes first, and no run starts on the file until undo is done.
        std::unique_ptr<Fd> file;
        struct stat now {};
        for (int attempt = 0;; ++attempt) {
            file = std::make_unique<Fd>(
                Sys().openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
            if (file->get() < 0) {
                if (errno == ENOENT) return Outcome(Kind::Missing, e.path);
                if (errno == ELOOP) return Outcome(Kind::Changed, e.path);
                return Outcome(Kind::Failed, e.path, Why(TextId::UndoUnopenable, name, errno));
            }
            if (Sys().fstat(file->get(), &now) != 0 || !S_ISREG(now.st_mode)) return Outcome(Kind::Changed, e.path);
            if (!lock(file->get())) return Outcome(Kind::Interrupted, e.path);
            struct stat there {};
            if (Sys().fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return Outcome(Kind::Missing, e.path);
                return Outcome(Kind::Failed, e.path, Why(TextId::UndoUnreadable, name, errno));
            }
            if (there.st_dev == now.st_dev && there.st_ino == now.st_ino) {
                Sys().fstat(file->get(), &now);
                break;
            }
            if (attempt == 100)
                return Outcome(Kind::Failed, e.path, Message(TextId::ErrorKeepsBeingReplaced, {name}));
        }
        const FileIdentity at = FileIdentity::Of(now);
        // An undo killed while it copied back left its temporary.
        if (!options_.dryRun) RemoveLeftovers(dir, name, file->get(), now, &leftovers_);

        const std::string keptName = FileNamePart(e.keptPath);
        const int keptDir = folders_.open(FolderPart(e.keptPath), e.keptFolder);
        struct stat kept {};
        const bool keptThere = keptDir >= 0 && StatAt(keptDir, keptName, &kept);
        const bool keptGone = keptDir >= 0 && !keptThere && errno == ENOENT;
        const bool inTrash = keptThere && Same(FileIdentity::Of(kept), e.keptCopy);
        // Only from a Trash of ours, and only what the run left there: a copy
        // of its own, or the very original.
        const bool ours = inTrash && InOwnTrash(keptDir, e.keptPath) &&
                          (e.kept != KeptBy::Link ? kept.st_uid == Sys().geteuid()
                                                  : kept.st_dev == e.original.dev && kept.st_ino == e.original.ino);

        // A copy is another file, and a rewrite within one tick of the
        // clock after the original's last write keeps its size and time:
        // only the bytes tell that the path holds what the Trash does.
        const bool looksOriginal = Same(at, e.original) || restoredHere(index, at);
        if (looksOriginal && (e.kept == KeptBy::Link || !ours || SameBytes(file->get(), keptDir, keptName))) {
            // The run died before its rename, or an undo after its own:
            // what is left in the Trash is a second name or a spare copy of
            // the file at the path, and goes, as it would have with the run.
            if (!options_.dryRun) {
                const bool spare =
                    ours && (e.kept != KeptBy::Link || (kept.st_dev == now.st_dev && kept.st_ino == now.st_ino));
                if (spare) Sys().unlinkat(keptDir, keptName.c_str(), 0);
                if (spare || keptGone) RemoveInfo(folders_, e);
            }
            return Outcome(Kind::NothingToUndo, e.path);
        }
        // An undo killed while it wrote the original back into the file
        // left a mix of both: the next one writes it again.
        const bool halfWritten = e.kept == KeptBy::InPlace && at.sameFile(e.original) && restoring(index);
        if (!halfWritten && !isResult(e, at)) return Outcome(Kind::Changed, e.path);
        if (!inTrash) return Outcome(Kind::NotInTrash, e.path);
        if (!ours) {
            UndoOutcome o = Outcome(Kind::NotInTrash, e.path);
            o.row = Message(TextId::RowNotInOwnTrash);
            return o;
        }
        if (options_.dryRun) return Outcome(Kind::Restored, e.path);

        bool attributesKept = true;
        if (e.kept == KeptBy::Link) {
            if (Sys().renameat(keptDir, keptName.c_str(), dir, name.c_str()) != 0)
                return Outcome(Kind::Failed, e.path, Why(TextId::UndoNotPutBack, name, errno));
        } else if (e.kept == KeptBy::InPlace) {
            // Noted first: a kill while writing leaves a file that is
            // neither result nor original, and the next undo must know it.
            if (const MessageArg why = AppendToRun(run_.id, RestoringLine(index, e.original)); !why.empty())
                return Outcome(Kind::Failed, e.path, Message(TextId::RecordUnwritten, {name, why}));
            if (Message why = WriteBack(keptDir, keptName, dir, name, now, e.original.mtime); !why.empty())
                return Outcome(Kind::Failed, e.path, why);
        } else {
            std::string temp;
            Message why;
            if (CopyBeside(keptDir, keptName, dir, name, file->get(), now, e.original.mtime, &temp, &attributesKept,
                           &why)
                    .empty())
                return Outcome(Kind::Failed, e.path, why);
            struct stat copy {};
            // Recorded first: a second undo then knows the copy at the path
            // for the original.
            MessageArg recorded;
            if (Sys().fstatat(dir, temp.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0)
                recorded = std::strerror(errno);
            else
                recorded = AppendToRun(run_.id, RestoredCopyLine(index, Unchanging(FileIdentity::Of(copy))));
            if (!recorded.empty() || Sys().renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
                const Message what =
                    recorded.empty() ? Why(TextId::UndoNotPutBack, name, errno)
                                     : Message(TextId::RecordUnwritten, {name, recorded});
                Sys().unlinkat(dir, temp.c_str(), 0);
                return Outcome(Kind::Failed, e.path, what);
            }
        }
        Message warning;
        if (Sys().fsync(dir) != 0) warning = Why(TextId::UndoFolderNotSynced, name, errno);
        // What is at the path now, change time and all: an earlier run's
        // undo takes it for that run's result.
        struct stat back {};
        if (Sys().fstatat(dir, name.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0)
            AppendToRun(run_.id, RestoredCopyLine(index, FileIdentity::Of(back)), false);
        if (e.kept != KeptBy::Link && attributesKept) {
            struct stat again {};
            if (StatAt(keptDir, keptName, &again) && Same(FileIdentity::Of(again), e.keptCopy))
                Sys().unlinkat(keptDir, keptName.c_str(), 0);
        }
        if (!attributesKept) {
            UndoOutcome o = Outcome(Kind::Restored, e.path);
            o.row = Message(TextId::RowRestoredAttributesNotKept);
            o.message = warning;
            return o;
        }
        RemoveInfo(folders_, e);
        UndoOutcome o = Outcome(Kind::Restored, e.path);
        o.message = warning;
        return o;
    }

private:
    bool lock(int fd) {
        if (!locking_) return true;
        const int how = options_.dryRun ? LOCK_SH : LOCK_EX;
        for (;;) {
            if (Sys().flock(fd, how | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here
            if (options_.stopRequested && options_.stopRequested()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // What an undo of this run put at the entry's path, as last noted.
    bool restoredHere(size_t index, const FileIdentity& at) const {
        const FileIdentity* last = nullptr;
        for (const auto& [i, put] : run_.restoredCopies)
            if (i == index) last = &put;
        return last && StillAsNoted(*last, at);
    }
    bool restoring(size_t index) const {
        for (size_t i : run_.restoring)
            if (i == index) return true;
        return false;
    }
    // The run's result, or what an undo of a later run put back in its place
    // (a copy is another inode, a link back has another change time).
    bool isResult(const RunEntry& e, const FileIdentity& at) const {
        if (StillAsNoted(e.result, at)) return true;
        // Read only when needed: a list of runs asks this of every run.
        if (!putBack_) putBack_ = PutBackByLaterRuns(run_.id);
        for (const PutBack& p : *putBack_)
            if (StillAsNoted(e.result, p.original) && StillAsNoted(p.now, at)) return true;
        return false;
    }

    const RunRecordData& run_;
    const UndoOptions& options_;
    bool locking_;
    mutable std::optional<std::vector<PutBack>> putBack_;
    // Each folder's leftover-like names, read once for all its files.
    LeftoverNames leftovers_;
    Folders folders_;
};

}  // namespace

UndoSummary UndoRun(const std::string& id, const UndoOptions& options,
                    const std::function<void(const UndoOutcome&)>& row) {
    UndoSummary s;
    const RunRecordData run = ReadRun(id);
    if (!run.damage.empty()) {
        s.damage = run.damage;
        return s;
    }
    s.lastLineCut = run.lastLineCut;
    s.notes = run.lineDamage;
    Undoer undoer(run, options);
    bool settled = true;
    for (size_t i = 0; i < run.entries.size(); ++i) {
        if (options.stopRequested && options.stopRequested()) {
            s.stopped = true;
            break;
        }
        ++s.files;
        if (!run.entries[i].damage.empty()) {
            ++s.damaged;
            s.notes.push_back(run.entries[i].damage);
            continue;
        }
        const UndoOutcome o = undoer.entry(i);
        settled = settled && o.settled();
        switch (o.kind) {
            case Kind::Restored: ++s.restored; break;
            case Kind::NothingToUndo: ++s.nothingToUndo; break;
            case Kind::Changed: ++s.changed; break;
            case Kind::NotInTrash: ++s.notInTrash; break;
            case Kind::NotKept: ++s.notKept; break;
            case Kind::Missing: ++s.missing; break;
            case Kind::Failed: ++s.failed; break;
            case Kind::Interrupted: s.stopped = true; break;
        }
        if (row) row(o);
        if (s.stopped) break;
    }
    if (run.lastLineCut)
        s.notes.push_back(run.cutPath.empty() ? Message(TextId::RecordEndsCutUnnamed)
                                              : Message(TextId::RecordEndsCut, {run.cutPath}));
    // After a stop, the run stays the one a plain undo takes.
    if (!options.dryRun && !s.stopped && !run.undone && (settled || !run.partlyUndone)) {
        if (const MessageArg why = AppendToRun(id, settled ? UndoneLine() : PartlyUndoneLine()); !why.empty())
            s.damage = Message(TextId::UndoNotMarked, {why});
    }
    return s;
}

std::string LastRun() {
    std::string fallback;
    for (const std::string& id : ListRuns()) {
        const RunRecordData run = ReadRun(id);
        if (!run.damage.empty()) return id;
        if (run.undone) continue;
        if (!run.partlyUndone || UndoableFiles(run) > 0) return id;
        if (fallback.empty()) fallback = id;
    }
    return fallback;
}

size_t UndoableFiles(const RunRecordData& run) {
    UndoOptions look;
    look.dryRun = true;
    Undoer undoer(run, look, false);
    size_t n = 0;
    for (size_t i = 0; i < run.entries.size(); ++i)
        if (undoer.entry(i).kind == Kind::Restored) ++n;
    return n;
}

std::string UndoSummaryText(const UndoSummary& s) {
    std::string text = English(UndoSummaryHead(s));
    const char* sep = ": ";
    for (const Message& part : UndoSummaryParts(s)) {
        text += sep + English(part);
        sep = ", ";
    }
    return text;
}

Message UndoSummaryHead(const UndoSummary& s) {
    return s.files == 1 ? Message(TextId::UndoOneFile) : Message(TextId::UndoFiles, {std::to_string(s.files)});
}

std::vector<Message> UndoSummaryParts(const UndoSummary& s) {
    const std::pair<size_t, TextId> parts[] = {
        {s.restored, TextId::UndoPartRestored},   {s.nothingToUndo, TextId::UndoPartNothing},
        {s.changed, TextId::UndoPartChanged},     {s.notInTrash, TextId::UndoPartNotInTrash},
        {s.notKept, TextId::UndoPartNotKept},     {s.missing, TextId::UndoPartMissing},
        {s.failed, TextId::UndoPartFailed},       {s.damaged, TextId::UndoPartDamaged},
    };
    std::vector<Message> said;
    for (const auto& [n, what] : parts)
        if (n > 0) said.push_back(Message(what, {std::to_string(n)}));
    return said;
}

}  // namespace plenart
