// What the commands' files share: the stop, the progress, where a result is
// written, and the outcome rows every command gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "commands/file_commands.h"
#include "commands/listener.h"
#include "wave/block_pass.h"
#include "text/message.h"
#include "wave/wave_header.h"

namespace plenart {

class WaveFile;

// Thrown from a block's step when the front end asks to stop.
struct Stopped {};

// Where a command writes its result, decided when it first needs to write.
class Output {
public:
    virtual ~Output() = default;
    virtual bool dryRun() const { return false; }
    // The file the rewrite pass writes into; nullptr: the file itself.
    virtual WaveFile* open(const SampleRange&) { return nullptr; }
    // Whether a stop may end the rewrite: not in place, where the file
    // would be left half rewritten.
    virtual bool stoppable() const { return false; }
    virtual void finish() {}
    // Whether a result the same as the original is written all the same:
    // a result that does not take the file's place.
    virtual bool writesUnchanged() const { return false; }
    // Whether the result has taken the file's place under its path.
    virtual bool replaced() const { return false; }
    // Whether the original went to the Trash before the replace.
    virtual bool originalKept() const { return false; }
    // Whether the file was replaced or rewritten in place.
    virtual bool changed() const { return false; }
};

class Progress {
public:
    Progress(Listener& l, uint64_t maximum) : listener_(l), maximum_(maximum) {
        listener_.progress(0, maximum_);
    }
    void advance(size_t bytes) {
        position_ += bytes;
        listener_.progress(position_, maximum_);
        if (stoppable && listener_.stopRequested()) throw Stopped{};
    }
    void reset() { listener_.progress(0, maximum_); }
    void rewind() { position_ = 0; }
    bool stoppable = false;

private:
    Listener& listener_;
    uint64_t position_ = 0;
    uint64_t maximum_;
};

inline FileOutcome Outcome(FileOutcome::Kind kind, Message row, int value = 0) {
    FileOutcome o;
    o.kind = kind;
    o.row = std::move(row);
    o.value = value;
    return o;
}

inline FileOutcome NoAudio(const std::string& name, Listener& listener) {
    listener.status(Message(TextId::StatusNoAudio, {name}));
    return Outcome(FileOutcome::Kind::NoAudio, Message(TextId::RowNoAudio));
}

// Scales the samples in range by gainPercent into `into` (nullptr: the file
// itself), as peak normalisation does. False when every byte came back as
// it was, so that nothing need take the file's place.
bool ScaleSamples(WaveFile& file, const SampleRange& range, SampleFormat format, double gainPercent,
                  Progress& progress, WaveFile* into);

// Normalisation onto a loudness target; the measuring pass and the scaling
// pass share a progress of twice the file's size, as peak normalisation's do.
FileOutcome NormalizeLoudness(WaveFile& file, const SampleRange& range, SampleFormat format,
                              const WaveHeader& header, double targetLufs, double ceilingDbtp, Listener& listener, Output& output,
                              const AlbumLoudnessFigures* album = nullptr);

}  // namespace plenart
