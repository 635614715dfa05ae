// plenart-cli killed, stopped, run twice at once, previewing, keeping
// originals in the Trash, and run by a user who may not replace the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;
using fixture::operator+;
namespace fs = std::filesystem;

// About 2 MB: long enough for a kill to land inside the rewrite.
const reliability::Song& BigSong() {
    // Built once, on first use, and shared by every test that calls BigSong, so the song is made
    // only once per test process.
    static const reliability::Song song = reliability::MakeSong(256 * 8198 + 1);
    return song;
}

// Only the names of the folder's direct entries are kept, in a set so their order does not matter;
// the tests compare it with the expected names to catch any extra file a run left behind.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The file after one run of the commands given, in that order.
Bytes After(const Bytes& original, const std::vector<std::string>& commands) {
    // Each call uses a fresh folder, so the bytes returned come from uninterrupted runs on the
    // original alone; EXPECT rather than ASSERT lets the file still be read after a failed run.
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, original);
    for (const auto& c : commands) EXPECT_EQ(cli::Run({c, path}).exitCode, 0);
    return fixture::ReadFile(path);
}

// One uninterrupted run is timed first, and each kill then lands after a random delay of up to
// 125% of that time, so some kills arrive after the run has already finished and leave the whole
// result.
TEST(Crash, AKillAtAnyMomentLeavesTheOriginalOrTheWholeResult) {
    const auto& song = BigSong();
    // A fixed seed repeats the same kill delays on every run of the test.
    std::mt19937 random(20261214);
    for (const std::string command : {"normalize", "compress"}) {
        SCOPED_TRACE(command);
        const Bytes result = After(song.bytes, {command});
        fixture::TempDir dir;
        const std::string path = (dir / "song.wav").string();
        fixture::WriteFile(path, song.bytes);
        const auto start = std::chrono::steady_clock::now();
        // Besides timing the run, this checks that the command succeeds on an untouched copy of
        // the file.
        ASSERT_EQ(cli::Run({command, path}).exitCode, 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        // Integer arithmetic: a timed run of 800000 microseconds gives delays from 0 to 1000000
        // microseconds.
        std::uniform_int_distribution<long> delay(0, took.count() * 5 / 4);
        int originals = 0, results = 0;
        for (int i = 0; i < 15; ++i) {
            // The original is written again before each kill, because the run after an earlier
            // kill, or a kill that came too late, leaves the result in place.
            fixture::WriteFile(path, song.bytes);
            cli::Child child = cli::Start({command, path});
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            kill(child.pid, SIGKILL);
            // Finish reaps the killed child and reads and closes its pipes; its result is ignored
            // because the child was killed.
            cli::Finish(child);
            const Bytes after = fixture::ReadFile(path);
            if (after == result) {
                ++results;
                EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"});
                continue;
            }
            // Any content other than the whole result or the untouched original fails the test at
            // once.
            ASSERT_EQ(after, song.bytes) << "a mix of the original and the result, kill " << i;
            ++originals;
            // After a kill that left the original, a new run must still succeed, give the same
            // result and leave no leftover from the killed run in the folder.
            ASSERT_EQ(cli::Run({command, path}).exitCode, 0);
            ASSERT_EQ(fixture::ReadFile(path), result) << "the run after the kill";
            EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"}) << "a leftover stayed";
        }
        // The counts are only printed; the test does not require either kind of outcome to occur.
        std::cout << command << ": " << originals << " kills left the original, " << results
                  << " the result\n";
    }
}

// Two runs with different commands start on one file at once; the result must equal one of the two
// orders run in turn, and no extra file may remain.
TEST(Concurrent, TwoRunsOnOneFileEqualRunningThemInTurn) {
    const auto& song = BigSong();
    const Bytes normalizeFirst = After(song.bytes, {"normalize", "compress"});
    const Bytes compressFirst = After(song.bytes, {"compress", "normalize"});
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    for (int round = 0; round < 4; ++round) {
        fixture::WriteFile(path, song.bytes);
        // The order in which the two runs start alternates each round.
        cli::Child a = cli::Start({round % 2 ? "compress" : "normalize", path});
        cli::Child b = cli::Start({round % 2 ? "normalize" : "compress", path});
        EXPECT_EQ(cli::Finish(a).exitCode, 0);
        EXPECT_EQ(cli::Finish(b).exitCode, 0);
        const Bytes after = fixture::ReadFile(path);
        EXPECT_TRUE(after == normalizeFirst || after == compressFirst) << "round " << round;
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"});
    }
}

// A case for the Stopped tests: the signals sent, in order, and the exit code expected after them.
struct Signals {
    const char* name;
    std::vector<int> sent;
    int exitCode;
};
// Gives gtest the case's name when it prints the parameter.
void PrintTo(const Signals& c, std::ostream* os) { *os << c.name; }

class Stopped : public ::testing::TestWithParam<Signals> {};

// The first file is held by another run, so the signal finds the program
// at work on it.
TEST_P(Stopped, TheFileInProcessIsInterruptedAndNoLaterFileIsTouched) {
    const Signals& s = GetParam();
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string a = (dir / "a.wav").string(), b = (dir / "b.wav").string();
    fixture::WriteFile(a, song.bytes);
    fixture::WriteFile(b, song.bytes);
    int held = open(a.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    cli::Child child = cli::Start({"compress", "--jobs", "1", a, b});
    // The delay gives the program time to start and reach the held first file before the signals
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The signals go 5 ms apart; a second SIGINT must still give the same exit code and output as
    // one.
    for (int sig : s.sent) {
        kill(child.pid, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The lock on a is kept until the child has exited, so the program never gets to process a.
    cli::Result r = cli::Finish(child);
    close(held);
    // The expected codes are 128 plus the signal's number: 130 for SIGINT, 143 for SIGTERM, 129
    // for SIGHUP.
    EXPECT_EQ(r.exitCode, s.exitCode);
    // Only the file in process gets a row; b, never started, gets none and keeps its bytes.
    EXPECT_EQ(r.out, a + "\tInterrupted\n");
    EXPECT_EQ(fixture::ReadFile(a), song.bytes);
    EXPECT_EQ(fixture::ReadFile(b), song.bytes);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.wav", "b.wav"}));
}

// With several files at once, every file in process gets its row; a file
// never started gets none.
TEST(StoppedJobs, EveryFileInProcessIsInterrupted) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string a = (dir / "a.wav").string(), b = (dir / "b.wav").string(), c = (dir / "c.wav").string();
    std::vector<int> held;
    for (const auto& p : {a, b, c}) fixture::WriteFile(p, song.bytes);
    // Both a and b are locked and --jobs 2 lets both be in process at once, while c waits behind
    // them and is never started.
    for (const auto& p : {a, b}) {
        held.push_back(open(p.c_str(), O_RDONLY));
        ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
    cli::Child child = cli::Start({"compress", "--jobs", "2", a, b, c});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGTERM);
    cli::Result r = cli::Finish(child);
    for (int fd : held) close(fd);
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_EQ(r.out, a + "\tInterrupted\n" + b + "\tInterrupted\n");
    EXPECT_EQ(r.err, "plenart-cli: stopped by SIGTERM\n");
    for (const auto& p : {a, b, c}) EXPECT_EQ(fixture::ReadFile(p), song.bytes);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
}

// The summary of a stopped run says how many files it never reached, before
// the signal's line; --quiet keeps both.
TEST(StoppedJobs, TheSummarySaysWhatWasNotProcessed) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string a = (dir / "a.wav").string(), b = (dir / "b.wav").string(), c = (dir / "c.wav").string();
    for (const auto& p : {a, b, c}) fixture::WriteFile(p, song.bytes);
    int held = open(a.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // With a held and --jobs 1, b and c are never reached, which gives the count of 2 in the
    // summary below; --quiet leaves the standard output empty.
    cli::Child child = cli::Start({"compress", "--quiet", "--jobs", "1", a, b, c});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGTERM);
    cli::Result r = cli::Finish(child);
    close(held);
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "plenart-cli: Run stopped, 2 files not processed\nplenart-cli: stopped by SIGTERM\n");
}

// The test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, Stopped,
                         ::testing::Values(Signals{"Interrupt", {SIGINT}, 130}, Signals{"Terminate", {SIGTERM}, 143},
                                           Signals{"HangUp", {SIGHUP}, 129},
                                           Signals{"InterruptTwice", {SIGINT, SIGINT}, 130}),
                         [](const auto& p) { return std::string(p.param.name); });

