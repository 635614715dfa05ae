/*
 * Reads a RIFF, RF64 or BW64 WAVE header by walking its chunks, then classifies the result and
 * turns it into the information texts. ReadWaveHeader pulls each 8-byte chunk header and the small
 * chunk bodies it needs through one ChunkReader window. It takes the ds64, the first fmt and the
 * first data chunk, and lets ParseFmt fill the format fields. DataEnd and ClassifyWave work only
 * from the finished WaveHeader, so the file is read once. MakeWaveInfo builds its texts on
 * ClassifyWave, and ReadWaveInfo opens the file, reads the header and closes the file before
 * handing it to MakeWaveInfo.
 */
#include "wave/wave_header.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "wave/file_io.h"
#include "text/message.h"

namespace plenart {
namespace {

// Little-endian reads, as RIFF stores every integer: the bytes 0x34 0x12 give 0x1234. U64 joins
// two U32 halves, low half first.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t U64(const unsigned char* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// Chunk ids are four bytes with no terminator, so exactly four are compared; name must hold at
// least four characters.
bool Is(const unsigned char* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// The standard sub-format GUIDs after their first two bytes, the format code.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// In RF64 and BW64 this 32-bit size sends the reader to ds64 for the real 64-bit size; without a
// ds64 it marks a size the writer never filled in.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFF;

// body must hold 40 readable bytes, which the caller ensures by zero-filling its buffer. The
// extension is read only when the chunk declares at least 40 bytes. The sub-format code replaces
// 0xFFFE only when the other 14 GUID bytes match kGuidTail, so an unknown GUID keeps 0xFFFE and
// ClassifyWave calls it NotPcm.
void ParseFmt(const unsigned char* body, uint32_t size, WaveHeader& h) {
    h.AudioFormat = U16(body);
    h.NumChannels = U16(body + 2);
    h.SampleRate = static_cast<int32_t>(U32(body + 4));
    h.ByteRate = static_cast<int32_t>(U32(body + 8));
    h.BlockAlign = U16(body + 12);
    h.BitsPerSample = U16(body + 14);
    h.extensible = h.AudioFormat == kFormatExtensible;
    if (h.extensible && size >= 40) {
        h.ValidBits = U16(body + 18);
        h.ChannelMask = U32(body + 20);
        if (std::memcmp(body + 26, kGuidTail, sizeof kGuidTail) == 0) h.AudioFormat = U16(body + 24);
    }
}

// Serves the walk's small reads from large ones, so that a file of millions
// of tiny chunks costs a read per window, not one per chunk.
class ChunkReader {
public:
    explicit ChunkReader(WaveFile& file) : file_(file), window_(kWindow) {}

    // Copies count (<= the window) bytes at offset; false when the file ends first.
    bool read(uint64_t offset, unsigned char* out, size_t count) {
        // Refills whenever the wanted bytes do not lie wholly inside the window; the first read
        // always refills because length_ starts at 0. Example: a header at 70000 with the window
        // at [0, 65536) reloads the window from 70000, and a later read at 100 reloads it again,
        // since bytes before start_ are never served.
        if (offset < start_ || offset - start_ + count > length_) {
            start_ = offset;
            length_ = file_.readAt(offset, window_.data(), window_.size());
            // A short read near the end of the file still serves count bytes when enough arrived;
            // false only when fewer than count remain.
            if (count > length_) return false;
        }
        std::memcpy(out, window_.data() + (offset - start_), count);
        return true;
    }

private:
    static constexpr size_t kWindow = 64 * 1024;
    WaveFile& file_;
    std::vector<unsigned char> window_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

}  // namespace

WaveHeader ReadWaveHeader(WaveFile& file) {
    WaveHeader h;
    h.fileSize = file.size();
    ChunkReader in(file);
    unsigned char riff[12];
    if (!in.read(0, riff, sizeof riff)) return h;
    h.rf64 = Is(riff, "RF64") || Is(riff, "BW64");
    if (!(h.rf64 || Is(riff, "RIFF")) || !Is(riff + 8, "WAVE")) return h;

    // riffSize may be replaced from ds64; riffField keeps the 32-bit field for the placeholder
    // checks after the walk.
    uint64_t riffSize = U32(riff + 4);
    const uint64_t riffField = riffSize;
    bool haveDs64 = false, haveFmt = false, haveData = false;
    uint64_t ds64Data = 0;
    uint64_t offset = 12;
    // Stops once fmt and data are both found, so later chunks and any second fmt or data are never
    // read; it also stops when fewer than 8 bytes remain for a chunk header.
    while (!(haveFmt && haveData) && offset + 8 <= h.fileSize) {
        unsigned char chunk[8];
        if (!in.read(offset, chunk, 8)) break;
        uint64_t size = U32(chunk + 4);
        const uint64_t body = offset + 8;
        // Only the first ds64 of an RF64 file counts, and only if it declares at least 28 bytes.
        // It must come before the data chunk for its data size to apply. Only its first 16 bytes,
        // the RIFF and data sizes, are read.
        if (h.rf64 && !haveDs64 && Is(chunk, "ds64") && size >= 28) {
            unsigned char ds64[16];
            if (!in.read(body, ds64, sizeof ds64)) break;
            if (riffSize == kSizeInDs64) riffSize = U64(ds64);
            ds64Data = U64(ds64 + 8);
            haveDs64 = true;
        } else if (!haveFmt && Is(chunk, "fmt ") && size >= 16) {
            unsigned char fmt[40] = {};
            // A fmt chunk of 16 to 39 bytes is read as the basic 16; ParseFmt then skips the
            // extension.
            const size_t want = size >= 40 ? 40 : 16;
            if (!in.read(body, fmt, want)) break;
            ParseFmt(fmt, static_cast<uint32_t>(size), h);
            haveFmt = true;
        } else if (!haveData && Is(chunk, "data")) {
            h.dataStart = body;
            h.placeholderSizes = size == 0 || (size == kSizeInDs64 && !haveDs64);
            if (size == kSizeInDs64 && haveDs64) {
                size = ds64Data;
            } else if (size == kSizeInDs64) {
                h.streamed = true;
            } else if (size == 0 && haveFmt && (riffSize == kSizeInDs64 || riffSize <= body - 8)) {
                h.streamed = true;  // the RIFF size does not even reach the samples
            }
            h.dataSize = size;
            haveData = true;
        }
        // A size of 0xFFFFFFFF normally overshoots the file and ends the walk here, which is
        // harmless once data is found. An overshooting size met before fmt and data ends the walk
        // with isWave false.
        if (size > h.fileSize - body) break;  // runs past the end of the file
        // An odd-sized chunk is followed by one pad byte.
        offset = body + size + (size & 1u);
    }
    h.isWave = haveFmt && haveData;
    // A data size of 0 is a placeholder only where samples follow it.
    if (h.placeholderSizes && h.dataSize == 0 && (!h.streamed || h.fileSize <= h.dataStart))
        h.placeholderSizes = false;
    // The 32-bit RIFF field is judged here, apart from the data chunk: 0, 0xFFFFFFFF without ds64,
    // or a ds64 RIFF size of 0 all count as placeholders.
    if (riffField == 0 || (riffField == kSizeInDs64 && !haveDs64) || (haveDs64 && riffSize == 0))
        h.placeholderSizes = true;
    h.placeholderSizes = h.placeholderSizes && h.isWave;
    return h;
}

uint64_t DataEnd(const WaveHeader& h) {
    // Example: dataStart 44, dataSize 5000 and fileSize 3045 give 3045; a dataSize of 2000 gives
    // 2044.
    if (!h.isWave || h.dataStart >= h.fileSize) return h.dataStart;
    if (h.streamed || h.dataSize > h.fileSize - h.dataStart) return h.fileSize;
    return h.dataStart + h.dataSize;
}

WaveClass ClassifyWave(const WaveHeader& h) {
    WaveClass c;
    c.formatCode = h.AudioFormat;
    c.extensible = h.extensible;
    c.rf64 = h.rf64;
    c.sampleRate = static_cast<uint32_t>(h.SampleRate);
    c.channels = h.NumChannels;
    c.bits = h.BitsPerSample;
    // An extensible header with ValidBits 0 falls back to the container width.
    c.validBits = h.extensible && h.ValidBits != 0 ? h.ValidBits : h.BitsPerSample;
    c.byteRate = static_cast<uint32_t>(h.ByteRate);
    c.blockAlign = h.BlockAlign;
    c.streamed = h.streamed;
    if (!h.isWave) return c;
    // Taken through DataEnd, so a cut-off or streamed file counts only the bytes that are present.
    c.dataBytes = DataEnd(h) - h.dataStart;

    c.encoding = h.AudioFormat == kFormatPcm     ? SampleEncoding::Pcm
                 : h.AudioFormat == kFormatFloat ? SampleEncoding::Float
                                                 : SampleEncoding::Other;
    // Preset so that each unsupported width in the switch can simply return.
    c.verdict = WaveVerdict::UnsupportedWidth;
    switch (c.encoding) {
        case SampleEncoding::Other: c.verdict = WaveVerdict::NotPcm; return c;
        case SampleEncoding::Float:
            // Float is judged by the container width alone; validBits is not checked.
            if (c.bits == 32) c.format = {SampleType::Float32, 32};
            else if (c.bits == 64) c.format = {SampleType::Float64, 64};
            else return c;
            break;
        case SampleEncoding::Pcm:
            // 20 valid bits in a 24-bit container pass and keep validBits 20; 0 or more than bits
            // refuses the file.
            if (c.validBits == 0 || c.validBits > c.bits) return c;
            if (c.bits == 8) c.format.type = SampleType::UInt8;
            else if (c.bits == 16) c.format.type = SampleType::Int16;
            else if (c.bits == 24) c.format.type = SampleType::Int24;
            else if (c.bits == 32) c.format.type = SampleType::Int32;
            else return c;
            c.format.validBits = static_cast<uint8_t>(c.validBits);
            break;
    }
    c.verdict = WaveVerdict::Processed;
    return c;
}

WaveInfo MakeWaveInfo(const std::string& path, const WaveHeader& h) {
    WaveInfo info;
    info.path = path;
    const WaveClass c = ClassifyWave(h);
    if (c.verdict == WaveVerdict::NotWave) {
        info.status = Message(TextId::StatusIsNotWave, {FileNamePart(path)});
        return info;
    }
    info.sampleRate = Message(TextId::InfoSampleRate, {std::to_string(h.SampleRate)});
    // Any channel count other than 1 is shown as stereo.
    info.mode = Message(c.channels == 1 ? TextId::InfoMono : TextId::InfoStereo);
    info.byteRate = std::to_string(h.ByteRate);
    // Whole KiB, rounded down: 5000 bytes show as 4.
    info.dataBytes = Message(TextId::InfoDataSize, {std::to_string(c.dataBytes / 1024)});
    info.resolution = Message(TextId::InfoResolution, {std::to_string(c.bits)});
    info.format = c.encoding == SampleEncoding::Pcm ? "PCM" : c.encoding == SampleEncoding::Float ? "float" : "";
    if (c.extensible) info.validBits = c.validBits;
    info.resolutionRefused = !c.processed();
    // A processed file gets no status, which leaves the status panel as it is.
    if (c.verdict == WaveVerdict::NotPcm)
        info.status = Message(TextId::StatusIsNotPcm, {FileNamePart(path)});
    else if (c.verdict == WaveVerdict::UnsupportedWidth)
        info.status = Message(TextId::StatusWidth, {std::to_string(c.width())});
    return info;
}

WaveInfo ReadWaveInfo(const std::string& path) {
    struct stat st {};
    // Existence is checked first, so that a missing file and one that exists but cannot be opened
    // get different texts.
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) throw FileError(Message(TextId::AboutFile, {FileNamePart(path), Message(TextId::RowMissing)}));
    std::unique_ptr<WaveFile> opened;
    try {
        opened = std::make_unique<WaveFile>(path, Access::ReadOnly);
    } catch (const FileError&) {
        throw FileError(Message(TextId::AboutFile, {FileNamePart(path), Message(TextId::RowUnopenable)}));
    }
    WaveFile& file = *opened;
    WaveHeader h = ReadWaveHeader(file);
    // Closed before the texts are built; MakeWaveInfo needs only the header.
    file.close();
    return MakeWaveInfo(path, h);
}

}  // namespace plenart
