/*
 * Tallies file outcomes into RunCounts and renders them as a one-line English summary or as one
 * JSON object. count is called once per finished file; the caller fills in files, stopped and
 * notProcessed before rendering.
 */
#include "cli/run_summary_text.h"

#include <string>
#include <utility>
#include <vector>

namespace plenart::cli {

// Missing, unopenable, failed and interrupted files all count as failed; the trash and changed
// tallies are kept whatever the kind.
void RunCounts::count(const FileOutcome& outcome) {
    using Kind = FileOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Done: ++done; break;
        case Kind::Silent: ++silent; break;
        case Kind::NoAudio: ++noAudio; break;
        case Kind::Refused: ++refused; break;
        case Kind::SameFile: ++sameFile; break;
        case Kind::NotKept: ++notKept; break;
        case Kind::Missing:
        case Kind::Unopenable:
        case Kind::Failed:
        case Kind::Interrupted: ++failed; break;
    }
    if (outcome.originalInTrash) ++keptInTrash;
    if (outcome.changed) ++changed;
}

namespace {

// Singular only for exactly one: 0 gives "0 files".
std::string Files(size_t n) { return n == 1 ? "1 file" : std::to_string(n) + " files"; }

}  // namespace

std::string SummaryText(Command command, const RunCounts& c) {
    // Said only when it holds for every file the run changed.
    const std::string trash = c.keptInTrash == 0 || c.keptInTrash != c.changed ? ""
                              : c.keptInTrash == 1 ? "; the original is in the Trash"
                                                   : "; originals are in the Trash";
    // A stopped run tells only what was left, such as "Run stopped, 3 files not processed".
    if (c.stopped) return "Run stopped, " + Files(c.notProcessed) + " not processed" + trash;
    std::vector<std::string> parts;
    // Zero counts are left out of the text.
    auto part = [&](size_t n, const char* what) {
        if (n) parts.push_back(std::to_string(n) + " " + what);
    };
    part(c.done, command == Command::Normalize ? "normalised" : "compressed");
    part(c.silent, "silent");
    part(c.noAudio, "without audio data");
    part(c.refused, "refused");
    part(c.sameFile, "same as an earlier row");
    part(c.notKept, "left unchanged (original cannot be kept)");
    // Failed files get no part of their own, so a run of only failures gives just the file count,
    // such as "2 files".
    if (parts.empty()) return Files(c.files) + trash;
    std::string text = Files(c.files) + ": ";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += ", ";
        text += parts[i];
    }
    // For example "4 files: 3 normalised, 1 refused", plus the trash note when every changed
    // file's original is in the Trash.
    return text + trash;
}

std::string SummaryJson(Command command, const RunCounts& c) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "\"" + a temporary string.
    auto n = [](const char* key, size_t value) {
        std::string s(1, '"');
        s += key;
        s += "\":";
        s += std::to_string(value);
        return s;
    };
    std::string json = "{\"summary\":{";
    json += n("files", c.files);
    json += ',';
    json += n(command == Command::Normalize ? "normalised" : "compressed", c.done);
    // JSON keeps every count, zeros included, in a fixed order.
    for (const auto& [key, value] : {std::pair{"silent", c.silent}, std::pair{"no_audio", c.noAudio},
                                     std::pair{"refused", c.refused}, std::pair{"duplicate", c.sameFile},
                                     std::pair{"not_kept", c.notKept}, std::pair{"failed", c.failed},
                                     std::pair{"originals_in_trash", c.keptInTrash},
                                     std::pair{"not_processed", c.notProcessed}}) {
        json += ',';
        json += n(key, value);
    }
    // The newline ends the object as one JSON Lines record.
    json += c.stopped ? ",\"stopped\":true}}\n" : ",\"stopped\":false}}\n";
    return json;
}

}  // namespace plenart::cli
