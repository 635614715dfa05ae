// Fuzzes a whole command over an arbitrary file in a temporary folder. The
// first byte picks the command and the level; the rest is the file. After
// the command: the file keeps its length, no byte outside the samples
// changes, a file that is not processed does not change at all, no
// floating-point fault was raised, and the samples are what the algorithms
// make of the samples the plain reading finds.
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "fuzz_check.h"
#include "level/compressor.h"
#include "level/normalizer.h"
#include "reference_wave.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Created by mkdtemp on the first call only. The atexit handler removes the folder and its
// contents, ignoring errors.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "plenart-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(templ.data()) != nullptr, "mkdtemp");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return std::filesystem::path(templ);
    }();
    return folder;
}

// Closes before checking, so a failure while flushing at close also ends the run.
void Write(const std::string& path, const unsigned char* d, size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(d), static_cast<std::streamsize>(n));
    out.close();
    FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

// Returns an empty vector when the file cannot be opened.
Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian 16-bit sample; needs at+1 inside b.
int16_t SampleAt(const Bytes& b, uint64_t at) {
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// What the compressor makes of the samples, block by block of 2050 bytes.
Bytes Compressed(const Bytes& file, const reference::Layout& l, int* result) {
    // Starts from a copy, so bytes outside the samples stay as they were.
    Bytes out = file;
    plenart::Compressor c;
    // Blocks hold 1025 samples, and the last block is shorter. With begin 44 and end 2101, there
    // are 1025 samples from 44, then 3 from 2094, and byte 2100 is never read.
    for (uint64_t at = l.begin; at < l.end; at += 2050) {
        const uint64_t end = at + 2050 < l.end ? at + 2050 : l.end;
        std::vector<int16_t> s;
        for (uint64_t i = at; i + 2 <= end; i += 2) s.push_back(SampleAt(file, i));
        c.processBlock(s.data(), s.size());
        // A block holding a single byte has no samples, and finishBlock does not count it.
        c.finishBlock();
        for (size_t k = 0; k < s.size(); ++k) {
            out[at + 2 * k] = static_cast<unsigned char>(s[k]);
            out[at + 2 * k + 1] = static_cast<unsigned char>(static_cast<uint16_t>(s[k]) >> 8);
        }
    }
    *result = c.blockCount() > 0 ? c.result() : 0;
    return out;
}

}  // namespace

// The first byte selects the command: bit 0 picks compress, and the other seven bits give the
// step. For example, 0x07 means compress at -2.1 dB, and 0x00 means normalize to 0.1 dB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool compress = data[0] & 1;
    const int step = data[0] >> 1;
    const double level = step == 0 ? 0.1 : -0.7 * step;
    const unsigned char* file = data + 1;
    const size_t n = size - 1;

    const std::string path = (Folder() / "fuzz.wav").string();
    Write(path, file, n);
    const Bytes before(file, file + n);

    plenart::Listener quiet;
    plenart::ProcessOptions scratch;
    scratch.sync = false;
    // Cleared here so that the check after the call sees only flags raised while processing.
    std::feclearexcept(FE_ALL_EXCEPT);
    const plenart::FileOutcome o = plenart::ProcessFile(
        path, compress ? plenart::Command::Compress : plenart::Command::Normalize, level, quiet, scratch);
    FUZZ_CHECK(!std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), "floating-point fault, row %s",
               plenart::English(o.row).c_str());
    const Bytes after = Read(path);
    FUZZ_CHECK(after.size() == n, "length %zu became %zu", n, after.size());

    using Kind = plenart::FileOutcome::Kind;
    // The harness's own reading of the layout, which decides what the outcome must be.
    const reference::Layout l = reference::Read(file, n);
    const std::string refusal = reference::Refusal(l);
    FUZZ_CHECK(o.kind != Kind::Failed && o.kind != Kind::Missing && o.kind != Kind::Unopenable,
               "row %s", plenart::English(o.row).c_str());
    if (!refusal.empty()) {
        FUZZ_CHECK(o.kind == Kind::Refused && plenart::English(o.row) == refusal, "row %s, expected %s", plenart::English(o.row).c_str(),
                   refusal.c_str());
    }
    // For other sample widths only the general rules are checked, and the only refusal allowed is
    // for samples that are not finite.
    if (refusal.empty() && !reference::Plain16(l)) {
        // Other widths: only what holds for every format.
        if (o.kind != Kind::Done) FUZZ_CHECK(after == before, "a file that was not processed changed");
        FUZZ_CHECK(o.kind != Kind::Refused || plenart::English(o.row) == "Not finite samples", "row %s", plenart::English(o.row).c_str());
        return 0;
    }
    if (o.kind != Kind::Done) {
        FUZZ_CHECK(after == before, "a file that was not processed changed (row %s)", plenart::English(o.row).c_str());
        // With no refusal, fewer than two data bytes must give NoAudio, and any whole sample must
        // give Silent, since a peak above zero would have been processed.
        if (refusal.empty()) {
            const bool noSample = (l.end - l.begin) / 2 == 0;
            FUZZ_CHECK(o.kind == (noSample ? Kind::NoAudio : Kind::Silent), "row %s", plenart::English(o.row).c_str());
        }
        return 0;
    }
    FUZZ_CHECK(refusal.empty() && (l.end - l.begin) >= 2, "processed: %s", plenart::English(o.row).c_str());
    // Covers the header, anything after the data, and a trailing odd byte of data. With begin 44
    // and end 49, (48−44)/2 = 2 is not below 5/2 = 2, so byte 48 must stay unchanged.
    for (uint64_t i = 0; i < n; ++i)
        if (i < l.begin || i >= l.end || (i - l.begin) / 2 >= (l.end - l.begin) / 2)
            FUZZ_CHECK(after[i] == before[i], "byte %llu outside the samples changed",
                       static_cast<unsigned long long>(i));

    // The whole file must equal the replay through plenart::Compressor, and the row must show its
    // result in dB.
    if (compress) {
        int result = 0;
        const Bytes expected = Compressed(before, l, &result);
        FUZZ_CHECK(after == expected, "compressed samples differ");
        FUZZ_CHECK(plenart::English(o.row) == std::to_string(result) + " dB", "row %s, expected %d dB", plenart::English(o.row).c_str(), result);
        return 0;
    }
    uint32_t peak = 0;
    for (uint64_t i = l.begin; i + 2 <= l.end; i += 2) {
        const int s = SampleAt(before, i);
        // The int promotion lets -32768 give 32768.
        peak = std::max<uint32_t>(peak, static_cast<uint32_t>(s < 0 ? -s : s));
    }
    FUZZ_CHECK(peak > 0, "a silent file was processed");
    FUZZ_CHECK(plenart::English(o.row) == std::to_string(plenart::PeakLevel(peak)) + " dB", "row %s, peak %u", plenart::English(o.row).c_str(), peak);
    // The gain the normaliser would derive from this level and peak, and every sample must equal
    // ScaleSample at that gain.
    const double gain = plenart::GainPercent(plenart::TargetAmplitude(level), peak);
    for (uint64_t i = l.begin; i + 2 <= l.end; i += 2)
        FUZZ_CHECK(SampleAt(after, i) == plenart::ScaleSample(SampleAt(before, i), gain), "sample at %llu",
                   static_cast<unsigned long long>(i));
    return 0;
}
