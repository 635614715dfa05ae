// Writes the fuzz targets' seed corpus from the test fixtures:
//   plenart-fuzz-seeds tests/fuzz/corpus
// gives corpus/header/NAME and corpus/command/NAME-normalize|-compress (the
// command target's first byte picks the command and the level).
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;
using fixture::operator+;

// The signs alternate, and the magnitude is (i*37) % 9000, which stays within the int16 range: i=1
// gives -37, i=2 gives 74. The varying values keep every block of a longer ramp from being silent.
std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * static_cast<int>((i * 37) % 9000));
    return s;
}

// Overwrites four little-endian bytes at `at` in a copy of b; the caller must keep at+4 within the
// buffer.
Bytes WithU32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

// Builds a fixture format from the format code, bits, fmt chunk size and sub-format; every other
// field keeps the fixture's default.
fixture::Format Fmt(uint16_t format, uint16_t bits, uint32_t size = 16, uint16_t sub = 1) {
    fixture::Format f;
    f.audioFormat = format;
    f.bits = bits;
    f.fmtSize = size;
    f.subFormat = sub;
    return f;
}

}  // namespace

// Takes exactly one argument, the corpus folder; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // An eight-sample ramp shared by several seeds; data holds its raw sample bytes for the
    // hand-built chunk lists.
    const auto few = Ramp(8);
    const auto data = fixture::SampleBytes(few);
    // A header with no samples; its first 12 bytes give the riff-only seed.
    const Bytes empty = fixture::Wav({});
    // Offset 40 is where a canonical 44-byte header keeps the data chunk's size. In
    // tag-inside-data, 100 samples make 200 data bytes, and the size is set to 200+128 so the data
    // claims to cover the appended tag.
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"canonical", fixture::Wav(few)},
        {"three-compressor-blocks", fixture::Wav(Ramp(2500))},
        {"two-normaliser-blocks", fixture::Wav(Ramp(4200))},
        {"silent", fixture::Wav(std::vector<int16_t>(20, 0))},
        {"full-scale", fixture::Wav({32767, -32768, 1, -1})},
        {"header-only", fixture::Wav({})},
        {"riff-only", Bytes(empty.begin(), empty.begin() + 12)},
        {"eight-bits", fixture::Wav(few, Fmt(1, 8))},
        {"twenty-four-bits", fixture::Wav(few, Fmt(1, 24))},
        {"float", fixture::Wav(few, Fmt(3, 32))},
        {"fmt-18", fixture::Wav(few, Fmt(1, 16, 18))},
        {"extensible-pcm", fixture::Wav(few, Fmt(0xFFFE, 16, 40, 1))},
        {"extensible-float", fixture::Wav(few, Fmt(0xFFFE, 32, 40, 3))},
        {"list-before-data",
         fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("LIST", Bytes(13, 'l')), fixture::Chunk("data", data)})},
        {"fmt-after-data", fixture::Riff({fixture::Chunk("data", data), fixture::FmtChunk({})})},
        {"two-data-chunks",
         fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", data), fixture::Chunk("data", data)})},
        {"odd-data", fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", Bytes(data.begin(), data.end() - 1))})},
        {"data-past-end", WithU32(fixture::Wav(few), 40, 5000)},
        {"data-all-ones", WithU32(fixture::Wav(few), 40, 0xFFFFFFFF)},
        {"tag-after-data", fixture::Wav(Ramp(100)) + fixture::Tag()},
        {"tag-inside-data", WithU32(fixture::Wav(Ramp(100)) + fixture::Tag(), 40, 200 + 128)},
        {"lowercase-tag", fixture::Wav(Ramp(100)) + fixture::Tag("tag")},
    };
    // Both target folders are created up front, so WriteFile below always has its parent folder.
    for (const char* dir : {"header", "command"}) std::filesystem::create_directories(root / dir);
    // Each seed goes in raw for the header target and twice for the command target, behind a
    // leading command byte.
    for (const auto& [name, bytes] : seeds) {
        fixture::WriteFile(root / "header" / name, bytes);
        // 0: normalise to 0.1; 1: compress; 18: normalise to -6.3 (0.7 per step).
        fixture::WriteFile(root / "command" / (name + "-normalize"), Bytes{0} + bytes);
        fixture::WriteFile(root / "command" / (name + "-compress"), Bytes{1} + bytes);
        if (name == "canonical") fixture::WriteFile(root / "command" / (name + "-normalize-6"), Bytes{18} + bytes);
    }
    return 0;
}
