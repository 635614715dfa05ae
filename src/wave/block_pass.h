// The block pass: the one way sample data is read and rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wave/trailing_tag.h"
#include "wave/wave_header.h"

namespace plenart {

class WaveFile;

constexpr size_t kCompressorBlock = 2050;
constexpr size_t kNormalizerBlock = 8198;
// The compressor's block is 1025 samples of whatever width.
constexpr size_t CompressorBlock(unsigned sampleBytes) { return 1025 * sampleBytes; }
// The largest block a pass takes: the compressor's for 64-bit samples.
constexpr size_t kLargestBlock = CompressorBlock(8);

// The bytes that hold samples: from the data start up to the end of the data
// chunk or of the file, whichever comes first, and never into a trailing tag.
struct SampleRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    unsigned sampleBytes = 2;
    uint64_t bytes() const { return end > begin ? end - begin : 0; }
    uint64_t wholeSamples() const { return bytes() / sampleBytes; }
};
SampleRange SamplesOf(const WaveHeader& header, const TrailingTag& tag);

enum class PassMode { Inspect, Rewrite };

// What an algorithm adds to a pass. Every step runs once per block, in the
// order samples, afterWrite, display; a rewrite writes the block back with
// the rest of its window, after those steps.
class BlockSteps {
public:
    virtual ~BlockSteps() = default;
    // count whole samples as the file stores them, from p (aligned for a
    // sample of 2, 4 or 8 bytes); bytes may hold part of a sample more,
    // which goes back unchanged.
    virtual void samples(unsigned char* p, size_t count, size_t bytes) = 0;
    virtual void afterWrite(size_t /*bytes*/) {}
    virtual void display(size_t /*bytes*/) {}
    // Whether a rewrite should read ahead on its second thread as well as
    // write back there: worth it when samples() costs more than a read.
    virtual bool readAhead() const { return false; }
};

// Walks the range of the open file in blocks of blockSize bytes (less any
// part of a sample of range.sampleBytes) starting at range.begin; the file
// is read and written in windows of many blocks, but the steps see one block
// at a time. A file that ends early ends the pass. A rewrite writes every
// block back at its own offset: into output when one is given (a fresh file
// of the full size, where an all-zero block is left as a hole), else into the
// file itself, where no write may reach past the file's current end.
void RunBlockPass(WaveFile& file, SampleRange range, size_t blockSize, PassMode mode, BlockSteps& steps,
                  WaveFile* output = nullptr);

}  // namespace plenart
