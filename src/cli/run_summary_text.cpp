#include "cli/run_summary_text.h"

#include <vector>

namespace plenart::cli {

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

std::string Files(size_t n) { return n == 1 ? "1 file" : std::to_string(n) + " files"; }

}  // namespace

std::string SummaryText(Command command, const RunCounts& c) {
    // Said only when it holds for every file the run changed.
    const std::string trash = c.keptInTrash == 0 || c.keptInTrash != c.changed ? ""
                              : c.keptInTrash == 1 ? "; the original is in the Trash"
                                                   : "; originals are in the Trash";
    if (c.stopped) return "Run stopped, " + Files(c.notProcessed) + " not processed" + trash;
    std::vector<std::string> parts;
    auto part = [&](size_t n, const char* what) {
        if (n) parts.push_back(std::to_string(n) + " " + what);
    };
    part(c.done, command == Command::Normalize ? "normalised" : "compressed");
    part(c.silent, "silent");
    part(c.noAudio, "without audio data");
    part(c.refused, "refused");
    part(c.sameFile, "same as an earlier row");
    part(c.notKept, "left unchanged (original cannot be kept)");
    if (parts.empty()) return Files(c.files) + trash;
    std::string text = Files(c.files) + ": ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text + trash;
}

std::string SummaryJson(Command command, const RunCounts& c) {
    auto n = [](const char* key, size_t value) { return "\"" + std::string(key) + "\":" + std::to_string(value); };
    return "{\"summary\":{" + n("files", c.files) + "," +
           n(command == Command::Normalize ? "normalised" : "compressed", c.done) + "," + n("silent", c.silent) +
           "," + n("no_audio", c.noAudio) + "," + n("refused", c.refused) + "," + n("duplicate", c.sameFile) + "," +
           n("not_kept", c.notKept) + "," + n("failed", c.failed) + "," + n("originals_in_trash", c.keptInTrash) +
           "," + n("not_processed", c.notProcessed) + ",\"stopped\":" + (c.stopped ? "true" : "false") + "}}\n";
}

}  // namespace plenart::cli
