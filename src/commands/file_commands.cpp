#include "commands/file_commands.h"

#include <exception>

#include "level/compressor.h"
#include "level/normalizer.h"
#include "level/rounding.h"
#include "wave/file_io.h"
#include "wave/trailing_tag.h"
#include "wave/wave_header.h"

namespace plenart {
namespace {

class Progress {
public:
    Progress(Listener& l, uint64_t maximum) : listener_(l), maximum_(maximum) {
        listener_.progress(0, maximum_);
    }
    void advance(size_t bytes) {
        position_ += bytes;
        listener_.progress(position_, maximum_);
    }
    void reset() { listener_.progress(0, maximum_); }

private:
    Listener& listener_;
    uint64_t position_ = 0;
    uint64_t maximum_;
};

class PeakPass : public BlockSteps {
public:
    explicit PeakPass(Progress& p) : progress_(p) {}
    void samples(int16_t* s, size_t count, size_t) override {
        peak = PeakOf(s, count, peak);
        wholeSamples += count;
    }
    void display(size_t bytes) override { progress_.advance(bytes); }
    uint32_t peak = 0;
    uint64_t wholeSamples = 0;

private:
    Progress& progress_;
};

class ScalePass : public BlockSteps {
public:
    ScalePass(Progress& p, double gainPercent) : progress_(p), table_(gainPercent) {}
    void samples(int16_t* s, size_t count, size_t) override { table_.apply(s, count); }
    void display(size_t bytes) override { progress_.advance(bytes); }

private:
    Progress& progress_;
    ScaleTable table_;
};

class CompressPass : public BlockSteps {
public:
    CompressPass(Progress& p, Listener& l) : progress_(p), listener_(l) {}
    void samples(int16_t* s, size_t count, size_t) override { compressor.processBlock(s, count); }
    void afterWrite(size_t) override { counted_ = compressor.finishBlock(); }
    bool readAhead() const override { return true; }
    void display(size_t bytes) override {
        progress_.advance(bytes);
        if (counted_) listener_.blockLevel(RoundToInt(compressor.blockAverage()));
    }
    Compressor compressor;

private:
    Progress& progress_;
    Listener& listener_;
    bool counted_ = false;
};

std::string LevelText(double level) { return std::to_string(RoundToInt(level)); }

FileOutcome Outcome(FileOutcome::Kind kind, std::string row, int value = 0) {
    FileOutcome o;
    o.kind = kind;
    o.row = std::move(row);
    o.value = value;
    return o;
}

FileOutcome NoAudio(const std::string& name, Listener& listener) {
    listener.status(name + " has no audio data");
    return Outcome(FileOutcome::Kind::NoAudio, "No audio data");
}

// Why a file is not processed, or an empty text when it is a 16-bit PCM file.
std::string Refusal(const WaveHeader& h) {
    if (!h.isWave) return "Not a wave file";
    if (h.AudioFormat != kFormatPcm) return "Not a PCM file";
    if (h.BitsPerSample != 16) return std::to_string(h.BitsPerSample) + " Bits file";
    return {};
}

}  // namespace

FileOutcome NormalizeFile(const std::string& path, const SampleRange& range, uint64_t fileSize,
                          double level, Listener& listener) {
    using Kind = FileOutcome::Kind;
    const std::string name = FileNamePart(path);
    listener.status("Analizing file... " + name);
    Progress progress(listener, 2 * fileSize);
    PeakPass peak(progress);
    RunBlockPass(path, range, kNormalizerBlock, PassMode::Inspect, peak);
    if (peak.peak == 0) {
        // No peak to move: no logarithm of zero, no division by zero, no write.
        progress.reset();
        if (peak.wholeSamples == 0) return NoAudio(name, listener);
        listener.status(name + " is silent");
        return Outcome(Kind::Silent, "Silent");
    }
    int peakLevel = PeakLevel(peak.peak);
    listener.peakLevel(peakLevel);

    double gain = GainPercent(TargetAmplitude(level), peak.peak);
    listener.status("Normalizing file " + name + " to " + LevelText(level) + "dB");
    ScalePass scale(progress, gain);
    RunBlockPass(path, range, kNormalizerBlock, PassMode::Rewrite, scale);
    progress.reset();
    listener.status(name + " normalized to " + LevelText(level) + "dB");
    return Outcome(Kind::Done, std::to_string(peakLevel) + " dB", peakLevel);
}

FileOutcome CompressFile(const std::string& path, const SampleRange& range, uint32_t dataSize,
                         Listener& listener) {
    Progress progress(listener, dataSize);
    listener.status("Compressing audio data... " + FileNamePart(path));
    CompressPass pass(progress, listener);
    RunBlockPass(path, range, kCompressorBlock, PassMode::Rewrite, pass);
    progress.reset();
    // A file cut short since its information was read may hold no whole
    // sample by now: nothing was changed, and there is no average to divide.
    if (pass.compressor.blockCount() == 0) return NoAudio(FileNamePart(path), listener);
    listener.status(FileNamePart(path) + " audio data compressed");
    int n = pass.compressor.result();
    return Outcome(FileOutcome::Kind::Done, std::to_string(n) + " dB", n);
}

FileOutcome ProcessFile(const std::string& path, Command command, double level,
                        Listener& listener) {
    using Kind = FileOutcome::Kind;
    switch (CheckFile(path, Access::ReadWrite)) {
        case FileCheck::Missing:
            listener.status("File doesn,t exist");
            return Outcome(Kind::Missing, "File doesn,t exist");
        case FileCheck::Unopenable:
            listener.status("Unable to open file");
            return Outcome(Kind::Unopenable, "Unable to open file");
        case FileCheck::Ok: break;
    }
    try {
        WaveHeader header;
        TrailingTag tag;
        {
            WaveFile file(path, Access::ReadOnly);
            header = ReadWaveHeader(file);
            tag = ReadTrailingTag(file);
            file.close();
        }
        listener.info(MakeWaveInfo(path, header));
        if (std::string why = Refusal(header); !why.empty()) return Outcome(Kind::Refused, why);

        SampleRange range = SamplesOf(header, tag);
        if (range.wholeSamples() == 0) return NoAudio(FileNamePart(path), listener);
        if (command == Command::Compress)
            return CompressFile(path, range, header.DataSize, listener);
        return NormalizeFile(path, range, header.fileSize, level, listener);
    } catch (const std::exception& e) {
        FileOutcome o = Outcome(Kind::Failed, std::string("Error: ") + e.what());
        o.message = e.what();
        return o;
    }
}

}  // namespace plenart
