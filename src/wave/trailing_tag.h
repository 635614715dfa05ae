// A file may end in a 128-byte block beginning "TAG" (ID3v1). It is kept
// where it stands: the sample range stops before it, and nothing is appended.
#pragma once

#include <array>
#include <cstdint>

namespace plenart {

class WaveFile;

constexpr uint64_t kTagSize = 128;

struct TrailingTag {
    std::array<unsigned char, kTagSize> bytes{};
    bool present = false;
};

// A file shorter than 128 bytes has no tag; that is no error.
TrailingTag ReadTrailingTag(WaveFile& file);

}  // namespace plenart
