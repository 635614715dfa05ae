#include "wave/wave_header.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "wave/file_io.h"

namespace plenart {
namespace {

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void ParseFmt(const unsigned char* body, uint32_t size, WaveHeader& h) {
    h.AudioFormat = U16(body);
    h.NumChannels = U16(body + 2);
    h.SampleRate = static_cast<int32_t>(U32(body + 4));
    h.ByteRate = static_cast<int32_t>(U32(body + 8));
    h.BitsPerSample = U16(body + 14);
    if (h.AudioFormat == kFormatExtensible && size >= 40) h.AudioFormat = U16(body + 24);
}

}  // namespace

WaveHeader ReadWaveHeader(WaveFile& file) {
    WaveHeader h;
    h.fileSize = file.size();
    unsigned char riff[12];
    if (file.readAt(0, riff, sizeof riff) != sizeof riff) return h;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return h;

    bool haveFmt = false, haveData = false;
    uint64_t offset = 12;
    while (!(haveFmt && haveData) && offset + 8 <= h.fileSize) {
        unsigned char chunk[8];
        if (file.readAt(offset, chunk, 8) != 8) break;
        uint32_t size = U32(chunk + 4);
        uint64_t body = offset + 8;
        if (!haveFmt && std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[40] = {};
            size_t want = size >= 40 ? 40 : 16;
            if (file.readAt(body, fmt, want) != want) break;
            ParseFmt(fmt, size, h);
            haveFmt = true;
        } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
            h.dataStart = body;
            h.DataSize = size;
            haveData = true;
        }
        offset = body + size + (size & 1u);
    }
    h.isWave = haveFmt && haveData;
    return h;
}

WaveInfo MakeWaveInfo(const std::string& path, const WaveHeader& h) {
    WaveInfo info;
    info.st1 = " " + path;
    if (!h.isWave) {
        info.status = FileNamePart(path) + " is not a wave file";
        return info;
    }
    info.st2 = " " + std::to_string(h.SampleRate) + " Hz";
    info.st4 = h.NumChannels == 1 ? " MONO" : " STEREO";
    info.st5 = " " + std::to_string(h.ByteRate);
    info.st6 = " " + std::to_string(h.DataSize / 1024) + " KB";
    info.st3 = " " + std::to_string(h.BitsPerSample) + " Bits";
    info.st3Red = h.BitsPerSample != 16;
    if (info.st3Red)
        info.status = "Operations not supported at " + std::to_string(h.BitsPerSample) +
                      " Bit resolution";
    else if (h.AudioFormat != kFormatPcm)
        info.status = FileNamePart(path) + " is not a PCM file";
    return info;
}

WaveInfo ShowWaveInfo(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(FileNamePart(path) + ": File doesn,t exist");
    std::unique_ptr<WaveFile> opened;
    try {
        opened = std::make_unique<WaveFile>(path, Access::ReadOnly);
    } catch (const FileError&) {
        throw FileError(FileNamePart(path) + ": Unable to open file");
    }
    WaveFile& file = *opened;
    WaveHeader h = ReadWaveHeader(file);
    file.close();
    return MakeWaveInfo(path, h);
}

}  // namespace plenart
