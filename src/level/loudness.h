// Loudness as EBU R128 / ITU-R BS.1770 define it: integrated (gated)
// loudness in LUFS and true peak, and the gain that moves a file onto a
// loudness target without lifting its true peak above a ceiling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "level/sample_format.h"
#include "text/message.h"

namespace plenart {

// The meter was given what it cannot measure, or could not run.
class LoudnessError : public MessageError {
public:
    using MessageError::MessageError;
};

// Below this rate the weighting filter's shelf passes Nyquist and the
// figures are meaningless.
constexpr uint32_t kMinLoudnessRate = 8000;
constexpr uint32_t kMaxLoudnessRate = 2822400;
constexpr uint32_t kMaxLoudnessChannels = 64;

// The usual ceiling for the true peak after loudness normalisation.
constexpr double kDefaultTruePeakCeiling = -1.0;  // dBTP

struct Loudness {
    // False when no 400 ms block rose above the absolute gate (-70 LUFS):
    // the signal is shorter than one block, or that quiet, or silent.
    bool measurable = false;
    double integrated = 0.0;  // LUFS; only meaningful when measurable
    double truePeak = 0.0;    // linear, 1.0 = full scale; the largest of all channels
    // The weighted mean squares of the 400 ms blocks that passed the
    // absolute gate, in order: what an album's loudness gates together
    // with its other files' blocks.
    std::vector<double> blocks;
    // Loudness range (LU): the spread between the 10th and 95th percentiles
    // of the 3 s short-term loudness, every 100 ms, of the blocks that pass
    // -70 LUFS and then 20 LU under their mean. None when no such block.
    std::optional<double> range;
    // The loudest 400 ms (momentary) and 3 s (short-term) block, every
    // 100 ms, in LUFS; none where the signal is shorter than one block,
    // minus infinity where it is silent.
    std::optional<double> maxMomentary;
    std::optional<double> maxShortTerm;

    // 20 log10(truePeak); minus infinity for a digitally silent signal.
    double truePeakDb() const;
};

// One measurement: interleaved frames of one rate and channel count. A
// sample that is not a finite number throws LoudnessError. Meters may
// measure side by side on different threads; each spreads its own work over
// the processors, in vector loops of the level ActiveCpuLevel() names at its
// construction. Samples are measured as floats (exact for 16 and 24 bits),
// the weighting in double.
// Channels are weighted by their count in the usual WAV speaker order:
// 1 mono, counted once as BS.1770 counts a single channel (a -23 dBFS 1 kHz
// sine reads -26 LUFS); 2 L R; 3 L R C; 4 L R Ls Rs; 5 L R C Ls Rs;
// 6 L R C LFE Ls Rs; 7 L R C LFE Cs Ls Rs; 8 L R C LFE Lb Rb Ls Rs. The LFE
// channel is left out, as the standard wants; side surrounds weigh 1.41.
// Any channel past the eighth counts with weight 1.
// Given the speaker mask of a WAVE_FORMAT_EXTENSIBLE file, the channels take
// its speakers in the order of their bits, lowest first, instead: the LFE
// (0x8) is left out wherever it sits; the side surrounds (0x200, 0x400)
// weigh 1.41, and so do back left and right (0x10, 0x20) where the mask
// has no side surrounds (they are then the surrounds, as in 5.1; beside
// sides they stand behind the listener); every other speaker, and any
// channel past the mask's speakers, weighs 1. A mask of no defined speaker
// (0) leaves the weights to the count.
class LoudnessMeter {
public:
    // Throws LoudnessError for a rate or a channel count it cannot measure.
    LoudnessMeter(uint32_t sampleRate, unsigned channels, uint32_t channelMask = 0);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // frames counts whole frames (channels samples each). Doubles are full
    // scale at +-1.0, 16-bit samples at +-32768.
    void addFrames(const int16_t* interleaved, size_t frames);
    void addFrames(const float* interleaved, size_t frames);
    void addFrames(const double* interleaved, size_t frames);
    // Samples as a file holds them, in any format the program processes.
    void addFrames(SampleFormat format, const unsigned char* interleaved, size_t frames);

    // What was fed so far; feeding may go on afterwards.
    Loudness result() const;

    unsigned channels() const { return channels_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    unsigned channels_ = 0;
};

// A measurement fed the way a block pass reads a file: blocks of samples
// whose boundaries need not fall between frames. A frame split over two
// blocks is put together; a last incomplete frame is left out.
class LoudnessScan {
public:
    LoudnessScan(uint32_t sampleRate, unsigned channels, uint32_t channelMask = 0);

    void samples(const int16_t* s, size_t count);
    void samples(const float* s, size_t count);
    void samples(const double* s, size_t count);
    void samples(SampleFormat format, const unsigned char* s, size_t count);
    Loudness result() const { return meter_.result(); }

private:
    template <typename Sample>
    void feed(const Sample* s, size_t count);

    LoudnessMeter meter_;
    std::vector<double> partial_;  // the samples of a frame begun in the last block
    bool partialNarrow_ = true;    // all of them 16-bit
};

// The integrated loudness (LUFS) of files measured one by one as if they
// were one programme: their blocks gated together, as an album's. None when
// no block of any file passed the gates.
std::optional<double> AlbumLoudness(const std::vector<Loudness>& files);

struct LoudnessGain {
    double gainDb = 0.0;       // the gain to apply, in dB
    bool peakLimited = false;  // the ceiling held the gain below target - measured
};

// The gain that moves measured (LUFS) onto target (LUFS): target - measured,
// lowered just so far that truePeakDb + gain stays at or below ceilingDb
// (dBTP). A true peak already above the ceiling thus gives a cut even where
// the target asks for more. No gain (nullopt) when measured is not a finite
// number: an unmeasurable file is left as it is. A truePeakDb of minus
// infinity never limits.
std::optional<LoudnessGain> GainForLoudness(double targetLufs, double measuredLufs, double truePeakDb,
                                            double ceilingDb = kDefaultTruePeakCeiling);

// How far under a true-peak ceiling (dBTP) the gain aims, in dB, so that the
// written file keeps the promise: the rounding of every written sample to
// validBits (0 for floats, which are not rounded) moves an oversampled value
// by at most half a step times the oversampling filter's largest sum of
// magnitudes; and other meters oversample with sharper filters, which read
// broadband music up to some hundredths of a decibel higher than this one
// (kOtherMetersDb). Material with strong content within a few kHz of
// Nyquist (white noise, say) can read higher still in such meters.
constexpr double kOtherMetersDb = 0.05;
double CeilingMargin(uint32_t sampleRate, unsigned validBits, double ceilingDb);

// The same gain as the relative change in percent that the sample scaling
// takes: (10^(gainDb / 20) - 1) * 100.
double GainPercentForDb(double gainDb);

}  // namespace plenart
