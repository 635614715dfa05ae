// The two commands over one file, and the per-file procedure that both
// front ends run for every file of a batch.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/batch.h"
#include "commands/listener.h"
#include "level/loudness.h"
#include "text/message.h"
#include "wave/block_pass.h"
#include "wave/replace.h"

namespace plenart {

class HeldFolder;
class RunRecord;
class WaveFile;

enum class Command { Normalize, Compress };

struct FileOutcome {
    enum class Kind {
        Done,         // processed; value holds the row's number
        Silent,       // nothing to normalise: every sample is zero
        NoAudio,      // no whole sample
        Refused,      // not a format the commands take, or not finite; never written
        Missing,      // "File doesn,t exist"
        Unopenable,   // "Unable to open file"
        Failed,       // an I/O error; message names the file and the cause
        Interrupted,  // a stop was asked for; the file is as it was
        SameFile,     // an earlier row of the run named the same file
        NotKept,      // its original could not be kept as asked; the file is as it was
    };
    Kind kind = Kind::Failed;
    Message row;  // the text of the file's row
    int value = 0;
    Message message;
    // The original was kept in the desktop's Trash before it was replaced.
    bool originalInTrash = false;
    // The file was replaced or rewritten in place.
    bool changed = false;
    // Loudness normalisation's figures: the loudness measured before the
    // gain (Done only), the true peak, and the gain given (Done only).
    std::optional<double> loudnessLufs;
    std::optional<double> truePeakDbtp;
    std::optional<double> gainDb;
    // The true-peak ceiling held the gain below target minus measured.
    bool peakLimited = false;

    // The window ends its run at these; the command line goes on.
    bool stopsRun() const {
        return kind == Kind::Missing || kind == Kind::Unopenable || kind == Kind::Failed ||
               kind == Kind::Interrupted;
    }
    // Processed, or nothing to do: the command line's exit status stays 0.
    bool ok() const {
        return kind == Kind::Done || kind == Kind::Silent || kind == Kind::NoAudio || kind == Kind::SameFile;
    }
};

// An album's loudness (LUFS) as one programme, and its highest true peak
// (dBTP).
struct AlbumLoudnessFigures {
    double loudness = 0.0;
    double truePeakDb = 0.0;
    // Each file as the first pass measured it, by device and inode, so that
    // the second need not measure a file that has not changed since.
    std::map<std::pair<dev_t, ino_t>, std::pair<FileIdentity, Loudness>> files;
    // The measurement of file, when it is still as measured.
    const Loudness* measured(const WaveFile& file) const;
};

// The folder results go to instead of taking their files' places, held
// open for the whole run.
struct OutputFolder {
    std::string path;  // as given, for messages
    std::unique_ptr<HeldFolder> folder;
    // A file of a result's name there is replaced; otherwise that file
    // fails, and is left as it is.
    bool overwrite = false;
};

struct ProcessOptions {
    // Reports the rows of a real run and writes nothing at all.
    bool dryRun = false;
    // Makes the result durable before it replaces the original, and the
    // folder after; off, a power cut may leave an empty or partial file.
    bool sync = true;
    // Keeps the original in the desktop's Trash (by a hard link, else by a
    // copy in the home Trash), or leaves the file as it is.
    bool trashOriginals = false;
    // Rewrites every file where it lies, as the fallback does.
    bool inPlace = false;
    // Kept by the front end across the files of one run; none: no file is
    // checked against earlier ones.
    Batch* batch = nullptr;
    // Where the run notes, before each replace, how to undo it; none: the
    // run is not recorded.
    RunRecord* record = nullptr;
    // Normalize moves each file's integrated loudness onto this (LUFS)
    // instead of its peak onto a level, never lifting the true peak above
    // the ceiling (dBTP).
    std::optional<double> loudnessTarget;
    double truePeakCeiling = kDefaultTruePeakCeiling;
    // Normalize of an album: each file takes the gain that moves this peak
    // (the album's highest, on the 16-bit range of PeakFinder::peak16) onto
    // the level, so that the files keep their levels to each other. A file
    // found meanwhile to peak higher takes its own, so that nothing clips.
    std::optional<double> albumPeak;
    // Normalize onto a loudness target of an album: each file takes the gain
    // that moves the album's loudness onto the target, held under the
    // ceiling by the album's true peak.
    std::optional<AlbumLoudnessFigures> albumLoudness;
    // Results go there as new files, and the originals are only read: no
    // Trash, no record.
    const OutputFolder* outputFolder = nullptr;
};

// A file's highest sample magnitude on the 16-bit range, for an album's
// gain; nothing, with the row that says why, for a file the commands would
// not process or that holds no sound.
struct FilePeak {
    std::optional<double> peak16;
    Message why;
};
FilePeak MeasurePeak(const std::string& path, Listener& listener);

// Normalises the samples in range of the open file so that the peak lands
// on level (on the program's level scale), in place. Done carries the peak
// level; a silent file, or one that holds no whole sample by the time of the
// pass, is left untouched.
FileOutcome NormalizeFile(WaveFile& file, const SampleRange& range, uint64_t fileSize, double level,
                          Listener& listener, SampleFormat format = kPlain16);

// Compresses the samples in range of the open file, in place. Done carries
// the average gain in whole dB.
FileOutcome CompressFile(WaveFile& file, const SampleRange& range, uint64_t dataSize, Listener& listener,
                         SampleFormat format = kPlain16);

// Existence test, open test, information, trailing tag, refusal, and the
// command itself. Never throws; an I/O error becomes Kind::Failed.
FileOutcome ProcessFile(const std::string& path, Command command, double level, Listener& listener);
FileOutcome ProcessFile(const std::string& path, Command command, double level, Listener& listener,
                        const ProcessOptions& options);

// The integrated loudness and true peak of a wave file the commands process, read
// whole. Throws, with the file's name in the message, for a file it cannot
// read or measure.
Loudness MeasureLoudness(const std::string& path);
// The same, its progress and status told to listener, which may stop it
// (Stopped is thrown).
Loudness MeasureLoudness(const std::string& path, Listener& listener);

}  // namespace plenart
