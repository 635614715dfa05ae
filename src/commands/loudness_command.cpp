// Normalize onto a loudness target: one pass measures, one scales.
#include <sys/stat.h>

#include <optional>

#include "commands/command_parts.h"
#include "commands/loudness_text.h"
#include "level/loudness.h"
#include "level/rounding.h"
#include "wave/file_io.h"
#include "text/message.h"
#include "wave/trailing_tag.h"

namespace plenart {
namespace {

// An inspect-only block step. It feeds each block's samples to the scan in the file's sample
// format, counts the whole samples it has seen, and moves progress on by the bytes shown.
class MeasurePass : public BlockSteps {
public:
    MeasurePass(Progress& p, LoudnessScan& scan, SampleFormat format) : progress_(p), scan_(scan), format_(format) {}
    void samples(unsigned char* p, size_t count, size_t) override {
        scan_.samples(format_, p, count);
        // The count lets a file whose loudness cannot be gated be told apart: no sample at all
        // gives NoAudio, and some samples give Silent.
        wholeSamples += count;
    }
    void display(size_t bytes) override { progress_.advance(bytes); }
    uint64_t wholeSamples = 0;

private:
    Progress& progress_;
    LoudnessScan& scan_;
    SampleFormat format_;
};

// The status line always gets the text naming the file. A Failed row wraps that text in RowError,
// while other kinds use the bare reason as the row.
FileOutcome CannotMeasure(FileOutcome::Kind kind, const std::string& name, const Message& why,
                          Listener& listener) {
    const Message about(TextId::AboutFile, {name, why});
    listener.status(about);
    FileOutcome o = Outcome(kind, kind == FileOutcome::Kind::Failed ? Message(TextId::RowError, {about}) : why);
    o.message = about;
    return o;
}

}  // namespace

// Normalises to a loudness target in two passes: measure, then scale. When the album's first pass
// already measured this file and it has not changed, that measurement is reused. A dry run stops
// after the figures are worked out.
FileOutcome NormalizeLoudness(WaveFile& file, const SampleRange& range, SampleFormat format,
                              const WaveHeader& header, double targetLufs, double ceilingDbtp, Listener& listener,
                              Output& output, const AlbumLoudnessFigures* album) {
    using Kind = FileOutcome::Kind;
    const std::string name = FileNamePart(file.path());
    // A zero or negative rate is refused before the scan is built, since casting it to uint32_t
    // would wrap.
    if (header.SampleRate <= 0)
        return CannotMeasure(Kind::Refused, name,
                             Message(TextId::LoudnessRate, {std::to_string(header.SampleRate)}), listener);
    std::optional<LoudnessScan> scan;
    try {
        // The scan's constructor throws LoudnessError for a layout it cannot measure, and such a
        // file is Refused rather than Failed.
        scan.emplace(static_cast<uint32_t>(header.SampleRate), header.NumChannels, header.ChannelMask);
    } catch (const LoudnessError& e) {
        return CannotMeasure(Kind::Refused, name, e.message(), listener);
    }

    listener.status(Message(TextId::StatusAnalysing, {name}));
    // The maximum covers both passes over the file. When a measurement is reused, advancing by
    // fileSize jumps past the first half.
    Progress progress(listener, 2 * header.fileSize);
    progress.stoppable = true;
    MeasurePass measure(progress, *scan, format);
    Loudness loudness;
    try {
        // Measured already, as it still is, by the album's first pass.
        const Loudness* known = album ? album->measured(file) : nullptr;
        if (known) {
            loudness = *known;
            // This keeps the NoAudio test below from firing for a file whose measurement came from
            // the album.
            measure.wholeSamples = range.wholeSamples();
            progress.advance(header.fileSize);
        } else {
            RunBlockPass(file, range, kNormalizerBlock, PassMode::Inspect, measure);
            loudness = scan->result();
        }
    } catch (const LoudnessError& e) {
        progress.reset();
        return CannotMeasure(Kind::Failed, name, e.message(), listener);
    }
    // Aimed under the ceiling by the margin that keeps the written samples
    // under it, rounded as they are.
    const unsigned rounded = format.isFloat() ? 0 : format.validBits;
    const double aim = ceilingDbtp - CeilingMargin(static_cast<uint32_t>(header.SampleRate), rounded, ceilingDbtp);
    // An album's gain: its loudness, and its true peak unless this file's
    // own, read just now, is higher.
    const std::optional<LoudnessGain> gain =
        !loudness.measurable ? std::nullopt
        : album ? GainForLoudness(targetLufs, album->loudness, std::max(album->truePeakDb, loudness.truePeakDb()), aim)
                : GainForLoudness(targetLufs, loudness.integrated, loudness.truePeakDb(), aim);
    if (!gain) {
        // Too short or too quiet to gate: nothing to move onto the target.
        progress.reset();
        // Unlike the Silent path, NoAudio carries no true peak.
        if (measure.wholeSamples == 0) return NoAudio(name, listener);
        listener.status(Message(TextId::StatusSilent, {name}));
        FileOutcome silent = Outcome(Kind::Silent, Message(TextId::RowSilent));
        silent.truePeakDbtp = loudness.truePeakDb();
        return silent;
    }
    // The row's value is the measured loudness rounded to a whole number, so -23.4 LUFS gives -23.
    FileOutcome done = Outcome(Kind::Done, LoudnessRow(loudness.integrated, gain->peakLimited),
                               static_cast<int>(RoundToInt(loudness.integrated)));
    done.loudnessLufs = loudness.integrated;
    done.truePeakDbtp = loudness.truePeakDb();
    done.gainDb = gain->gainDb;
    done.peakLimited = gain->peakLimited;
    // The outcome carries the same figures as a real run, but no output is opened. Progress goes
    // back to 0, as the Listener's contract asks.
    if (output.dryRun()) {
        progress.reset();
        return done;
    }

    // This is the last chance to stop before the output is opened and anything is written.
    if (listener.stopRequested()) throw Stopped{};
    WaveFile* into = output.open(range);
    // Whether a stop is honoured from here on depends on the output.
    progress.stoppable = output.stoppable();
    listener.status(Message(TextId::StatusNormalising, {name, LoudnessRow(targetLufs)}));
    // Every byte as it was: nothing takes the file's place.
    if (ScaleSamples(file, range, format, GainPercentForDb(gain->gainDb), progress, into) ||
        output.writesUnchanged())
        output.finish();
    progress.reset();
    listener.status(Message(TextId::StatusNormalised, {name, LoudnessRow(targetLufs)}));
    return done;
}

// Finds the file by the device and inode of its open descriptor. It returns null when fstat fails,
// when the file was not measured, or when its identity has changed since, and the caller then
// measures again. The pointer points into files.
const Loudness* AlbumLoudnessFigures::measured(const WaveFile& file) const {
    struct stat st {};
    if (Sys().fstat(file.fd(), &st) != 0) return nullptr;
    const auto it = files.find({st.st_dev, st.st_ino});
    if (it == files.end() || !it->second.first.unchanged(FileIdentity::Of(st))) return nullptr;
    return &it->second.second;
}

Loudness MeasureLoudness(const std::string& path) {
    // The default Listener reports nothing and never asks to stop.
    Listener quiet;
    return MeasureLoudness(path, quiet);
}

// Opens the file read-only and refuses any file that ClassifyWave does not mark Processed. It
// measures the sample range given by the header and the trailing tag in one pass. Scan errors are
// thrown again with the file's name, and Stopped is not caught.
Loudness MeasureLoudness(const std::string& path, Listener& listener) {
    WaveFile file(path, Access::ReadOnly);
    const std::string name = FileNamePart(path);
    WaveHeader header = ReadWaveHeader(file);
    TrailingTag tag = ReadTrailingTag(file);
    const WaveClass kind = ClassifyWave(header);
    if (kind.verdict != WaveVerdict::Processed)
        throw LoudnessError(Message(TextId::LoudnessOnlyProcessed, {name}));
    if (header.SampleRate <= 0)
        throw LoudnessError(Message(TextId::LoudnessRateOf, {name, std::to_string(header.SampleRate)}));
    try {
        LoudnessScan scan(static_cast<uint32_t>(header.SampleRate), header.NumChannels, header.ChannelMask);
        const SampleRange range = SamplesOf(header, tag);
        listener.status(Message(TextId::StatusAnalysing, {name}));
        Progress progress(listener, range.bytes());
        progress.stoppable = true;
        MeasurePass measure(progress, scan, kind.format);
        RunBlockPass(file, range, kNormalizerBlock, PassMode::Inspect, measure);
        return scan.result();
    } catch (const LoudnessError& e) {
        throw LoudnessError(Message(TextId::AboutFile, {name, e.message()}));
    }
}

}  // namespace plenart
