// Peak normalisation arithmetic. Every expression is evaluated in extended
// precision (long double) and stored as a double where it lands in a variable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "level/sample_format.h"

namespace plenart {

// Largest magnitude among the samples, max(prev, |s|), -32768 giving 32768.
uint32_t PeakOf(const int16_t* s, size_t count, uint32_t prev);

// The program's level scale: 2 * (10 * log10(peak) - 45), rounded. peak > 0,
// on the 16-bit range (a 16-bit sample's magnitude, or PeakFinder::peak16).
int PeakLevel(double peak);
// Amplitude for a level on that scale: 10^((level / 2 + 45) / 10).
double TargetAmplitude(double level);
// The relative change, in percent, that moves peak (> 0, on the 16-bit
// range) onto target.
double GainPercent(double target, double peak);
// s * gain / 100 + s, rounded and clamped to 16 bits.
int16_t ScaleSample(int16_t s, double gainPercent);

// ScaleSample for every 16-bit value, indexed by the value's bit pattern.
class ScaleTable {
public:
    explicit ScaleTable(double gainPercent);
    int16_t operator()(int16_t s) const { return table_[static_cast<uint16_t>(s)]; }
    void apply(int16_t* s, size_t count) const;
    // Whether apply() computes each value as one multiplication (found to
    // give every entry of the table) rather than looking it up.
    bool byFactor() const { return factor_ != 0.0; }
    // Lemma N1: below this in magnitude, every 16-bit sample times the
    // factor lies within 32 bits, where the vector conversions round as
    // lrint does.
    static constexpr double kFactorLimit = 0x1p16;

private:
    std::array<int16_t, 65536> table_;
    double factor_ = 0.0;
};

// ---- Every sample format ---------------------------------------------------
// Both classes take whole samples as the file stores them (SampleFormat):
// count samples from p, count * format.bytes() bytes, any frame split. The
// 16-bit format runs the code above, so p must then be 2-byte aligned.

// The largest magnitude of a sample in the file's own units, and the same on
// the 16-bit range, P16 = P * s, from which PeakLevel and GainPercent work.
class PeakFinder {
public:
    explicit PeakFinder(SampleFormat format) : format_(format) {}
    void scanBytes(const unsigned char* p, size_t count);

    double peak() const { return peak_; }
    // 0 when the file is silent, or (64-bit floats only) when its peak is so
    // small (below 2^-960 here) that no finite gain would lift it.
    double peak16() const;
    // False once a float sample was NaN or infinite, or (64-bit floats only)
    // of magnitude 2^1000 or more, beyond what the gain's arithmetic holds.
    // Such a file is refused before anything is written.
    bool finite() const { return finite_; }
    uint64_t samples() const { return samples_; }

private:
    SampleFormat format_;
    double peak_ = 0.0;
    bool finite_ = true;
    uint64_t samples_ = 0;
};

// Each sample x becomes round(x * G / 100 + x), evaluated in extended
// precision: integers rounded to nearest (halves to even) and clamped to
// their valid bits, floats rounded to their own type and not clamped.
// The double-precision shortcut's settings (see SampleScaler's constructor).
struct QuickScale {
    double factor = 0;      // gain / 100
    double margin = 0.5;    // an integer result's distance from the extended one, at most
    double marginUlps = 0;  // a float result's, in units of its last place
};
// The settings for samples of format f at a gain (lemmas N2 and N3).
QuickScale QuickScaleFor(SampleFormat format, double gainPercent);

class SampleScaler {
public:
    SampleScaler(SampleFormat format, double gainPercent);
    ~SampleScaler();
    void processBytes(unsigned char* p, size_t count) const;

private:
    SampleFormat format_;
    double gain_;
    QuickScale quick_;
    std::unique_ptr<ScaleTable> table16_;
    std::array<unsigned char, 256> table8_{};
};

}  // namespace plenart