// One folder entry as Snapshot sees it; the defaulted == compares the bytes, size and modification
// time.
struct Entry {
    Bytes bytes;
    off_t size;
    long mtime;
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> Snapshot(const fs::path& dir) {
    std::map<std::string, Entry> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        // lstat reports a symbolic link itself rather than its target; only regular files have
        // their bytes read, so a link's bytes are empty.
        lstat(e.path().c_str(), &st);
        // The modification time in nanoseconds: 2 s and 5 ns give 2000000005, so even a rewrite
        // that keeps the size and bytes shows up.
        m[e.path().filename().string()] = {S_ISREG(st.st_mode) ? fixture::ReadFile(e.path()) : Bytes{}, st.st_size,
                                           st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000L};
    }
    return m;
}

TEST(DryRun, PrintsTheRowsOfARealRunAndChangesNothing) {
    const auto song = reliability::MakeSong();
    fixture::Format eight;
    eight.bits = 8;
    for (const std::string command : {"normalize", "compress"}) {
        SCOPED_TRACE(command);
        fixture::TempDir dir;
        fixture::WriteFile(dir / "song.wav", song.bytes);
        // The folder holds a song, a silent file, an 8-bit file with 100 extra bytes, a link to
        // the song, and a name with no file, so the preview is checked on many kinds of rows.
        fixture::WriteFile(dir / "silent.wav", fixture::Wav(std::vector<int16_t>(3000, 0)));
        fixture::WriteFile(dir / "eight.wav", fixture::Wav({}, eight) + Bytes(100, 0x80));
        // The link's target is relative, so it resolves inside the temp folder.
        fs::create_symlink("song.wav", dir / "link.wav");
        std::vector<std::string> args = {command};
        for (const char* n : {"song.wav", "silent.wav", "eight.wav", "missing.wav", "link.wav"})
            args.push_back((dir / n).string());
        std::vector<std::string> dry = args;
        // --dry-run goes right after the command, before the paths.
        dry.insert(dry.begin() + 1, "--dry-run");
        const auto before = Snapshot(dir.path());
        const cli::Result preview = cli::Run(dry);
        // The snapshot is taken before the real run, so any change here can only come from the dry
        // run.
        EXPECT_EQ(Snapshot(dir.path()), before) << "the dry run changed the folder";
        const cli::Result real = cli::Run(args);
        EXPECT_EQ(preview.out, real.out);
        EXPECT_EQ(preview.exitCode, real.exitCode);
        // link.wav names the same file as song.wav, which comes earlier among the arguments.
        EXPECT_NE(real.out.find("link.wav\tSame file as an earlier row\n"), std::string::npos) << real.out;
        EXPECT_NE(Snapshot(dir.path()), before) << "the real run changed nothing";
    }
}

