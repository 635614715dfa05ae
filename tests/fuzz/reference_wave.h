// A second, deliberately plain reading of a wave file's layout, written from
// the rules alone, so that the fuzz targets can hold the core's chunk walker
// and sample range against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace reference {

struct Layout {
    bool wave = false;
    uint16_t format = 0;  // the sub-format's code for the extensible format
    uint16_t bits = 0;
    uint16_t valid = 0;  // the bits that hold a sample: the extensible format's valid bits, else all
    uint64_t dataStart = 0;
    uint32_t dataSize = 0;
    bool tag = false;
    uint64_t begin = 0, end = 0;  // the sample bytes
};

inline uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline Layout Read(const unsigned char* d, size_t n) {
    Layout l;
    l.tag = n >= 128 && std::memcmp(d + n - 128, "TAG", 3) == 0;
    if (n < 12 || std::memcmp(d + 8, "WAVE", 4) != 0) return l;
    // RF64 and BW64 keep sizes of 0xFFFFFFFF in their ds64 chunk.
    const bool rf64 = std::memcmp(d, "RF64", 4) == 0 || std::memcmp(d, "BW64", 4) == 0;
    if (!rf64 && std::memcmp(d, "RIFF", 4) != 0) return l;
    static const unsigned char guid[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    bool fmt = false, data = false, ds64 = false;
    uint64_t ds64Data = 0;
    uint64_t riffSize = Le(d + 4, 4);
    // A recorder that never finished its file leaves the data size at 0 and
    // the RIFF size short of the samples (or all ones): the samples then run
    // to the end of the file.
    bool streamed = false;
    for (uint64_t at = 12; at + 8 <= n && !(fmt && data);) {
        const unsigned char* id = d + at;
        uint64_t size = Le(d + at + 4, 4);
        const uint64_t body = at + 8;
        if (rf64 && !ds64 && std::memcmp(id, "ds64", 4) == 0 && size >= 28) {
            if (body + 16 > n) return l;
            ds64Data = Le(d + body + 8, 4) | static_cast<uint64_t>(Le(d + body + 12, 4)) << 32;
            if (riffSize == 0xFFFFFFFFu) riffSize = Le(d + body, 4) | static_cast<uint64_t>(Le(d + body + 4, 4)) << 32;
            ds64 = true;
        } else if (!fmt && std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            const uint64_t need = size >= 40 ? 40 : 16;
            if (body + need > n) return l;  // the fmt chunk is cut off
            l.format = static_cast<uint16_t>(Le(d + body, 2));
            l.bits = static_cast<uint16_t>(Le(d + body + 14, 2));
            l.valid = l.bits;
            if (l.format == 0xFFFE && size >= 40 && Le(d + body + 18, 2) != 0)
                l.valid = static_cast<uint16_t>(Le(d + body + 18, 2));
            if (l.format == 0xFFFE && size >= 40 && std::memcmp(d + body + 26, guid, 14) == 0)
                l.format = static_cast<uint16_t>(Le(d + body + 24, 2));
            fmt = true;
        } else if (!data && std::memcmp(id, "data", 4) == 0) {
            l.dataStart = body;
            l.dataSize = static_cast<uint32_t>(size);
            if (size == 0xFFFFFFFFu && ds64) {
                size = ds64Data;
                l.dataSize = size < 0xFFFFFFFFu ? static_cast<uint32_t>(size) : 0xFFFFFFFFu;
            } else if (size == 0xFFFFFFFFu || (size == 0 && fmt && (riffSize == 0xFFFFFFFFu || riffSize <= at))) {
                streamed = true;
            }
            data = true;
        }
        if (size > n - body) break;
        at = body + size + size % 2;
    }
    l.wave = fmt && data;
    if (!l.wave) return l;
    l.begin = l.dataStart;
    l.end = !streamed && l.dataStart + l.dataSize < n ? l.dataStart + l.dataSize : n;
    if (l.tag && l.end > n - 128) l.end = n - 128;
    if (l.end < l.begin) l.end = l.begin;
    return l;
}

// The row of a file that is not processed, or empty for a processed one:
// PCM of 8, 16, 24 or 32 bits, float of 32 or 64.
inline std::string Refusal(const Layout& l) {
    if (!l.wave) return "Not a wave file";
    if (l.format != 1 && l.format != 3) return "Not a PCM file";
    const uint16_t width = l.valid > l.bits ? l.valid : l.bits;
    const bool taken = l.format == 1 ? (l.valid <= l.bits && (l.bits == 8 || l.bits == 16 || l.bits == 24 ||
                                                              l.bits == 32))
                                     : (l.bits == 32 || l.bits == 64);
    if (!taken || l.valid == 0) return std::to_string(width) + " Bits file";
    return {};
}

// The format whose samples the fuzz targets check one by one.
inline bool Plain16(const Layout& l) { return l.format == 1 && l.bits == 16 && l.valid == 16; }

}  // namespace reference
