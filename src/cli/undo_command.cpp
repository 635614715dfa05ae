/*
 * Parses the undo arguments, then either lists the recorded runs or undoes one run: the one named,
 * or else the last. Listing gives a tab-separated row or a JSON line per run; undoing passes
 * StopRequested to UndoRun and prints a row per file as each outcome arrives, then a summary line
 * on standard error. The exit status is 2 for a usage error, and 1 for a record folder problem, no
 * run to undo, a damaged run or any file not undone; otherwise it is 0.
 */
#include "cli/undo_command.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "cli/cli_output.h"
#include "cli/stop_signal.h"
#include "commands/undo.h"

namespace plenart::cli {
namespace {

// Status 2 keeps a usage error apart from the status 1 of a failed undo.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "plenart-cli: %s\nTry 'plenart-cli --help'\n", EscapeForRow(why).c_str());
    return 2;
}

// Escaped whole: a message may name a file, and a name may hold anything.
void Tell(const std::string& text) {
    std::fprintf(stderr, "plenart-cli: %s\n", EscapeForRow(text).c_str());
    std::fflush(stderr);
}

void Out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A value outside the enumerators falls through to Failed.
JsonOutcome OutcomeOf(UndoOutcome::Kind kind) {
    using Kind = UndoOutcome::Kind;
    switch (kind) {
        case Kind::Restored: return JsonOutcome::Restored;
        case Kind::NothingToUndo: return JsonOutcome::NothingToUndo;
        case Kind::Changed: return JsonOutcome::Changed;
        case Kind::NotInTrash: return JsonOutcome::NotInTrash;
        case Kind::NotKept: return JsonOutcome::NotKept;
        case Kind::Missing: return JsonOutcome::Missing;
        case Kind::Failed: return JsonOutcome::Failed;
        case Kind::Interrupted: return JsonOutcome::Interrupted;
    }
    return JsonOutcome::Failed;
}

// The run's start with its offset from UTC, 2026-12-14T21:15:00+01:00. The
// id starts with the same instant in UTC, written to sort; the record's own
// time is the local time without an offset, read as such where the id is
// not one of ours.
std::string TimeWithOffset(const std::string& id, const std::string& local) {
    std::tm t{};
    std::time_t when = -1;
    // strptime returns the end of what it parsed, so the id must begin with exactly the 15
    // characters "YYYYMMDD-HHMMSS"; anything may follow them. timegm reads that instant as UTC.
    if (::strptime(id.c_str(), "%Y%m%d-%H%M%S", &t) == id.c_str() + 15) {
        when = ::timegm(&t);
    } else if (::strptime(local.c_str(), "%Y-%m-%dT%H:%M:%S", &t) == local.c_str() + local.size()) {
        // -1 lets mktime decide whether daylight saving applied at that local time.
        t.tm_isdst = -1;
        when = std::mktime(&t);
    }
    // When neither time parses, the record's own text is shown as it is.
    if (when == -1) return local;
    std::tm at{};
    if (!::localtime_r(&when, &at)) return local;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &at);
    // tm_gmtoff is in seconds east of UTC: 3600 gives 60 minutes and "+01:00", and -16200 gives
    // -270 and "-04:30".
    const long offset = at.tm_gmtoff / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return std::string(text) + zone;
}