// The file is named three ways: its path, a symbolic link with an absolute target, and a path with
// a "." part.
TEST(SameFile, EveryNameOfAFileAfterTheFirstIsNotProcessedAgain) {
    const auto song = reliability::MakeSong();
    const Bytes once = After(song.bytes, {"compress"});
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    fs::create_symlink(path, dir / "symbolic.wav");
    const cli::Result r =
        cli::Run({"compress", path, (dir / "symbolic.wav").string(), (dir / "." / "song.wav").string()});
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = r.out;
    // The first line, the row of the first name, is skipped; each later name must get only the
    // same-file row.
    EXPECT_EQ(lines.substr(lines.find('\n') + 1),
              (dir / "symbolic.wav").string() + "\tSame file as an earlier row\n" + (dir / "." / "song.wav").string() +
                  "\tSame file as an earlier row\n");
    // The file must be compressed once, not once per name.
    EXPECT_EQ(fixture::ReadFile(path), once);
}

struct NotReplaceable {
    const char* name;
    bool ownFolder;  // the folder belongs to the user who runs the program
    const char* reason;
};
void PrintTo(const NotReplaceable& c, std::ostream* os) { *os << c.name; }

class AsAnotherUser : public ::testing::TestWithParam<NotReplaceable> {};

// ownFolder false leaves the folder owned by root so the user cannot write it; true gives the
// folder to the user while the file stays owned by root, whose owner the user cannot keep.
TEST_P(AsAnotherUser, RewritesInPlaceAndSaysWhy) {
    const NotReplaceable& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr uid_t kNobody = 65534;
    if (const std::string& why = cli::ProgramFor(kNobody).whyNot; !why.empty()) GTEST_SKIP() << why;
    const auto song = reliability::MakeSong();
    const Bytes result = After(song.bytes, {"compress"});
    fixture::TempDir dir;
    // 0755 lets the other user enter the temp folder and reach the files below it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir / "music";
    fs::create_directory(folder);
    if (c.ownFolder) {
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    }
    const std::string path = (folder / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    // 0666 lets the other user write the file's contents though root owns it.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    cli::Options as;
    as.user = kNobody;
    const cli::Result r = cli::Run({"compress", path}, as);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "plenart-cli: " + path + " is rewritten in place, as " + c.reason + "\n");
    EXPECT_EQ(fixture::ReadFile(path), result);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"song.wav"});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file still belongs to root (uid 0), so it was rewritten in place and not replaced by a
    // new file.
    EXPECT_EQ(st.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsAnotherUser,
                         ::testing::Values(NotReplaceable{"FolderNotWritable", false, "its folder is not writable"},
                                           NotReplaceable{"OwnerNotKept", true, "its owner or group cannot be kept"}),
                         [](const auto& p) { return std::string(p.param.name); });

