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
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return l;
    bool fmt = false, data = false;
    for (uint64_t at = 12; at + 8 <= n && !(fmt && data);) {
        const unsigned char* id = d + at;
        const uint32_t size = Le(d + at + 4, 4);
        const uint64_t body = at + 8;
        if (!fmt && std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            const uint64_t need = size >= 40 ? 40 : 16;
            if (body + need > n) return l;  // the fmt chunk is cut off
            l.format = static_cast<uint16_t>(Le(d + body, 2));
            l.bits = static_cast<uint16_t>(Le(d + body + 14, 2));
            if (l.format == 0xFFFE && size >= 40) l.format = static_cast<uint16_t>(Le(d + body + 24, 2));
            fmt = true;
        } else if (!data && std::memcmp(id, "data", 4) == 0) {
            l.dataStart = body;
            l.dataSize = size;
            data = true;
        }
        at = body + size + size % 2;
    }
    l.wave = fmt && data;
    if (!l.wave) return l;
    l.begin = l.dataStart;
    l.end = l.dataStart + l.dataSize < n ? l.dataStart + l.dataSize : n;
    if (l.tag && l.end > n - 128) l.end = n - 128;
    if (l.end < l.begin) l.end = l.begin;
    return l;
}

// The row of a file that is not processed, or empty for a 16-bit PCM file.
inline std::string Refusal(const Layout& l) {
    if (!l.wave) return "Not a wave file";
    if (l.format != 1) return "Not a PCM file";
    if (l.bits != 16) return std::to_string(l.bits) + " Bits file";
    return {};
}

}  // namespace reference
