// The kernels of every family, one table per family and processor level,
// filled once in cpu_level.cpp (the one dispatch point) and handed out for
// the active level. A kernel is a plain function: the same arguments give
// the same bytes and results at every level, to the last bit, as its
// family's definition gives them (tests/exactness and tests/loudness hold
// each entry of each table to that). A level without a vector form of a
// kernel fills its entry with the plain one, or with one that takes none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "level/cpu_level.h"
#include "level/loudness_kernels.h"
#include "level/sample_format.h"

namespace plenart {

struct QuickScale;

// The normaliser's peak search (PeakFinder).
struct PeakKernels {
    // The largest magnitude of count 16-bit samples and prev (PeakOf).
    uint32_t (*int16)(const int16_t* s, size_t count, uint32_t prev);
    // Raises peak to the largest magnitude of the first samples of count
    // packed 24-bit ones with `unused` low bits; returns how many it took
    // (any number up to count; the caller takes the rest one by one).
    size_t (*int24)(const unsigned char* p, size_t count, unsigned unused, uint32_t& peak);
    // Raises largest to the largest of the first samples' bits (32-bit
    // floats, little-endian, sign cleared); returns how many it took.
    size_t (*float32Bits)(const unsigned char* p, size_t count, uint32_t& largest);
};

// The normaliser's scaling (ScaleTable, SampleScaler).
struct ScaleKernels {
    // Sets the first samples of count 16-bit ones to ClampTo16(lrint(x *
    // factor)), |factor| < 2^16 and that product the table's for every value
    // (lemma N1); returns how many it took.
    size_t (*int16)(int16_t* s, size_t count, double factor);
    // Scales the first samples of count packed 24-bit ones of format f as
    // SampleScaler defines it, with the quick settings q (q.margin < 0.5);
    // returns how many it took.
    size_t (*int24)(unsigned char* p, size_t count, SampleFormat f, double gainPercent, const QuickScale& q);
    // The same for 32-bit floats, little-endian.
    size_t (*float32)(unsigned char* p, size_t count, double gainPercent, const QuickScale& q);
};

// The compressor's ride over one block (Compressor::processBytes).
struct RideKernels {
    // Rides count 16-bit samples in place from gain, lowering it as needed;
    // returns the block sum.
    double (*int16)(int16_t* s, size_t count, double& gain);
    // The same over count samples of format f, one of the formats
    // HasWideRide() names.
    double (*bytes)(unsigned char* p, size_t count, double& gain, SampleFormat f);
};

// The formats the ride's `bytes` kernel takes: packed 24-bit and 32-bit
// integers and 32-bit floats. The others have only the plain loop.
inline bool HasWideRide(SampleFormat f) {
    return f.type == SampleType::Int24 || f.type == SampleType::Int32 || f.type == SampleType::Float32;
}

// Every family's table for one level.
struct LevelKernels {
    CpuLevel level;
    PeakKernels peak;
    ScaleKernels scale;
    RideKernels ride;
    loudness::Kernels meter;
};

// Each family's table of a level, filled next to its kernels.
PeakKernels PeakKernelsFor(CpuLevel level);
ScaleKernels ScaleKernelsFor(CpuLevel level);
RideKernels RideKernelsFor(CpuLevel level);

// The tables of the active level (ActiveCpuLevel()).
const LevelKernels& ActiveKernels();
// The tables of a level, or of the best one below it that the processor has.
const LevelKernels& KernelsAt(CpuLevel level);

}  // namespace plenart
