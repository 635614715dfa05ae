// Fuzzes the chunk walker, the trailing tag check, the sample range and the
// information texts over an arbitrary file held in memory and served through
// the core's file seam. Each input is held against the plain reading in
// reference_wave.h.
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "reference_wave.h"
#include "wave/block_pass.h"
#include "wave/file_io.h"
#include "wave/trailing_tag.h"
#include "wave/wave_header.h"

namespace {

// Descriptor handed out by MemOpen; the other memory hooks ignore whatever descriptor they are
// given, so any value works.
constexpr int kFd = 1000;
// gData and gSize point at the current fuzz input, and gReads counts pread calls; the entry point
// resets all three before each input.
const unsigned char* gData = nullptr;
size_t gSize = 0;
size_t gReads = 0;

int MemOpen(const char*, int, mode_t) { return kFd; }
int MemClose(int) { return 0; }
// Reports a regular file as long as the input, so the core sees the same file size the reference
// reading uses.
int MemFstat(int, struct stat* st) {
    *st = {};
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(gSize);
    return 0;
}
// Serves reads straight from the input. A read at or past the end returns 0, as end of file, and a
// read near the end is cut short. For example, with gSize 100, offset 96 and count 8, it copies 4
// bytes and returns 4.
ssize_t MemPread(int, void* buf, size_t count, off_t offset) {
    ++gReads;
    FUZZ_CHECK(offset >= 0, "read at a negative offset");
    const auto at = static_cast<uint64_t>(offset);
    if (at >= gSize) return 0;
    const size_t n = count < gSize - at ? count : static_cast<size_t>(gSize - at);
    std::memcpy(buf, gData + at, n);
    return static_cast<ssize_t>(n);
}
// Reading a header must never write, so any write fails the run.
ssize_t MemPwrite(int, const void*, size_t, off_t) {
    FUZZ_CHECK(false, "a write while only reading the header");
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gData = data;
    gSize = size;
    gReads = 0;
    // Sys() hands back a reference, so these assignments replace the shared hooks that WaveFile
    // goes through until ResetSystemCalls puts them back.
    plenart::SystemCalls& sys = plenart::Sys();
    sys.open = &MemOpen;
    sys.close = &MemClose;
    sys.fstat = &MemFstat;
    sys.pread = &MemPread;
    sys.pwrite = &MemPwrite;

    plenart::WaveHeader h;
    plenart::TrailingTag tag;
    {
        // The block ends the WaveFile before the hooks are reset, so anything it does on
        // destruction still reaches the memory hooks.
        plenart::WaveFile file("memory.wav", plenart::Access::ReadOnly);
        h = plenart::ReadWaveHeader(file);
        tag = plenart::ReadTrailingTag(file);
        file.close();
    }
    plenart::ResetSystemCalls();

    // Every chunk header costs one read; the walk never goes back.
    FUZZ_CHECK(gReads <= size / 8 + 4, "%zu reads for %zu bytes", gReads, size);

    const reference::Layout ref = reference::Read(data, size);
    FUZZ_CHECK(h.isWave == ref.wave, "isWave %d, expected %d", h.isWave, ref.wave);
    // MemFstat reports gSize, so the header's file size must equal the input length exactly.
    FUZZ_CHECK(h.fileSize == size, "fileSize %llu", static_cast<unsigned long long>(h.fileSize));
    FUZZ_CHECK(tag.present == ref.tag, "present %d, expected %d", tag.present, ref.tag);
    // A present tag must be the input's last 128 bytes, copied unchanged.
    if (tag.present) FUZZ_CHECK(std::memcmp(tag.bytes.data(), data + size - 128, 128) == 0, "bytes");
    if (ref.wave) {
        FUZZ_CHECK(h.AudioFormat == ref.format, "format %u, expected %u", h.AudioFormat, ref.format);
        FUZZ_CHECK(h.BitsPerSample == ref.bits, "bits %u, expected %u", h.BitsPerSample, ref.bits);
        FUZZ_CHECK(h.dataStart == ref.dataStart, "data start");
        // The reference keeps the data size in 32 bits and saturates at 0xFFFFFFFF, while the
        // header may hold a wider ds64 size. Clamping makes them comparable, so a ds64 size of
        // 0x100000000 compares as 0xFFFFFFFF on both sides.
        FUZZ_CHECK(std::min<uint64_t>(h.dataSize, 0xFFFFFFFFu) == ref.dataSize, "data size");
    }

    const plenart::SampleRange r = plenart::SamplesOf(h, tag);
    FUZZ_CHECK(r.begin == ref.begin && r.end == ref.end, "range %llu..%llu, expected %llu..%llu",
               static_cast<unsigned long long>(r.begin), static_cast<unsigned long long>(r.end),
               static_cast<unsigned long long>(ref.begin), static_cast<unsigned long long>(ref.end));
    // These bounds hold without the reference: the range lies inside the file and never runs
    // backwards.
    FUZZ_CHECK(r.end <= size && r.begin <= r.end, "range outside the file");
    // With a tag, a non-empty range must stop before the last 128 bytes; in a 1000-byte file its
    // end is at most 872.
    if (tag.present && r.bytes() > 0) FUZZ_CHECK(r.end <= size - 128, "range reaches into the tag");

    const plenart::WaveInfo info = plenart::MakeWaveInfo("memory.wav", h);
    FUZZ_CHECK(info.path == "memory.wav", "path %s", info.path.c_str());
    if (h.isWave) {
        // The resolution text is the bit count followed by " Bits", so 24 bits reads "24 Bits".
        FUZZ_CHECK(plenart::English(info.resolution) == std::to_string(h.BitsPerSample) + " Bits", "resolution %s", plenart::English(info.resolution).c_str());
        FUZZ_CHECK(info.resolutionRefused == !reference::Refusal(ref).empty(), "resolution colour");
        // The size is truncated to whole kilobytes of 1024 bytes, so 2047 data bytes read "1 KB".
        FUZZ_CHECK(plenart::English(info.dataBytes) == std::to_string((plenart::DataEnd(h) - h.dataStart) / 1024) + " KB", "data bytes %s",
                   plenart::English(info.dataBytes).c_str());
    }
    return 0;
}
