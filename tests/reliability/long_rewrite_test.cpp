// Rewrites of files many times longer than the blocks a rewrite keeps in
// flight on its second thread: every block is read once and written once, in
// order, with its own samples, and a fault deep in a file rewritten in place
// stops the writing exactly at its block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "fault_injection.h"
#include "level/compressor.h"
#include "level/normalizer.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using faults::Call;
using faults::Fault;
using fixture::Bytes;
using plenart::Command;
using reliability::Song;

// 401 normaliser blocks, 1600 compressor blocks, and an odd last byte.
constexpr size_t kDataBytes = 400 * 8198 + 1001;

const Song& LongSong() {
    static const Song song = reliability::MakeSong(kDataBytes);
    return song;
}

size_t BlockOf(Command c) { return c == Command::Compress ? 2050 : 8198; }
const char* Name(Command c) { return c == Command::Compress ? "Compress" : "Normalize"; }

std::vector<int16_t> SamplesOf(const Bytes& b, const Song& song) {
    std::vector<int16_t> s;
    for (size_t i = song.begin; i + 2 <= song.end; i += 2)
        s.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return s;
}

// The command's samples worked out in memory, block by block.
std::vector<int16_t> Expected(Command c, const Song& song) {
    std::vector<int16_t> s = SamplesOf(song.bytes, song);
    if (c == Command::Compress) {
        plenart::Compressor comp;
        const size_t per = BlockOf(c) / 2;
        for (size_t i = 0; i < s.size(); i += per) {
            comp.processBlock(s.data() + i, std::min(per, s.size() - i));
            comp.finishBlock();
        }
    } else {
        uint32_t peak = plenart::PeakOf(s.data(), s.size(), 0);
        plenart::ScaleTable(plenart::GainPercent(plenart::TargetAmplitude(0.1), peak)).apply(s.data(), s.size());
    }
    return s;
}

plenart::FileOutcome RunCommand(Command c, const std::string& path, bool inPlace = true) {
    plenart::Listener quiet;
    plenart::ProcessOptions options;
    options.inPlace = inPlace;
    return plenart::ProcessFile(path, c, 0.1, quiet, options);
}

// The calls of the rewrite pass: the reads and writes of sample blocks from
// the last read of the first block on.
std::vector<faults::Record> RewriteCalls(const std::vector<faults::Record>& trace, const Song& song) {
    size_t start = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].call == Call::Pread && trace[i].offset == song.begin) start = i;
    std::vector<faults::Record> calls;
    for (size_t i = start; i < trace.size(); ++i) {
        const faults::Record& r = trace[i];
        if ((r.call == Call::Pread || r.call == Call::Pwrite) && r.offset >= song.begin && r.offset < song.end)
            calls.push_back(r);
    }
    return calls;
}

struct Way {
    Command command;
    bool inPlace;
};
std::string WayName(const Way& w) { return std::string(Name(w.command)) + (w.inPlace ? "InPlace" : "ByReplace"); }
void PrintTo(const Way& w, std::ostream* os) { *os << WayName(w); }

class LongRewrite : public ::testing::TestWithParam<Way> {};

TEST_P(LongRewrite, EveryBlockIsReadOnceAndWrittenOnceInOrderWithItsOwnSamples) {
    const Command c = GetParam().command;
    const Song& song = LongSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);

    faults::Injector injector;
    ASSERT_EQ(RunCommand(c, path, GetParam().inPlace).kind, plenart::FileOutcome::Kind::Done);

    const size_t size = BlockOf(c);
    const size_t blocks = (song.end - song.begin + size - 1) / size;
    std::vector<int> readAt(blocks, -1), writtenAt(blocks, -1);
    const auto calls = RewriteCalls(injector.trace(), song);
    for (size_t i = 0; i < calls.size(); ++i) {
        const faults::Record& r = calls[i];
        ASSERT_EQ((r.offset - song.begin) % size, 0u) << "a call between blocks at " << r.offset;
        const size_t k = (r.offset - song.begin) / size;
        ASSERT_LT(k, blocks);
        EXPECT_EQ(r.count, std::min<size_t>(size, song.end - r.offset)) << "block " << k;
        std::vector<int>& seen = r.call == Call::Pread ? readAt : writtenAt;
        ASSERT_EQ(seen[k], -1) << faults::CallName(r.call) << " twice for block " << k;
        if (k > 0) {
            ASSERT_NE(seen[k - 1], -1) << faults::CallName(r.call) << " of block " << k << " too early";
        }
        seen[k] = static_cast<int>(i);
    }
    for (size_t k = 0; k < blocks; ++k) {
        ASSERT_NE(writtenAt[k], -1) << "block " << k << " never written";
        ASSERT_LT(readAt[k], writtenAt[k]) << "block " << k << " written before it was read";
    }

    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), song.bytes.size());
    EXPECT_EQ(SamplesOf(after, song), Expected(c, song));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<long>(song.begin), song.bytes.begin()));
    EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(song.end) - 1, after.end(),
                           song.bytes.begin() + static_cast<long>(song.end) - 1))
        << "the odd last byte, or what follows the samples";
}

