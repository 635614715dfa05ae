// Every kind of fault at every place where the core touches a file rewritten
// in place: the information read, the trailing tag check, the open test, and
// each pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "fault_injection.h"
#include "song.h"
#include "support/wav_fixture.h"
#include "wave/file_io.h"
#include "wave/wave_header.h"

namespace {

using faults::Call;
using faults::Fault;
using fixture::Bytes;
using reliability::MakeSong;
using reliability::Song;

enum class Subject { Normalize, Compress, Info };
// The steps of one file's turn on its one descriptor, in order: the open
// test, the information and tag read, then the passes.
enum class Phase { Gate, Information, Peak, Scale, Compressor };
// Which of a phase's calls of one kind: in a pass the first, a middle and the
// last block; in the information phase the RIFF header, a chunk header, and
// last the trailing tag check (ReadWaveInfo reads no tag: its last chunk).
enum class Site { First, Middle, Last };

struct Case {
    Subject subject;
    Phase phase;
    Call call;
    Site site;
    Fault fault;
};

const char* Name(Subject s) {
    static const char* n[] = {"Normalize", "Compress", "Info"};
    return n[static_cast<int>(s)];
}
const char* Name(Phase p) {
    static const char* n[] = {"Gate", "Information", "Peak", "Scale", "Compressor"};
    return n[static_cast<int>(p)];
}
const char* Name(Site s) {
    static const char* n[] = {"First", "Middle", "Last"};
    return n[static_cast<int>(s)];
}

std::string CaseName(const Case& c) {
    return std::string(Name(c.subject)) + "_" + Name(c.phase) + "_" + faults::CallName(c.call) + "_" +
           Name(c.site) + "_" + faults::FaultName(c.fault);
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

std::vector<Phase> PhasesOf(Subject s) {
    switch (s) {
        case Subject::Normalize: return {Phase::Gate, Phase::Information, Phase::Peak, Phase::Scale};
        case Subject::Compress: return {Phase::Gate, Phase::Information, Phase::Compressor};
        case Subject::Info: return {Phase::Gate, Phase::Information};
    }
    return {};
}

bool Rewrites(Phase p) { return p == Phase::Scale || p == Phase::Compressor; }

std::vector<Fault> FaultsFor(Call c) {
    switch (c) {
        case Call::Open:
        case Call::Openat: return {Fault::Eio, Fault::Eintr};
        case Call::Fstat:
        case Call::Fstatat: return {Fault::Eio};
        case Call::Pread: return {Fault::Eio, Fault::Eintr, Fault::ShortRead};
        case Call::Pwrite: return {Fault::Eio, Fault::Enospc, Fault::Eintr, Fault::ShortWrite};
        case Call::Close: return {Fault::Eio, Fault::Eintr};
        default: return {};
    }
}

// The calls each phase makes on the file: the open test opens it, the
// information reads it, the passes read and write it, and the file's turn
// (or, for the information, its read) ends with the one close.
std::vector<Call> CallsOf(Subject s, Phase p) {
    switch (p) {
        // The commands open the file's folder, then the file in it.
        case Phase::Gate:
            // The information first asks whether the file is there at all.
            if (s == Subject::Info) return {Call::Fstatat, Call::Open, Call::Fstat};
            return {Call::Open, Call::Openat, Call::Fstat};
        case Phase::Information:
            if (s == Subject::Info) return {Call::Pread, Call::Close};
            return {Call::Pread};
        case Phase::Peak: return {Call::Pread};
        case Phase::Scale:
        case Phase::Compressor: return {Call::Pread, Call::Pwrite, Call::Close};
    }
    return {};
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Subject s : {Subject::Normalize, Subject::Compress, Subject::Info}) {
        for (Phase p : PhasesOf(s)) {
            for (Call c : CallsOf(s, p)) {
                bool many = c == Call::Pread || c == Call::Pwrite;
                for (Site site : {Site::First, Site::Middle, Site::Last}) {
                    if (!many && site != Site::First) continue;
                    for (Fault f : FaultsFor(c)) cases.push_back({s, p, c, site, f});
                }
            }
        }
    }
    return cases;
}

// What one subject produced: the row (or the information texts) and the error.
struct Result {
    std::optional<plenart::FileOutcome::Kind> kind;
    std::string row;      // row text, or the information texts joined
    std::string message;  // the error's text, empty without one
};

Result RunSubject(Subject s, const std::string& path) {
    Result r;
    plenart::Listener quiet;
    if (s == Subject::Info) {
        try {
            plenart::WaveInfo i = plenart::ReadWaveInfo(path);
            r.row = i.path + "|" + plenart::English(i.sampleRate) + "|" + plenart::English(i.resolution) + "|" + plenart::English(i.mode) + "|" + i.byteRate + "|" + plenart::English(i.dataBytes) + "|" + plenart::English(i.status);
        } catch (const plenart::FileError& e) {
            r.message = e.what();
        }
        return r;
    }
    plenart::ProcessOptions inPlace;
    inPlace.inPlace = true;
    auto o = plenart::ProcessFile(path, s == Subject::Normalize ? plenart::Command::Normalize
                                                                 : plenart::Command::Compress,
                                  0.1, quiet, inPlace);
    r.kind = o.kind;
    r.row = plenart::English(o.row);
    r.message = plenart::English(o.message);
    return r;
}

// The record of the call a case aims at, found in a clean run's trace. A
// pass starts with the read of the first sample block: the normaliser's
// scaling pass at the second such read.
const faults::Record* Target(const std::vector<faults::Record>& trace, const Case& c, const Song& song) {
    std::vector<size_t> passStarts;
    size_t firstRead = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].call != Call::Pread) continue;
        firstRead = std::min(firstRead, i);
        if (trace[i].offset == song.begin) passStarts.push_back(i);
    }
    passStarts.push_back(trace.size());
    passStarts.push_back(trace.size());
    size_t from = 0, to = trace.size();
    switch (c.phase) {
        case Phase::Gate: to = firstRead; break;
        case Phase::Information: from = firstRead, to = passStarts[0]; break;
        case Phase::Peak: from = passStarts[0], to = passStarts[1]; break;
        case Phase::Scale: from = passStarts[1]; break;
        case Phase::Compressor: from = passStarts[0]; break;
    }
    if (c.phase == Phase::Information && c.subject == Subject::Info) to = trace.size();
    std::vector<const faults::Record*> hits;
    for (size_t i = from; i < to; ++i)
        if (trace[i].call == c.call) hits.push_back(&trace[i]);
    if (hits.empty()) return nullptr;
    switch (c.site) {
        case Site::First: return hits.front();
        case Site::Middle: return hits[hits.size() / 2];
        case Site::Last: return hits.back();
    }
    return nullptr;
}