// What a user may not reach is named as the cause, the rows as they were.
TEST(AsNobody, TheCauseOfAnUnreachableFileIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr uid_t kNobody = 65534;
    if (const std::string& why = cli::ProgramFor(kNobody).whyNot; !why.empty()) GTEST_SKIP() << why;
    fixture::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const fs::path closed = dir / "closed";
    fs::create_directory(closed);
    // With 0700, root's closed folder cannot be entered by the other user, so the file inside
    // cannot be reached.
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    const std::string hidden = (closed / "song.wav").string(), theirs = (dir / "theirs.wav").string();
    fixture::WriteFile(hidden, fixture::Wav({1, 2, 3}));
    fixture::WriteFile(theirs, fixture::Wav({1, 2, 3}));
    // 0644 lets the other user read theirs.wav but not write it.
    ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
    cli::Options as;
    as.user = kNobody;
    const cli::Result r = cli::Run({"compress", hidden, theirs}, as);
    // Exit code 1 is expected when files cannot be processed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, hidden + "\tFile doesn,t exist\n" + theirs + "\tUnable to open file\n");
    EXPECT_EQ(r.err, "plenart-cli: " + hidden + ": a folder on the way may not be entered\nplenart-cli: " + theirs +
                         ": no permission to write it\n");
}

// Standard error is dropped and standard output read until end of stream; status gets pclose's
// wait status, so 0 means the command exited with 0. When popen fails, the result is empty and
// status is untouched.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// The desktop's own tool lists and restores what the program put there.
TEST(Trash, AKeptOriginalIsListedAndRestoredByTheDesktopTool) {
    // command -v prints a path only when the tool exists, so an empty output means it is missing.
    if (Shell("command -v gio").empty() || Shell("command -v dbus-run-session").empty())
        GTEST_SKIP() << "gio (libglib2.0-bin) or dbus-run-session is not installed";
    const auto song = reliability::MakeSong();
    const Bytes result = After(song.bytes, {"normalize"});
    fixture::TempDir home;
    fixture::TempDir dir;
    const std::string path = (dir / "my song.wav").string();
    fixture::WriteFile(path, song.bytes);
    // HOME is saved so it can be put back on both the skip and the normal end.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    // The home Trash is moved into the test's own folder, so the kept original is looked for under
    // data/Trash.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const cli::Result r = cli::Run({"normalize", "--trash-originals", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fixture::ReadFile(path), result);
    // The original is kept under the same file name in the Trash's files folder.
    EXPECT_EQ(fixture::ReadFile(home / "data" / "Trash" / "files" / "my song.wav"), song.bytes);

    // dbus-run-session gives gio a session bus of its own for each command.
    const std::string gio = "dbus-run-session -- gio trash ";
    const std::string list = Shell(gio + "--list");
    // The environment is restored before skipping, as GTEST_SKIP returns from the test.
    if (list.find("trash:///") == std::string::npos && !fs::exists("/usr/libexec/gvfsd")) {
        setenv("HOME", oldHome.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        GTEST_SKIP() << "gio cannot read the Trash here (gvfs is not installed)";
    }
    // A row of the listing is the Trash URI, with the space written as %20, a tab, then the
    // original path.
    EXPECT_NE(list.find("trash:///my%20song.wav\t" + path), std::string::npos) << list;
    // Moving the result away frees the original path for the restore.
    fs::rename(path, dir / "result.wav");
    int status = -1;
    Shell(gio + "--restore 'trash:///my%20song.wav'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
    // After the restore the Trash lists nothing.
    EXPECT_EQ(Shell(gio + "--list"), "");
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
}

}  // namespace

namespace {

// Returns 0 when stat fails; the test compares inodes to tell a replaced file from one left in
// place.
ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Returns 0 when the folder cannot be opened, such as a Trash not yet made, since the error_code
// form does not throw.
size_t Entries(const fs::path& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

// A run that would change no byte of a file leaves the file itself where it
// is and puts no copy in the Trash: a compress of silence, a normalise of a
// file at its target already.
TEST(Unchanged, NoFileIsReplacedNorKeptWhenNoByteWouldChange) {
    fixture::TempDir home;
    fixture::TempDir dir;
    // The Trash is put in the test's own folder, so its entries can be counted.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const fs::path trash = home / "data" / "Trash" / "files";
    const std::string silence = (dir / "silence.wav").string();
    const std::string song = (dir / "song.wav").string();
    const Bytes quiet = fixture::Wav(std::vector<int16_t>(20000, 0), {.channels = 2});
    fixture::WriteFile(silence, quiet);
    fixture::WriteFile(song, reliability::MakeSong().bytes);

    struct Step {
        const char* what;
        std::vector<std::string> args;
        std::string path;
        bool replaced;
    };
    // The steps run in order: the first normalise brings the song to -3, so the second finds it at
    // the target already.
    const Step steps[] = {
        {"compress of silence", {"compress", "--trash-originals", silence}, silence, false},
        {"first normalise", {"normalize", "--trash-originals", "--level", "-3", song}, song, true},
        {"normalise at the target", {"normalize", "--trash-originals", "--level", "-3", song}, song, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const ino_t was = Inode(s.path);
        const Bytes before = fixture::ReadFile(s.path);
        const size_t kept = Entries(trash);
        const cli::Result r = cli::Run(s.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // A new inode shows that the file was replaced rather than left where it is.
        EXPECT_EQ(Inode(s.path) != was, s.replaced);
        EXPECT_EQ(fixture::ReadFile(s.path) != before, s.replaced);
        // Each replaced file adds exactly one copy to the Trash; an unchanged file adds none.
        EXPECT_EQ(Entries(trash), kept + (s.replaced ? 1 : 0));
        // The folder must still hold just the two files, with no leftover.
        EXPECT_EQ(Entries(dir.path()), 2u);
    }
    EXPECT_EQ(fixture::ReadFile(silence), quiet);
    // XDG_DATA_HOME is removed so later tests do not use this Trash.
    unsetenv("XDG_DATA_HOME");
}
