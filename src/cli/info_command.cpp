/*
 * Prints each file's header facts, and with infoLoudness its measured loudness, as a text block or
 * as one JSON line per file. For each path it stat()s the file and opens it read-only, reads and
 * classifies the header, and optionally measures loudness with a progress listener on the shared
 * Display. Every success and failure fills the same FileRecord, which feeds both output forms.
 * CauseOf is asked before opening, so its explanation is ready for standard error when a file is
 * missing or unopenable.
 */
#include "cli/info_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/cli_output.h"
#include "cli/open_cause.h"
#include "cli/terminal.h"
#include "commands/file_check.h"
#include "commands/loudness_text.h"
#include "text/message.h"
#include "level/loudness.h"
#include "wave/file_io.h"
#include "wave/wave_header.h"

namespace plenart::cli {

int Info(const Settings& s) {
    // A terminal shows the progress of a measurement, as normalize's does.
    Display display(s.infoLoudness && isatty(STDERR_FILENO) == 1);
    // status becomes 1 on any failing or refused file, but the loop always goes on to the next
    // one.
    int status = 0;
    bool first = true;
    for (const auto& path : s.files) {
        FileRecord record;
        record.path = path;
        // text collects the file's whole block, which goes out in a single row call once the file
        // is done.
        std::string text = "File: " + EscapeForRow(path) + "\n";
        // fail fills the record and adds an Error line naming only FileNamePart of the path,
        // escaped; the row itself is appended as it is.
        auto fail = [&](JsonOutcome outcome, const std::string& row, std::optional<std::string> message) {
            record.outcome = outcome;
            record.row = row;
            record.message = std::move(message);
            text += "Error: " + EscapeForRow(FileNamePart(path)) + ": " + row + "\n";
            status = 1;
        };
        // forWriting is false, because info only reads.
        const Cause cause = CauseOf(path, false);
        struct stat st {};
        std::unique_ptr<WaveFile> file;
        // A path that stat cannot reach counts as Missing whatever the reason; the cause text then
        // says which reason it was.
        if (::stat(path.c_str(), &st) != 0) {
            fail(JsonOutcome::Missing, English(Message(TextId::RowMissing)), cause.text);
        } else {
            try {
                file = std::make_unique<WaveFile>(path, Access::ReadOnly);
            } catch (const FileError&) {
                fail(JsonOutcome::Unopenable, English(Message(TextId::RowUnopenable)), cause.text);
            }
        }
        if (file) {
            try {
                const WaveHeader header = ReadWaveHeader(*file);
                // The handle is closed once the header is read; MeasureLoudness is given the path,
                // not this handle.
                file->close();
                const WaveInfo info = MakeWaveInfo(path, header);
                const WaveClass wave = ClassifyWave(header);
                auto field = [&](const char* label, const std::string& value) {
                    text += std::string(label) + " " + value + "\n";
                };
                auto said = [&](const char* label, const Message& value) { field(label, English(value)); };
                // With an empty sampleRate neither the format lines nor the JSON numbers are set;
                // the outcome then still depends on status.
                if (!info.sampleRate.empty()) {
                    said("SampleRate:", info.sampleRate);
                    said("Resolution:", info.resolution);
                    said("Wave Mode:", info.mode);
                    field("Bytes per second:", info.byteRate);
                    said("Audio DataBytes:", info.dataBytes);
                    if (!info.format.empty()) text += "Format: " + info.format + "\n";
                    if (info.validBits != 0) text += "Valid bits: " + std::to_string(info.validBits) + "\n";
                    // The sample rate comes from the header itself, while bits, channels and
                    // dataBytes come from the classification.
                    record.sampleRate = static_cast<uint32_t>(header.SampleRate);
                    record.bits = wave.bits;
                    record.channels = wave.channels;
                    record.dataBytes = wave.dataBytes;
                }
                record.outcome = JsonOutcome::Done;
                // A non-empty status means the file is refused; the format lines above are still
                // printed.
                if (!info.status.empty()) {
                    text += "Status: " + EscapeForRow(English(info.status)) + "\n";
                    record.outcome = JsonOutcome::Refused;
                    // The row normalize and compress give the same file.
                    const Message refusal = RefusalRow(wave);
                    // When RefusalRow gives nothing, the status text serves as the row.
                    record.row = English(refusal.empty() ? info.status : refusal);
                    status = 1;
                } else if (s.infoLoudness) {
                    // Measuring reads the whole file, so only when asked.
                    FileListener progress(display, true);
                    const Loudness l = MeasureLoudness(path, progress);
                    // Clearing the transient line removes the progress output before the block is
                    // printed.
                    display.transient("");
                    text += "Loudness: " + (l.measurable ? LoudnessText(l.integrated) : English(Message(TextId::RowSilent))) +
                            "\nTrue peak: " + TruePeakText(l.truePeakDb()) + "\n";
                    // The true peak is kept even when the loudness is not measurable; the loudness
                    // figures only when it is.
                    record.truePeakDbtp = l.truePeakDb();
                    if (l.measurable) {
                        record.loudnessLufs = l.integrated;
                        record.loudnessRangeLu = l.range;
                        record.maxMomentaryLufs = l.maxMomentary;
                        record.maxShortTermLufs = l.maxShortTerm;
                        if (l.range) text += "Loudness range: " + LoudnessRangeText(*l.range) + "\n";
                        if (l.maxMomentary) text += "Max momentary: " + LoudnessText(*l.maxMomentary) + "\n";
                        if (l.maxShortTerm) text += "Max short-term: " + LoudnessText(*l.maxShortTerm) + "\n";
                    }
                }
            } catch (const std::exception& e) {
                // Any exception while reading the header or measuring makes the file Failed, with
                // what() as the JSON message and the formatted error as both row and text line.
                record.outcome = JsonOutcome::Failed;
                record.row = English(Message(TextId::RowError, {MessageOf(e)}));
                record.message = e.what();
                text += EscapeForRow(record.row) + "\n";
                status = 1;
            }
        }
        // An empty cause text leaves the record with no message at all.
        if (record.message && record.message->empty()) record.message.reset();
        const bool opening = record.outcome == JsonOutcome::Missing || record.outcome == JsonOutcome::Unopenable;
        // The cause goes to standard error only for opening failures and only when it says more
        // than the row; "no such file" is plain and is not repeated.
        if (opening && record.message && !cause.plain)
            display.message("plenart-cli: " + EscapeForRow(path) + ": " + *record.message);
        if (s.json) {
            display.row(JsonLine(record));
        } else {
            // Every block after the first is preceded by a blank line.
            display.row((first ? "" : "\n") + text);
        }
        first = false;
    }
    return status;
}

}  // namespace plenart::cli
