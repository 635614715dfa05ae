// Rewrites of files longer than the windows a rewrite keeps in flight on its
// second thread: every byte is read once and written once, in order, with its
// own samples, and a fault deep in a file rewritten in place stops the
// writing exactly at its call.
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

    // Each call starts on a block and holds whole blocks, the last call's
    // excepted; the reads and the writes each cover the samples once, in
    // order, in calls of many blocks, and no byte is written before it is read.
    const size_t size = BlockOf(c);
    uint64_t readTo = song.begin, writtenTo = song.begin;
    size_t reads = 0;
    for (const faults::Record& r : RewriteCalls(injector.trace(), song)) {
        ASSERT_EQ((r.offset - song.begin) % size, 0u) << "a call between blocks at " << r.offset;
        ASSERT_TRUE(r.count % size == 0 || r.offset + r.count == song.end) << "a part of a block at " << r.offset;
        if (r.call == Call::Pread) {
            ASSERT_EQ(r.offset, readTo) << "a read out of order";
            readTo += r.count;
            ++reads;
        } else {
            ASSERT_EQ(r.offset, writtenTo) << "a write out of order";
            writtenTo += r.count;
            ASSERT_LE(writtenTo, readTo) << "written before it was read";
        }
    }
    EXPECT_EQ(readTo, song.end);
    EXPECT_EQ(writtenTo, song.end);
    EXPECT_LE(reads, (song.end - song.begin) / (512 * 1024) + 1) << "reads of a few blocks each";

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
    size_t nth;  // the call of its kind in the rewrite pass; a large number means the last
};

std::string CaseName(const DeepFault& f) {
    return std::string(Name(f.command)) + "_" + faults::CallName(f.call) + "_" + faults::FaultName(f.fault) +
           "_Call" + std::to_string(f.nth);
}
void PrintTo(const DeepFault& f, std::ostream* os) { *os << CaseName(f); }

std::vector<DeepFault> DeepFaults() {
    std::vector<DeepFault> cases;
    for (Command c : {Command::Normalize, Command::Compress})
        for (size_t nth : {0u, 1u, 2u, 100000u}) {
            cases.push_back({c, Call::Pread, Fault::Eio, nth});
            cases.push_back({c, Call::Pwrite, Fault::Enospc, nth});
            cases.push_back({c, Call::Pwrite, Fault::ShortWrite, nth});
        }
    cases.push_back({Command::Compress, Call::Pwrite, Fault::Eio, 3});
    cases.push_back({Command::Compress, Call::Pread, Fault::Eio, 3});
    return cases;
}

class DeepFaultTest : public ::testing::TestWithParam<DeepFault> {};

TEST_P(DeepFaultTest, StopsTheWritingAtItsCallAndNamesTheCause) {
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
    const faults::Record aim = aimed.at(std::min(f.nth, aimed.size() - 1));

    fixture::WriteFile(path, song.bytes);
    injector.reset();
    injector.failNth(f.call, aim.ordinal, f.fault);
    const int descriptors = faults::OpenDescriptors();
    const plenart::FileOutcome got = RunCommand(f.command, path);
    ASSERT_EQ(injector.injected(), 1);
    EXPECT_EQ(faults::OpenDescriptors(), descriptors);

    if (f.fault == Fault::ShortWrite) {
        // Carried on: the rest of the block is written by the next call.
        EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Done) << plenart::English(got.row);
        EXPECT_EQ(fixture::ReadFile(path), clean);
        return;
    }
    std::string why = std::strerror(f.fault == Fault::Enospc ? ENOSPC : EIO);
    const std::string message =
        std::string("Cannot ") + (f.call == Call::Pread ? "read" : "write") + " song.wav: " + why;
    EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Failed);
    EXPECT_EQ(plenart::English(got.message), message);
    EXPECT_EQ(plenart::English(got.row), "Error: " + message);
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