// A write that writes less is carried on, like a read that reads less.
bool Retried(Fault f) { return f == Fault::Eintr || f == Fault::ShortRead || f == Fault::ShortWrite; }

std::string Cause(const Case& c) {
    const char* verb = c.call == Call::Pread    ? "read"
                       : c.call == Call::Pwrite ? "write"
                       : c.call == Call::Close  ? "close"
                                                : "open";
    return std::string("Cannot ") + verb + " song.wav: " + std::strerror(c.fault == Fault::Enospc ? ENOSPC : EIO);
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, MessageNamesFileAndCauseAndNothingLeaksOrIsLost) {
    const Case c = GetParam();
    const Song song = MakeSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();

    faults::Injector injector;
    fixture::WriteFile(path, song.bytes);
    const Result clean = RunSubject(c.subject, path);
    const Bytes cleanBytes = fixture::ReadFile(path);
    ASSERT_TRUE(clean.message.empty()) << clean.message;
    const std::vector<faults::Record> trace = injector.trace();
    const faults::Record* target = Target(trace, c, song);
    ASSERT_NE(target, nullptr) << "the clean run made no such call";
    const faults::Record aim = *target;

    fixture::WriteFile(path, song.bytes);
    injector.reset();
    injector.failNth(c.call, aim.ordinal, c.fault);
    const int before = faults::OpenDescriptors();
    const Result got = RunSubject(c.subject, path);
    EXPECT_EQ(faults::OpenDescriptors(), before) << "a descriptor leaked";
    ASSERT_EQ(injector.injected(), 1) << "the fault was never reached";

    // How far the clean rewrite got into the file before the fault.
    size_t cut = song.begin;
    if (Retried(c.fault)) {
        EXPECT_EQ(got.kind, clean.kind);
        EXPECT_EQ(got.row, clean.row);
        EXPECT_EQ(got.message, "");
        cut = song.end;
    } else if (c.phase == Phase::Gate) {
        if (c.subject == Subject::Info) {
            EXPECT_EQ(got.message, c.call == Call::Fstatat ? "song.wav: File doesn,t exist"
                                                           : "song.wav: Unable to open file");
        } else {
            EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Unopenable);
            EXPECT_EQ(got.row, "Unable to open file");
        }
    } else {
        const std::string expected = Cause(c);
        EXPECT_EQ(got.message, expected);
        if (c.subject != Subject::Info) {
            EXPECT_EQ(got.kind, plenart::FileOutcome::Kind::Failed);
            EXPECT_EQ(got.row, "Error: " + expected);
        }
        if (Rewrites(c.phase)) {
            if (c.call == Call::Close) cut = song.end;
            if (c.call == Call::Pread || c.call == Call::Pwrite) cut = aim.offset;
        }
    }

    Bytes expected = song.bytes;
    for (size_t i = song.begin; i < cut; ++i) expected[i] = cleanBytes.at(i);
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), song.bytes.size());
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != expected[i]) {
            ADD_FAILURE() << "byte " << i << " is " << int{after[i]} << ", expected " << int{expected[i]}
                          << " (samples " << song.begin << ".." << song.end << ", rewritten up to "
                          << cut << ")";
            break;
        }
}

INSTANTIATE_TEST_SUITE_P(AllPlaces, FaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return CaseName(p.param); });

// The fixture changes in every block under both commands, so the matrix
// above really sees which blocks were rewritten.
TEST(FaultMatrixFixture, EveryBlockChangesUnderBothCommands) {
    const Song song = MakeSong();
    for (Subject s : {Subject::Normalize, Subject::Compress}) {
        fixture::TempDir dir;
        const std::string path = (dir / "song.wav").string();
        fixture::WriteFile(path, song.bytes);
        ASSERT_EQ(RunSubject(s, path).kind, plenart::FileOutcome::Kind::Done);
        const Bytes after = fixture::ReadFile(path);
        for (size_t i = song.begin; i + 2 <= song.end; i += 2)
            ASSERT_TRUE(after[i] != song.bytes[i] || after[i + 1] != song.bytes[i + 1])
                << Name(s) << ": sample at byte " << i << " unchanged";
        EXPECT_EQ(after[song.end - 1], song.bytes[song.end - 1]) << "the odd last byte";
    }
}

}  // namespace
