#include "wave/block_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "wave/file_io.h"

namespace plenart {
namespace {

void SwapIfBigEndian(int16_t* s, size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i)
            s[i] = static_cast<int16_t>(static_cast<uint16_t>(s[i]) << 8 |
                                        static_cast<uint16_t>(s[i]) >> 8);
    } else {
        (void)s;
        (void)count;
    }
}

}  // namespace

SampleRange SamplesOf(const WaveHeader& h, const TrailingTag& tag) {
    SampleRange r;
    if (!h.isWave) return r;
    r.begin = h.dataStart;
    r.end = std::min<uint64_t>(h.dataStart + h.DataSize, h.fileSize);
    if (tag.HasTag) r.end = std::min(r.end, h.fileSize - kTagSize);
    if (r.end < r.begin) r.end = r.begin;
    return r;
}

void RunBlockPass(const std::string& path, SampleRange range, size_t blockSize, PassMode mode,
                  BlockSteps& steps) {
    WaveFile file(path, mode == PassMode::Rewrite ? Access::ReadWrite : Access::ReadOnly);
    // One fixed buffer for the whole pass; int16_t storage keeps samples aligned.
    int16_t buffer[(kNormalizerBlock + 1) / 2];
    blockSize = std::min(blockSize, sizeof buffer);
    for (uint64_t pos = range.begin; pos < range.end;) {
        size_t ask = static_cast<size_t>(std::min<uint64_t>(blockSize, range.end - pos));
        size_t got = file.readAt(pos, buffer, ask);
        if (got == 0) break;
        size_t count = got / 2;
        SwapIfBigEndian(buffer, count);
        steps.samples(buffer, count, got);
        if (mode == PassMode::Rewrite) {
            SwapIfBigEndian(buffer, count);
            file.writeAt(pos, buffer, got);
        }
        steps.afterWrite(got);
        steps.display(got);
        pos += got;
        if (got < ask) break;
    }
    file.close();
}

}  // namespace plenart
