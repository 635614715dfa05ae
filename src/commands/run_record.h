// The record of a run that replaced files: for each file, what undo needs
// to put its original back. One text file per run, under the user's state
// folder, each line closed by a checksum so that a damaged record is told
// from a sound one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "wave/replace.h"

namespace plenart {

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
    bool undone = false;  // an undo went through every file
    // The last line had no end: a run killed while it wrote that entry,
    // which is appended before its file's rename, so that file was never
    // replaced. The lines before it stand.
    bool lastLineCut = false;
    std::string damage;  // why the record cannot be trusted; empty when sound
};

// $XDG_STATE_HOME/plenart, or ~/.local/state/plenart; empty without either.
std::string RunRecordFolder();

// The records kept; older ones are removed as new runs start.
constexpr size_t kRunsKept = 50;

// The ids of the records, newest first.
std::vector<std::string> ListRuns();

// Reads the record of run id strictly. A record that cannot be read, or
// holds a line cut short or garbled, comes back with damage set.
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

    // Adds the entry; an empty text when it is durable, else why not.
    // index: the entry's place in the record.
    std::string append(const RunEntry& entry, size_t* index = nullptr);
    // Notes what the entry's file is once the run is done with it, change
    // time included. Not synced on its own: the next entry's sync takes it
    // along, and undo without it compares all but the change time.
    std::string settle(size_t index, const FileIdentity& result);
    // The run's id, once its record exists.
    std::string id() const;

private:
    std::string create();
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
std::string AppendToRun(const std::string& id, const std::string& line, bool sync = true);
std::string RestoredCopyLine(size_t index, const FileIdentity& copy);
std::string RestoringLine(size_t index);
std::string UndoneLine();

// The entry's fields for a file at path with status st; the folder's
// identity and the absolute path are looked up.
RunEntry EntryFor(const std::string& path, const struct stat& st);

}  // namespace plenart
