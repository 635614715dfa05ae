// The record of a run that replaced files: for each file, what undo needs
// to put its original back. One text file per run, under the user's state
// folder, each line closed by a checksum so that a damaged record is told
// from a sound one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/message.h"
#include "wave/replace.h"

namespace plenart {

enum class Command;     // commands/file_commands.h
struct ProcessOptions;   // commands/file_commands.h

// How the original of one file was kept.
enum class KeptBy {
    None,  // rewritten in place, or the Trash refused it: nothing to put back
    Link,  // a hard link in the Trash of the file's own file system
    Copy,  // a copy in a Trash on another file system
    // A copy in a Trash, the file itself rewritten in place (other hard
    // links, no room for a replace): undo writes the copy back into it.
    InPlace,
};

struct FolderIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderIdentity& o) const { return dev == o.dev && ino == o.ino; }
};

// One replaced file. Paths are absolute; the folders' identities pin down
// the folders the run itself wrote in, whatever their paths lead to later.
struct RunEntry {
    std::string path;
    FolderIdentity folder;
    KeptBy kept = KeptBy::None;
    std::string keptPath;  // the Trash's files/ entry
    std::string infoPath;  // its .trashinfo
    FolderIdentity keptFolder, infoFolder;
    FileIdentity original;  // what the path held before the run
    FileIdentity keptCopy;  // the Trash entry (the original itself when linked)
    // What the run put at the path; its change time once the run settled
    // the file (zero: unknown, as the rename itself sets it).
    FileIdentity result;
    // Why its line cannot be trusted; empty when sound. Such an entry keeps
    // its place among the entries, names its path when the line still shows
    // it, and is never acted on.
    Message damage;
};

// A run's record as read back.
struct RunRecordData {
    std::string id;
    std::string time;     // local time the run started, 2026-12-14T21:15:00
    std::string command;  // "Normalize", "Compress" ...
    std::string settings;
    std::vector<RunEntry> entries;
    // An undo put this file at the entry's path (by index): a copy, noted
    // before its rename without a change time, then anything it restored,
    // noted with one; the later note of an index holds.
    std::vector<std::pair<size_t, FileIdentity>> restoredCopies;
    // An undo began writing an original back into the file (by index).
    std::vector<size_t> restoring;
    bool undone = false;  // an undo settled every file (see UndoRun)
    // An undo went through every file but left some unsettled.
    bool partlyUndone = false;
    // The last line had no end: a run killed while it wrote that entry,
    // which is appended before its file's rename. The lines before it stand;
    // the path that line shows, if it shows one.
    bool lastLineCut = false;
    std::string cutPath;
    // Why lines after the head that held no entry cannot be trusted; undo
    // passes over them.
    std::vector<Message> lineDamage;
    // Why the record cannot be trusted at all (its head is damaged, or it or
    // its folder is not the user's own); empty when sound.
    Message damage;
    bool refused = false;  // damage says it is not the user's own record
};

// $XDG_STATE_HOME/plenart, or ~/.local/state/plenart; empty without either.
std::string RunRecordFolder();

// Records beyond the newest this many are removed as new runs start, but
// only those whose run is over and whose kept originals have all left the
// Trash.
constexpr size_t kRunsKept = 50;

// Why the record folder cannot be trusted: another user's, writable by
// others, a symbolic link or not a folder. Empty when it is sound or absent.
Message RecordFolderProblem();

// The ids of the records, newest first; none when the folder is not sound.
std::vector<std::string> ListRuns();

// Reads the record of run id. A record that is not the user's own regular
// file, or whose head cannot be read whole, comes back with damage set; a
// damaged line after the head spoils only itself (see RunEntry::damage).
RunRecordData ReadRun(const std::string& id);

// The record a run writes as it goes. Created with the first entry, so a
// run that replaces nothing leaves no record. Appends are written before
// they return, made durable too when sync, and may come from several
// threads.
class RunRecord {
public:
    RunRecord(std::string command, std::string settings, bool sync = true);
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    ~RunRecord();

    // Adds the entry; nothing when it is durable, else why not (one of our
    // messages, or the system's cause).
    // index: the entry's place in the record. The record, once made, is
    // locked (shared) until the object goes, so that no run removes it
    // meanwhile.
    MessageArg append(const RunEntry& entry, size_t* index = nullptr);
    // Notes what the entry's file is once the run is done with it, change
    // time included. Not synced on its own: the next entry's sync takes it
    // along, and undo without it compares all but the change time.
    MessageArg settle(size_t index, const FileIdentity& result);
    // The run's id, once its record exists.
    std::string id() const;

private:
    MessageArg create();
    std::string command_, settings_, time_;
    bool sync_;
    mutable std::mutex mutex_;
    std::string id_;
    int fd_ = -1;
    size_t entries_ = 0;
    size_t size_ = 0;  // of the record's whole lines
};

// Adds lines to an existing record, dropping first a last line that a kill
// cut short.
MessageArg AppendToRun(const std::string& id, const std::string& line, bool sync = true);
std::string RestoredCopyLine(size_t index, const FileIdentity& copy);
std::string RestoringLine(size_t index, const FileIdentity& original);
std::string UndoneLine();
std::string PartlyUndoneLine();

// The entry's fields for a file at path with status st; the folder's
// identity and the absolute path are looked up.
RunEntry EntryFor(const std::string& path, const struct stat& st);

// The record a run writes: only a run that keeps its originals can be
// undone, and a preview changes nothing. None otherwise.
std::unique_ptr<RunRecord> RecordForRun(Command command, double level, const ProcessOptions& options);

}  // namespace plenart
