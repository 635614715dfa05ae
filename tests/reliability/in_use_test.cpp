// A file that another program has open for writing is not taken: not at the
// start of its turn, not when the other program opens it during the turn,
// and a recording still being written keeps every byte its recorder writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "commands/file_commands.h"
#include "data_home.h"
#include "fault_injection.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using faults::Call;
using faults::Fault;
using fixture::Bytes;
using fixture::operator+;
using Kind = plenart::FileOutcome::Kind;
namespace fs = std::filesystem;

constexpr uid_t kOther = 4321;
const char kInUseRow[] = "In use by another program";

struct Captured : plenart::Listener {
    std::vector<std::string> notices;
    void notice(const plenart::Message& text) override { notices.push_back(plenart::English(text)); }
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The names in a folder, hidden ones too.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) n.push_back(e.path().filename().string());
    return n;
}

// Another process that opens path for writing, without waiting for a lease
// to be given up, as the given user; it holds what it opened until let go.
class Writer {
public:
    Writer(const std::string& path, std::optional<uid_t> user = {}) {
        int report[2], hold[2];
        if (pipe(report) != 0 || pipe(hold) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            close(hold[1]);
            if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(2);
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // 'o' opened; 'w' would have had to wait for a lease to break.
            const char said = fd >= 0 ? 'o' : errno == EWOULDBLOCK ? 'w' : 'e';
            if (write(report[1], &said, 1) != 1) _exit(3);
            char c;
            while (read(hold[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(report[1]);
        close(hold[0]);
        hold_ = hold[1];
        if (read(report[0], &said_, 1) != 1) said_ = '?';
        close(report[0]);
    }
    ~Writer() { letGo(); }
    char said() const { return said_; }
    void letGo() {
        if (hold_ >= 0) close(hold_);
        hold_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    char said_ = '?';
};

// ---- A recorder that keeps writing, against plenart-cli ------------------

// The header a recorder writes first: RIFF and data sizes 0, to be filled in
// when it ends; then blocks of stereo samples that every command changes.
Bytes RecorderHeader() {
    Bytes h;
    fixture::PutId(h, "RIFF");
    fixture::Put32(h, 0);
    fixture::PutId(h, "WAVE");
    h = h + fixture::FmtChunk({1, 2, 44100, 16});
    fixture::PutId(h, "data");
    fixture::Put32(h, 0);
    return h;
}

Bytes RecorderBlock(int n) {
    std::vector<int16_t> s(4410);  // 50 ms of stereo
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * (300 + (i * 37 + n) % 900));
    return fixture::SampleBytes(s);
}

TEST(Recorder, AFileStillBeingRecordedIsNotTakenAndKeepsEveryByteItsRecorderWrites) {
    fixture::TempDir dir;
    const std::string path = (dir / "rec.wav").string();
    constexpr int kBlocks = 40;
    Bytes expected = RecorderHeader();
    for (int n = 0; n < kBlocks; ++n) expected = expected + RecorderBlock(n);

    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t recorder = fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
        close(ready[0]);
        close(finish[1]);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) _exit(2);
        auto put = [&](const Bytes& b) {
            if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) _exit(3);
        };
        put(RecorderHeader());
        put(RecorderBlock(0));
        if (write(ready[1], "r", 1) != 1) _exit(4);
        // A block every 50 ms; the rest at once when told that the runs are over.
        for (int n = 1; n < kBlocks; ++n) {
            pollfd p{finish[0], POLLIN, 0};
            poll(&p, 1, 50);
            put(RecorderBlock(n));
        }
        _exit(close(fd) == 0 ? 0 : 5);
    }
    close(ready[1]);
    close(finish[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const ino_t recorded = InodeOf(path);

    const cli::Result r = cli::Run({"normalize", path});
    const cli::Result json = cli::Run({"compress", "--json", path});
    close(finish[1]);
    int status = 0;
    ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, path + "\t" + kInUseRow + "\n");
    EXPECT_NE(r.err.find("rec.wav: its header's sizes are placeholders"), std::string::npos) << r.err;
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"failed\""), std::string::npos) << json.out;
    EXPECT_EQ(InodeOf(path), recorded) << "the recording was replaced";
    EXPECT_EQ(fixture::ReadFile(path), expected) << "a byte the recorder wrote is lost";
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"rec.wav"});
}

// ---- A writer at the start of the turn ------------------------------------

struct AtStart {
    const char* name;
    bool otherUser;  // the writer is another user, which only root can set up
    bool noLease;    // leases refused, as on a network file system
};
void PrintTo(const AtStart& c, std::ostream* os) { *os << c.name; }

