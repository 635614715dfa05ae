// plenart-cli's output for scripts: text rows that stay one line each, and
// JSON Lines, one object per file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenart {

// The path as `ls -b` writes it, so that a row is always one line and no
// name can move the terminal's cursor or change its colours: tab, newline and
// backslash as \t, \n and \\, the other C escapes (\a \b \v \f \r) as
// such, every other control byte (C0, DEL, the C1 controls) and every byte
// that is not part of valid UTF-8 as a backslash and three octal digits
// (\033, \377). Valid UTF-8 text, spaces included, stays as it is.
std::string EscapeForRow(std::string_view path);

// A JSON string, quotes included, for any bytes. Valid UTF-8 is kept as it
// is, so such text reads back exactly. A byte that does not belong to a valid
// UTF-8 sequence is written as \u00XX of its own value: the result is always
// valid JSON, and a reader gets the code point U+00XX for that byte.
std::string JsonString(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);
// The bytes with each one that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);
// RFC 4648 base64, with padding: how "path_bytes" gives a name's exact bytes.
std::string Base64(std::string_view bytes);

// What happened to one file, as the JSON object's "outcome" names it.
enum class JsonOutcome {
    Done,
    Silent,
    NoAudio,
    Refused,
    Missing,
    Unopenable,
    Failed,
    Interrupted,
    Duplicate,  // a second name of a file the run already processed
    // Undo's outcomes besides the ones above.
    Restored,
    NothingToUndo,
    Changed,
    NotInTrash,
    NotKept,
};

const char* OutcomeName(JsonOutcome outcome);

// One file's result. Fields left empty are left out of the object.
struct FileRecord {
    std::string path;  // as given on the command line
    JsonOutcome outcome = JsonOutcome::Failed;
    std::string row;   // the row's text
    std::optional<double> peakDb;   // normalize: the peak level found
    std::optional<double> gainDb;   // compress: the average gain
    std::optional<double> loudnessLufs;   // the measured integrated loudness
    std::optional<double> truePeakDbtp;   // the measured true peak
    std::optional<double> loudnessRangeLu;    // info --loudness: the loudness range
    std::optional<double> maxMomentaryLufs;   // and the loudest 400 ms
    std::optional<double> maxShortTermLufs;   // and the loudest 3 s
    std::optional<double> appliedGainDb;  // loudness normalisation's gain
    std::optional<bool> peakLimited;      // the true-peak ceiling held the gain back
    std::optional<uint32_t> sampleRate;
    std::optional<uint32_t> bits;
    std::optional<uint32_t> channels;
    std::optional<uint64_t> dataBytes;
    std::optional<std::string> message;  // the cause, for an error
};

// The record as one JSON object and a newline, keys in the order above.
// "path" is always valid UTF-8; a path that is not gets its bytes as well, in
// "path_bytes" (base64), right after it.
// Numbers are written in their shortest form that reads back exactly; a
// non-finite one (no JSON form) as null.
std::string JsonLine(const FileRecord& record);

}  // namespace plenart
