// The two commands over one file, and the per-file procedure that both
// front ends run for every file of a batch.
#pragma once

#include <string>

#include "commands/listener.h"
#include "wave/block_pass.h"

namespace plenart {

enum class Command { Normalize, Compress };

struct FileOutcome {
    enum class Kind {
        Done,        // processed; value holds the row's number
        Silent,      // nothing to normalise: every sample is zero
        NoAudio,     // no whole sample
        Refused,     // not a 16-bit PCM wave file; never written
        Missing,     // "File doesn,t exist"
        Unopenable,  // "Unable to open file"
        Failed,      // an I/O error; message names the file and the cause
    };
    Kind kind = Kind::Failed;
    std::string row;  // the text of the file's row
    int value = 0;
    std::string message;

    // The window ends its run at these; the command line goes on.
    bool stopsRun() const { return kind == Kind::Missing || kind == Kind::Unopenable || kind == Kind::Failed; }
    // Processed, or nothing to do: the command line's exit status stays 0.
    bool ok() const { return kind == Kind::Done || kind == Kind::Silent || kind == Kind::NoAudio; }
};

// Normalises the samples in range so that the peak lands on level (on the
// program's level scale). Done carries the peak level; a silent file, or one
// that holds no whole sample by the time of the pass, is left untouched.
FileOutcome NormalizeFile(const std::string& path, const SampleRange& range, uint64_t fileSize,
                          double level, Listener& listener);

// Compresses the samples in range. Done carries the average gain in whole dB.
FileOutcome CompressFile(const std::string& path, const SampleRange& range, uint32_t dataSize,
                         Listener& listener);

// Existence test, open test, information, trailing tag, refusal, and the
// command itself. Never throws; an I/O error becomes Kind::Failed.
FileOutcome ProcessFile(const std::string& path, Command command, double level,
                        Listener& listener);

}  // namespace plenart