class WriterAtStart : public ::testing::TestWithParam<AtStart> {};

TEST_P(WriterAtStart, TheFileIsLeftAsItIs) {
    const AtStart& c = GetParam();
    if (c.otherUser && geteuid() != 0) GTEST_SKIP() << "needs root to open the file as another user";
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    Writer writer(path, c.otherUser ? std::optional<uid_t>(kOther) : std::nullopt);
    ASSERT_EQ(writer.said(), 'o');
    faults::Injector injector;
    if (c.noLease) injector.failNth(Call::Fcntl, 2, Fault::Eacces);
    plenart::Listener quiet;
    const plenart::FileOutcome o = plenart::ProcessFile(path, plenart::Command::Normalize, 0, quiet, {});
    EXPECT_EQ(o.kind, Kind::Failed);
    EXPECT_EQ(plenart::English(o.row), kInUseRow);
    EXPECT_EQ(plenart::English(o.message), "song.wav is open for writing in another program; it is left as it is");
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterAtStart,
                         ::testing::Values(AtStart{"OwnUser", false, false}, AtStart{"OwnUserNoLease", false, true},
                                           AtStart{"OtherUser", true, false},
                                           AtStart{"OtherUserNoLease", true, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- A writer that comes during the turn ----------------------------------

struct During {
    const char* name;
    bool inPlace;  // rewritten in place, which watches until its first write
    bool trash;    // the original is kept in the Trash
    bool noLease;  // only the look through /proc before the rename sees it
    Call hook;     // the writer opens the file just before the first call of this kind...
    bool rewritePass;  // ...that starts the rewrite pass's read
};
void PrintTo(const During& c, std::ostream* os) { *os << c.name; }

class WriterDuringTurn : public ::testing::TestWithParam<During> {};

TEST_P(WriterDuringTurn, StopsTheFileAndLeavesItAsItWas) {
    const During& c = GetParam();
    const auto song = reliability::MakeSong();
    fixture::TempDir dir, home;
    reliability::OwnHome own(home.path().string());
    const std::string path = (dir / "song.wav").string();
    plenart::ProcessOptions options;
    options.trashOriginals = c.trash;
    options.inPlace = c.inPlace;
    plenart::Listener quiet;

    faults::Injector injector;
    int hookAt = 1;
    if (c.rewritePass) {
        // Where the rewrite pass starts reading, from a clean run's calls.
        fixture::WriteFile(path, song.bytes);
        plenart::ProcessFile(path, plenart::Command::Normalize, 0, quiet, options);
        std::vector<int> passStarts;
        for (const auto& r : injector.trace())
            if (r.call == Call::Pread && r.offset == song.begin) passStarts.push_back(r.ordinal);
        ASSERT_EQ(passStarts.size(), 2u);
        hookAt = passStarts[1];
        std::error_code ec;
        fs::remove_all(home.path() / "data", ec);
        fs::remove_all(home.path() / "state", ec);
    }
    fixture::WriteFile(path, song.bytes);
    const ino_t before = InodeOf(path);
    injector.reset();
    if (c.noLease) injector.failNth(Call::Fcntl, 2, Fault::Eacces);
    std::optional<Writer> writer;
    injector.beforeNth(c.hook, hookAt, [&] { writer.emplace(path); });
    const plenart::FileOutcome o = plenart::ProcessFile(path, plenart::Command::Normalize, 0, quiet, options);
    ASSERT_TRUE(writer.has_value()) << "the writer never came";
    // With a lease it could not open the file; without one it holds it open.
    EXPECT_EQ(writer->said(), c.noLease ? 'o' : 'w');
    writer->letGo();
    EXPECT_EQ(o.kind, Kind::Failed);
    EXPECT_EQ(plenart::English(o.row), kInUseRow);
    EXPECT_FALSE(o.originalInTrash);
    EXPECT_EQ(InodeOf(path), before);
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.wav"}) << "a temporary is left";
    EXPECT_TRUE(Names(home.path() / "data" / "Trash" / "files").empty()) << "an original is left in the Trash";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterDuringTurn,
    ::testing::Values(During{"BetweenBlocks", false, false, false, Call::Pread, true},
                      During{"BetweenBlocksNoLease", false, false, true, Call::Pread, true},
                      During{"AtTheTrashLink", false, true, false, Call::Linkat, false},
                      During{"AtTheTrashLinkNoLease", false, true, true, Call::Linkat, false},
                      During{"InPlaceBeforeItsRewrite", true, false, false, Call::Pread, true},
                      During{"InPlaceBeforeItsRewriteNoLease", true, false, true, Call::Pread, true},
                      During{"InPlaceWithItsCopyInTheTrash", true, true, false, Call::Pread, true},
                      During{"InPlaceWithItsCopyInTheTrashNoLease", true, true, true, Call::Pread, true}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Every new call failed once -------------------------------------------

TEST(InUseFaults, EachLeaseCallFailedOnceLeavesTheOriginalOrTheWholeResult) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir, home;
    reliability::OwnHome own(home.path().string());
    const std::string path = (dir / "song.wav").string();
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    plenart::Listener quiet;
    fixture::WriteFile(path, song.bytes);
    int calls = 0;
    {
        faults::Injector injector;
        plenart::ProcessFile(path, plenart::Command::Normalize, 0, quiet, options);
        calls = injector.calls(Call::Fcntl);
        EXPECT_GE(injector.calls(Call::Statx), 1);
    }
    const Bytes result = fixture::ReadFile(path);
    ASSERT_NE(result, song.bytes);
    // The signal, the lease, a look at it per block and one before the rename.
    ASSERT_GE(calls, 4);
    for (Call call : {Call::Fcntl, Call::Statx})
        for (int n = 1; n <= (call == Call::Fcntl ? calls : 1); ++n) {
            const std::string label = std::string(faults::CallName(call)) + " #" + std::to_string(n);
            fixture::WriteFile(path, song.bytes);
            faults::Injector injector;
            injector.failNth(call, n, Fault::Eio);
            const plenart::FileOutcome o = plenart::ProcessFile(path, plenart::Command::Normalize, 0, quiet, options);
            EXPECT_EQ(injector.injected(), 1) << label;
            const Bytes now = fixture::ReadFile(path);
            EXPECT_TRUE(now == song.bytes || now == result) << label;
            if (now == song.bytes) {
                EXPECT_EQ(o.kind, Kind::Failed) << label << ": " << plenart::English(o.row);
            }
            EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.wav"}) << label;
        }
}

// ---- What the header says -------------------------------------------------

struct Header {
    const char* name;
    std::optional<uint32_t> riffSize, dataSize;  // none: the true size
    size_t cut;                                  // bytes taken off the end
    const char* notice;                          // empty: none
};
void PrintTo(const Header& c, std::ostream* os) { *os << c.name; }

class UnfinishedHeader : public ::testing::TestWithParam<Header> {};

TEST_P(UnfinishedHeader, IsToldWhateverBecomesOfTheFile) {
    const Header& c = GetParam();
    std::vector<int16_t> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 ? -900 : 700);
    Bytes data = fixture::SampleBytes(samples);
    Bytes wav = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", data, c.dataSize)});
    if (c.riffSize) {
        wav[4] = static_cast<unsigned char>(*c.riffSize);
        wav[5] = static_cast<unsigned char>(*c.riffSize >> 8);
        wav[6] = static_cast<unsigned char>(*c.riffSize >> 16);
        wav[7] = static_cast<unsigned char>(*c.riffSize >> 24);
    }
    wav.resize(wav.size() - c.cut);
    fixture::TempDir dir;
    const std::string path = (dir / "s.wav").string();
    for (bool dryRun : {true, false}) {
        fixture::WriteFile(path, wav);
        Captured listener;
        plenart::ProcessOptions options;
        options.dryRun = dryRun;
        plenart::ProcessFile(path, plenart::Command::Normalize, 0, listener, options);
        const std::string want = std::string(c.notice);
        size_t told = 0;
        for (const auto& n : listener.notices) told += n.find(want) != std::string::npos && !want.empty();
        if (want.empty())
            EXPECT_TRUE(listener.notices.empty()) << listener.notices.front();
        else
            EXPECT_EQ(told, 1u) << (dryRun ? "dry run" : "run") << ": " << ::testing::PrintToString(listener.notices);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedHeader,
    ::testing::Values(
        Header{"Whole", {}, {}, 0, ""},
        Header{"RiffAndDataZero", 0u, 0u, 0, "s.wav: its header's sizes are placeholders"},
        Header{"DataAllOnes", {}, 0xFFFFFFFFu, 0, "s.wav: its header's sizes are placeholders"},
        Header{"RiffAllOnes", 0xFFFFFFFFu, {}, 0, "s.wav: its header's sizes are placeholders"},
        Header{"CutShort", {}, {}, 1000, "s.wav: its header announces 4000 bytes of samples, the file holds 3000"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
