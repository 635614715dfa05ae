// Builds small wave files, canonical or odd, for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

// Writes low byte first, so 0x1234 becomes 0x34 then 0x12.
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Each sample becomes two little-endian bytes, so -2 becomes 0xFE, 0xFF.
inline Bytes SampleBytes(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
    return b;
}

// An explicit size lets a test write a size field that disagrees with the body. An odd body gets
// one zero pad byte that the size field does not count, so a 3-byte body gives 12 bytes.
inline Bytes Chunk(const char* id, const Bytes& body, std::optional<uint32_t> size = {}) {
    Bytes b;
    PutId(b, id);
    Put32(b, size.value_or(static_cast<uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

struct Format {
    uint16_t audioFormat = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bits = 16;
    uint32_t fmtSize = 16;       // 16, 18 or 40
    uint16_t subFormat = 1;      // extensible only
    uint16_t validBits = 0;      // extensible only; 0 writes the bits
    uint32_t channelMask = 0;    // extensible only
};

inline Bytes FmtChunk(const Format& f) {
    Bytes body;
    Put16(body, f.audioFormat);
    Put16(body, f.channels);
    Put32(body, f.sampleRate);
    // Bytes per frame, with each sample rounded up to whole bytes: 2 channels of 24 bits give 2 *
    // 3 = 6, and the byte rate is then 44100 * 6 = 264600.
    uint16_t align = static_cast<uint16_t>(f.channels * ((f.bits + 7) / 8));
    Put32(body, f.sampleRate * align);
    Put16(body, align);
    Put16(body, f.bits);
    // The extension size is counted past the 18-byte layout, so fmtSize 18 writes 0 and 40 writes
    // 22.
    if (f.fmtSize >= 18) Put16(body, static_cast<uint16_t>(f.fmtSize - 18));
    if (f.fmtSize >= 40) {
        Put16(body, f.validBits ? f.validBits : f.bits);
        Put32(body, f.channelMask);
        Put16(body, f.subFormat);
        // Fourteen fixed bytes follow the two-byte subformat to make up the extensible format's
        // 16-byte identifier.
        static const unsigned char guid[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), guid, guid + 14);
    }
    // Pads with zeros up to fmtSize, or cuts the body down to it. A size such as 20 therefore
    // writes an extension size of 2 and two zero bytes.
    body.resize(f.fmtSize, 0);
    return Chunk("fmt ", body);
}

// A RIFF/WAVE file from its chunks; the RIFF size covers them all.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes b;
    PutId(b, "RIFF");
    // Starts at 4 for the "WAVE" id; each chunk's bytes already include its header and pad. The
    // canonical 44-byte file gives 4 + 24 + 8 = 36.
    size_t size = 4;
    for (const auto& c : chunks) size += c.size();
    Put32(b, static_cast<uint32_t>(size));
    PutId(b, "WAVE");
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The canonical 44-byte header followed by the samples.
inline Bytes Wav(const std::vector<int16_t>& samples, Format f = {}) {
    return Riff({FmtChunk(f), Chunk("data", SampleBytes(samples))});
}

inline Bytes Tag(const char* first3 = "TAG") {
    // 128 bytes of 'A', with the first three taken from first3, which needs at least three
    // characters.
    Bytes t(128, 0x41);
    t[0] = static_cast<unsigned char>(first3[0]);
    t[1] = static_cast<unsigned char>(first3[1]);
    t[2] = static_cast<unsigned char>(first3[2]);
    return t;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // Checked after the write, so a failed open or a failed write both throw.
    if (!out) throw std::runtime_error("cannot write fixture " + p.string());
}

inline Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing or unreadable file gives empty bytes rather than an error.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// offset + 2 * count must lie within b. Bytes 0xFE, 0xFF read back as -2.
inline std::vector<int16_t> Samples(const Bytes& b, size_t offset, size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(b[offset + 2 * i] | b[offset + 2 * i + 1] << 8);
    return s;
}

// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "plenart-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        // Restores owner access first so that remove_all can empty a folder a test closed. Errors
        // go to ec, so the destructor never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace fixture
