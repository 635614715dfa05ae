// Undo: puts back the originals a recorded run kept in the Trash, file by
// file, where the path still holds that run's result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "commands/file_commands.h"
#include "commands/run_record.h"

namespace plenart {

struct UndoOutcome {
    enum class Kind {
        Restored,       // the original is back at its path
        NothingToUndo,  // the path holds the original already
        Changed,        // "Changed since the run; left as it is"
        NotInTrash,     // "Original no longer in the Trash"
        NotKept,        // "Original not kept"
        Missing,        // "File doesn,t exist"
        Failed,         // an I/O error; message says which
        Interrupted,    // a stop was asked for; the file is as it was
    };
    Kind kind = Kind::Failed;
    std::string path;
    Message row;
    Message message;
    // Nothing stands in the way of a later undo of this file being needed.
    bool ok() const { return kind == Kind::Restored || kind == Kind::NothingToUndo; }
    // Nothing is left that an undo could ever do for this file (see
    // UndoRun).
    bool settled() const { return ok() || kind == Kind::NotKept || kind == Kind::NotInTrash; }
};

struct UndoOptions {
    // Reports the rows an undo would give and changes nothing.
    bool dryRun = false;
    // Asked while waiting for a file's lock and between files.
    std::function<bool()> stopRequested;
};

// The run's outcome as a whole.
struct UndoSummary {
    Message damage;  // the record was not trusted; nothing was done
    bool lastLineCut = false;  // see RunRecordData
    size_t files = 0, restored = 0, nothingToUndo = 0, changed = 0, notInTrash = 0, notKept = 0, missing = 0,
           failed = 0, damaged = 0;
    bool stopped = false;
    // What of the record was passed over, and why: damaged entries (which
    // get no row and count as damaged), damaged lines, a last line cut short.
    std::vector<Message> notes;
};

// Undoes every file of run id, giving each file's outcome to row in the
// record's order. Once every file was gone through, marks the record undone
// when each file is settled, otherwise partly undone: a file is settled when
// nothing is left that an undo could ever do for it, because its original
// is back (restored, nothing to undo), was never kept, or is no longer in
// the Trash, or its entry is damaged. A file changed since the run or
// missing, whose original waits in the Trash, may hold the run's result
// again once a later run is undone (or the file is moved back), and a
// failure may go through next time: the run stays open for a later undo.
UndoSummary UndoRun(const std::string& id, const UndoOptions& options,
                    const std::function<void(const UndoOutcome&)>& row);

// The run a plain undo takes, newest first: the first whose record cannot
// be trusted (to say so), or that is not undone and either was never tried
// or has a file to restore now; failing that, the newest not undone; empty
// when there is none. A run left partly undone with only edited files thus
// does not stand in the way of older ones.
std::string LastRun();

// How many of the run's files an undo would restore now.
size_t UndoableFiles(const RunRecordData& run);

// "12 files: 11 restored, 1 changed since the run", in English.
std::string UndoSummaryText(const UndoSummary& s);
// Its two halves: "12 files", and the parts that are not zero, "11
// restored" and "1 changed since the run".
Message UndoSummaryHead(const UndoSummary& s);
std::vector<Message> UndoSummaryParts(const UndoSummary& s);

}  // namespace plenart
