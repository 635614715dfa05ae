// Peak normalisation arithmetic. Every expression is evaluated in extended
// precision (long double) and stored as a double where it lands in a variable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plenart {

// Largest magnitude among the samples, max(prev, |s|), -32768 giving 32768.
uint32_t PeakOf(const int16_t* s, size_t count, uint32_t prev);

// The program's level scale: 2 * (10 * log10(peak) - 45), rounded. peak > 0.
int PeakLevel(uint32_t peak);
// Amplitude for a level on that scale: 10^((level / 2 + 45) / 10).
double TargetAmplitude(double level);
// The relative change, in percent, that moves peak onto target. peak > 0.
double GainPercent(double target, uint32_t peak);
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

private:
    std::array<int16_t, 65536> table_;
    double factor_ = 0.0;
};

}  // namespace plenart