// FilesText(1) is "1 file"; FilesText(0) is "0 files".
std::string FilesText(size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

int List(bool json) {
    if (const plenart::Message why = RecordFolderProblem(); !why.empty()) {
        Tell(English(why));
        return 1;
    }
    for (const std::string& id : ListRuns()) {
        const RunRecordData run = ReadRun(id);
        // The undoable files of a damaged run are not counted; the run shows 0.
        const size_t undoable = run.damage.empty() ? UndoableFiles(run) : 0;
        if (json) {
            std::string line = "{\"id\":" + JsonString(id) + ",\"time\":" + JsonString(TimeWithOffset(id, run.time)) +
                               ",\"command\":" + JsonString(run.command) + ",\"settings\":" +
                               JsonString(run.settings) + ",\"files\":" + std::to_string(run.entries.size()) +
                               ",\"undoable\":" + std::to_string(undoable) +
                               ",\"undone\":" + (run.undone ? "true" : "false");
            if (run.partlyUndone && !run.undone) line += ",\"partly_undone\":true";
            if (!run.damage.empty()) line += ",\"damage\":" + JsonString(English(run.damage));
            if (run.refused) line += ",\"refused\":true";
            Out(line + "}\n");
            continue;
        }
        const std::string can = "can be undone (" + FilesText(undoable) + ")";
        // The first matching case wins. A refused run shows its reason from damage; a partly
        // undone run with 3 undoable files shows "partly undone, can be undone (3 files)".
        std::string state = run.refused           ? "refused: " + EscapeForRow(English(run.damage))
                            : !run.damage.empty() ? "damaged: " + EscapeForRow(English(run.damage))
                            : run.undone          ? std::string("undone")
                            : run.partlyUndone    ? "partly undone" + (undoable > 0 ? ", " + can : std::string())
                            : undoable > 0        ? can
                                                  : std::string("cannot be undone");
        std::string what = run.command;
        if (!run.settings.empty()) what += " " + run.settings;
        Out(id + "\t" + run.time + "\t" + EscapeForRow(what) + "\t" + FilesText(run.entries.size()) + "\t" +
            state + "\n");
    }
    return 0;
}

}  // namespace

int UndoCommand(const std::vector<std::string>& args) {
    bool list = false, json = false;
    UndoOptions options;
    options.stopRequested = StopRequested;
    std::optional<std::string> id;
    bool optionsDone = false;
    // Index 0 is "undo". After "--", even a word starting with '-' is a run id; a lone "-" is an
    // id too. A second id is a usage error.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a == "--list") {
            list = true;
        } else if (!optionsDone && a == "--json") {
            json = true;
        } else if (!optionsDone && a == "--dry-run") {
            options.dryRun = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else if (id) {
            return UsageError("undo takes one run");
        } else {
            id = a;
        }
    }
    // --json goes with both modes; --list takes neither an id nor --dry-run.
    if (list && (id || options.dryRun)) return UsageError("--list takes no run and no --dry-run");
    if (list) return List(json);
    if (const plenart::Message why = RecordFolderProblem(); !why.empty()) {
        Tell(English(why) + "; nothing is undone");
        return 1;
    }
    if (!id) {
        // An empty id from LastRun means no run was recorded.
        id = LastRun();
        if (id->empty()) {
            Tell("no run to undo");
            return 1;
        }
    }
    int status = 0;
    // Called once per file: any outcome that is not ok makes the exit status 1, and a file's
    // message goes to standard error before its row.
    const UndoSummary s = UndoRun(*id, options, [&](const UndoOutcome& o) {
        if (!o.ok()) status = 1;
        if (!o.message.empty()) Tell(o.path + ": " + English(o.message));
        if (!json) {
            Out(EscapeForRow(o.path) + "\t" + English(o.row) + "\n");
            return;
        }
        FileRecord r;
        r.path = o.path;
        r.outcome = OutcomeOf(o.kind);
        r.row = English(o.row);
        if (!o.message.empty()) r.message = English(o.message);
        Out(JsonLine(r));
    });
    if (!s.damage.empty()) {
        // "nothing is undone" is added only when no file was reached.
        Tell("run " + *id + ": " + English(s.damage) + (s.files == 0 ? "; nothing is undone" : ""));
        return 1;
    }
    for (const plenart::Message& note : s.notes) Tell("run " + *id + ": " + English(note));
    // A last line cut short is what a kill of the run leaves: its file was
    // never replaced. Any other damage may hide a file not undone.
    if (s.damaged > 0 || s.notes.size() > (s.lastLineCut ? 1u : 0u)) status = 1;
    Tell("run " + *id + (options.dryRun ? " (dry run): " : ": ") + UndoSummaryText(s));
    return status;
}

}  // namespace plenart::cli
