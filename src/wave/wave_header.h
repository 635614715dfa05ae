// The RIFF/WAVE header as the program sees it, and the information texts
// shown for a file.
#pragma once

#include <cstdint>
#include <string>

namespace plenart {

class WaveFile;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct WaveHeader {
    bool isWave = false;  // "RIFF"..."WAVE" with a fmt and a data chunk
    uint16_t AudioFormat = 0;  // for the extensible format, the sub-format's code
    uint16_t NumChannels = 0;
    int32_t SampleRate = 0;
    int32_t ByteRate = 0;
    uint16_t BitsPerSample = 0;
    uint32_t DataSize = 0;
    uint64_t dataStart = 0;  // offset of the first sample byte
    uint64_t fileSize = 0;
};

// Walks the chunks of an open file. Content problems never throw: they leave
// isWave false. Only a failing read throws.
WaveHeader ReadWaveHeader(WaveFile& file);

// What the information fields show. st3 is red for any width but 16.
struct WaveInfo {
    std::string st1, st2, st3, st4, st5, st6;
    bool st3Red = false;
    std::string status;  // empty: the status panel is left as it is
};

WaveInfo MakeWaveInfo(const std::string& path, const WaveHeader& header);

// Opens the file read-only. Throws FileError naming the file when it cannot.
WaveInfo ShowWaveInfo(const std::string& path);

}  // namespace plenart
