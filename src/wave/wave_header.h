// The RIFF/WAVE header as the program sees it, what a file is, decided once
// from it, and the information texts shown for a file.
#pragma once

#include <cstdint>
#include <string>

#include "level/sample_format.h"
#include "text/message.h"

namespace plenart {

class WaveFile;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct WaveHeader {
    bool isWave = false;  // "RIFF", "RF64" or "BW64", then "WAVE", with a fmt and a data chunk
    bool rf64 = false;    // "RF64" or "BW64": sizes of 0xFFFFFFFF stand in the ds64 chunk
    bool extensible = false;
    // For the extensible format the sub-format's code, or 0xFFFE when its
    // fmt chunk is too short or its GUID is none of the standard ones.
    uint16_t AudioFormat = 0;
    uint16_t NumChannels = 0;
    int32_t SampleRate = 0;
    int32_t ByteRate = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ValidBits = 0;  // extensible only, as stored
    uint32_t ChannelMask = 0;  // extensible only, as stored: the speakers the channels feed
    uint64_t dataSize = 0;  // the data chunk's size, from ds64 where the field says so
    // A size left as a placeholder by a writer that could not go back (a
    // data size of 0xFFFFFFFF without ds64, or 0 in a file whose RIFF size
    // is one too): the data runs to the end of the file.
    bool streamed = false;
    // The RIFF or the data size is 0 or 0xFFFFFFFF where no ds64 stands
    // for it: what a recorder leaves until it ends.
    bool placeholderSizes = false;
    uint64_t dataStart = 0;  // offset of the first sample byte
    uint64_t fileSize = 0;
};

// Walks the chunks of an open file through a buffer. Content problems never
// throw: they leave isWave false. Only a failing read throws.
WaveHeader ReadWaveHeader(WaveFile& file);

// Where the sample data ends: at the end of the data chunk, or of the file
// where that comes first or the size is a placeholder. dataStart when the
// file is no wave file.
uint64_t DataEnd(const WaveHeader& header);

// ---- What a file is ------------------------------------------------------

enum class WaveVerdict : uint8_t {
    Processed,
    NotWave,           // no RIFF/RF64/BW64 WAVE file with a fmt and a data chunk
    NotPcm,            // a compressed or unknown format
    UnsupportedWidth,  // PCM or float of a width the algorithms do not take
};

enum class SampleEncoding : uint8_t { Pcm, Float, Other };

struct WaveClass {
    WaveVerdict verdict = WaveVerdict::NotWave;
    SampleFormat format;  // what the algorithms process; meaningful when processed()
    SampleEncoding encoding = SampleEncoding::Other;
    uint16_t formatCode = 0;  // as WaveHeader::AudioFormat
    bool extensible = false;
    bool rf64 = false;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;       // bits per sample as stored: the container's width
    uint16_t validBits = 0;  // the bits that hold a sample: fewer only where extensible says so
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint64_t dataBytes = 0;  // sample data actually in the file
    bool streamed = false;

    bool processed() const { return verdict == WaveVerdict::Processed; }
    // The width that is the reason for UnsupportedWidth.
    unsigned width() const { return validBits > bits ? validBits : bits; }
};

WaveClass ClassifyWave(const WaveHeader& header);

// ---- Information texts ---------------------------------------------------

// What the information fields show, without layout: a front end adds its
// own spacing.
struct WaveInfo {
    std::string path;
    Message sampleRate, resolution, mode;
    std::string byteRate;
    Message dataBytes;
    bool resolutionRefused = false;  // the commands refuse the file: shown in red
    std::string format;      // "PCM", "float", or empty for any other encoding
    uint16_t validBits = 0;  // extensible files only: the bits that hold a sample
    Message status;  // empty: the status panel is left as it is
};

WaveInfo MakeWaveInfo(const std::string& path, const WaveHeader& header);

// Opens the file read-only. Throws FileError naming the file when it cannot.
WaveInfo ReadWaveInfo(const std::string& path);

}  // namespace plenart