INSTANTIATE_TEST_SUITE_P(BothCommands, LongRewrite,
                         ::testing::Values(Way{Command::Normalize, true}, Way{Command::Compress, true},
                                           Way{Command::Normalize, false}, Way{Command::Compress, false}),
                         [](const auto& p) { return WayName(p.param); });

struct DeepFault {
    Command command;
    Call call;
    Fault fault;
    size_t block;  // of the rewrite pass; a large number means the last
};

std::string CaseName(const DeepFault& f) {
    return std::string(Name(f.command)) + "_" + faults::CallName(f.call) + "_" + faults::FaultName(f.fault) +
           "_Block" + std::to_string(f.block);
}
void PrintTo(const DeepFault& f, std::ostream* os) { *os << CaseName(f); }

std::vector<DeepFault> DeepFaults() {
    std::vector<DeepFault> cases;
    for (Command c : {Command::Normalize, Command::Compress})
        for (size_t block : {31u, 32u, 127u, 128u, 129u, 300u, 100000u}) {
            cases.push_back({c, Call::Pread, Fault::Eio, block});
            cases.push_back({c, Call::Pwrite, Fault::Enospc, block});
            cases.push_back({c, Call::Pwrite, Fault::ShortWrite, block});
        }
    cases.push_back({Command::Compress, Call::Pwrite, Fault::Eio, 1000});
    cases.push_back({Command::Compress, Call::Pread, Fault::Eio, 1000});
    return cases;
}

class DeepFaultTest : public ::testing::TestWithParam<DeepFault> {};

TEST_P(DeepFaultTest, StopsTheWritingAtItsBlockAndNamesTheCause) {
    const DeepFault f = GetParam();
    const Song& song = LongSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();

    faults::Injector injector;
    fixture::WriteFile(path, song.bytes);
    ASSERT_EQ(RunCommand(f.command, path).kind, plenart::FileOutcome::Kind::Done);
    const Bytes clean = fixture::ReadFile(path);
    std::vector<faults::Record> aimed;
    for (const auto& r : RewriteCalls(injector.trace(), song))
        if (r.call == f.call) aimed.push_back(r);
    const faults::Record aim = aimed.at(std::min(f.block, aimed.size() - 1));

    fixture::WriteFile(path, song.bytes);
    injector.reset();
    injector.failNth(f.call, aim.ordinal, f.fault);
    const int descriptors = faults::OpenDescriptors();
    const plenart::FileOutcome got = RunCommand(f.command, path);
    ASSERT_EQ(injector.injected(), 1);
    EXPECT_EQ(faults::OpenDescriptors(), descriptors);

    if (f.fault == Fault::ShortWrite) {
        // Carried on: the rest of the block is written by the next call.
        EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Done) << got.row;
        EXPECT_EQ(fixture::ReadFile(path), clean);
        return;
    }
    std::string why = std::strerror(f.fault == Fault::Enospc ? ENOSPC : EIO);
    const std::string message =
        std::string("Cannot ") + (f.call == Call::Pread ? "read" : "write") + " song.wav: " + why;
    EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Failed);
    EXPECT_EQ(got.message, message);
    EXPECT_EQ(got.row, "Error: " + message);
    // Nothing of its kind after the failing call.
    EXPECT_EQ(injector.calls(f.call), aim.ordinal);

    size_t cut = aim.offset;
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), song.bytes.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const unsigned char want = i >= song.begin && i < cut ? clean[i] : song.bytes[i];
        ASSERT_EQ(after[i], want) << "byte " << i << " (rewritten up to " << cut << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(ManyPlaces, DeepFaultTest, ::testing::ValuesIn(DeepFaults()),
                         [](const auto& p) { return CaseName(p.param); });

}  // namespace
