// What makes a file the same file: within a run, across a rename of its
// folder, through symbolic links others may plant, and for the names of
// temporaries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "commands/file_commands.h"
#include "fault_injection.h"
#include "song.h"
#include "support/wav_fixture.h"
#include "wave/replace.h"

namespace {

using faults::Call;
using fixture::Bytes;
using plenart::Command;
using Kind = plenart::FileOutcome::Kind;
namespace fs = std::filesystem;

// Keeps the English text of every notice the run gives, so a test can check that none was given.
struct Recorder : plenart::Listener {
    std::vector<std::string> notices;
    void notice(const plenart::Message& text) override { notices.push_back(plenart::English(text)); }
};

// Runs Compress on one path and drops its notices; with default options there is no batch, so each
// call stands alone.
plenart::FileOutcome Process(const std::string& path, const plenart::ProcessOptions& options = {}) {
    Recorder r;
    return plenart::ProcessFile(path, Command::Compress, 0, r, options);
}

// The result of stat is not checked: if it fails, st stays zeroed and 0 is returned.
ino_t Inode(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_ino;
}

// The directory iterator also lists names that start with a dot, so a leftover hidden temporary
// shows up here.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Makes the expected result by compressing a copy in a folder of its own, where nothing happens
// between the steps.
Bytes Clean(const Bytes& original) {
    fixture::TempDir dir;
    fixture::WriteFile(dir / "clean.wav", original);
    Process((dir / "clean.wav").string());
    return fixture::ReadFile(dir / "clean.wav");
}

struct Between {
    const char* name;
    // What another program does to the file between two rows naming it.
    std::function<void(const std::string& path)> act;
    // The outcome the second row must have.
    Kind second;
};
// Lets GoogleTest print a case by its name.
void PrintTo(const Between& c, std::ostream* os) { *os << c.name; }

class SameFileInARun : public ::testing::TestWithParam<Between> {};

// The second row is the same file only if nobody changed it since the
// first: its inode alone does not tell.
TEST_P(SameFileInARun, OnlyWhileNobodyChangedIt) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    // The batch shared by both calls is what lets the second call know the first; without
    // options.batch, both calls would be Done.
    plenart::Batch batch;
    plenart::ProcessOptions options;
    options.batch = &batch;
    ASSERT_EQ(Process(path, options).kind, Kind::Done);
    GetParam().act(path);
    EXPECT_EQ(Process(path, options).kind, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameFileInARun,
    ::testing::Values(Between{"Untouched", [](const std::string&) {}, Kind::SameFile},
                      Between{"RewrittenKeepingSizeAndTime",
                              [](const std::string& p) {
                                  // Takes the times before the write so they can be put back
                                  // afterwards.
                                  struct stat st {};
                                  ASSERT_EQ(stat(p.c_str(), &st), 0);
                                  const Bytes again = reliability::MakeSong().bytes;
                                  // Opening without O_TRUNC and writing at offset 0 keeps the same
                                  // inode.
                                  const int fd = open(p.c_str(), O_WRONLY);
                                  ASSERT_EQ(pwrite(fd, again.data(), again.size(), 0),
                                            static_cast<ssize_t>(again.size()));
                                  close(fd);
                                  // For utimensat, [0] is the access time and [1] the modification
                                  // time. Restoring both leaves the file's times as the first row
                                  // saw them, so only its content differs.
                                  const timespec times[2] = {st.st_atim, st.st_mtim};
                                  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                              },
                              Kind::Done},
                      Between{"SavedOverByRename",
                              [](const std::string& p) {
                                  // Writing a side file and renaming it over the path gives the
                                  // name a new inode, as an editor's save does.
                                  fixture::WriteFile(p + ".tmp", reliability::MakeSong().bytes);
                                  ASSERT_EQ(rename((p + ".tmp").c_str(), p.c_str()), 0);
                              },
                              Kind::Done}),
    [](const auto& p) { return std::string(p.param.name); });

// A file saved by another program on the inode number a replaced original
// freed is a new file. The file system chooses the numbers, so the test
// tries until it gets a freed one back.
TEST(SameFileInARunReuse, ANewFileOnAFreedInodeIsProcessed) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    plenart::Batch batch;
    plenart::ProcessOptions options;
    options.batch = &batch;
    // Compress replaces each file with a new inode (see the FolderRenamed test), so every inode
    // collected here is freed once its last holder closes it.
    std::set<ino_t> freed;
    for (int i = 0; i < 200; ++i) {
        const fs::path a = dir / ("a" + std::to_string(i) + ".wav");
        fixture::WriteFile(a, song.bytes);
        freed.insert(Inode(a));
        ASSERT_EQ(Process(a.string(), options).kind, Kind::Done);
        // Gives the original's last close time to happen, so its inode number can be free before
        // b.tmp is created.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the original's last close
        const fs::path saved = dir / "b.tmp", b = dir / "b.wav";
        fixture::WriteFile(saved, song.bytes);
        // Only a new file that lands on a freed number tests the case. Otherwise the file is
        // removed and the next a file is tried, up to 200 times.
        if (!freed.count(Inode(saved))) {
            fs::remove(saved);
            continue;
        }
        fs::rename(saved, b);
        // Same inode number as a file done earlier in the batch, yet it must be processed as new.
        EXPECT_EQ(Process(b.string(), options).kind, Kind::Done) << "taken for a file done before";
        return;
    }
    // Whether numbers are reused is up to the file system, so the test is skipped rather than
    // failed.
    GTEST_SKIP() << "the file system gave no freed inode number back";
}

struct FolderMove {
    const char* name;
    // nth is which occurrence of call triggers the rename: 3 with Pwrite is the third write.
    Call call;  // the folder is renamed just before this call
    int nth;
};
void PrintTo(const FolderMove& c, std::ostream* os) { *os << c.name; }

class FolderRenamed : public ::testing::TestWithParam<FolderMove> {};

TEST_P(FolderRenamed, MakesNoDifference) {
    const auto song = reliability::MakeSong();
    // Computed before anything is renamed, so the expected bytes come from an undisturbed run.
    const Bytes clean = Clean(song.bytes);
    fixture::TempDir dir;
    fs::create_directory(dir / "before");
    const std::string path = (dir / "before" / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    // Kept to prove later that the result replaced the file and did not overwrite it.
    const ino_t inode = Inode(path);
    faults::Injector injector;
    // After the hook runs, path names a folder that no longer exists. Done is still expected, with
    // the result under after, so the run carries on in the folder it had already reached.
    injector.beforeNth(GetParam().call, GetParam().nth, [&] { fs::rename(dir / "before", dir / "after"); });
    Recorder r;
    const plenart::FileOutcome o = plenart::ProcessFile(path, Command::Compress, 0, r, {});
    // Without this check, a hook that never fired would let the test pass without testing
    // anything.
    ASSERT_FALSE(fs::exists(dir / "before")) << "never renamed";
    EXPECT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
    EXPECT_TRUE(r.notices.empty()) << r.notices.front();
    EXPECT_EQ(fixture::ReadFile(dir / "after" / "song.wav"), clean);
    EXPECT_NE(Inode(dir / "after" / "song.wav"), inode) << "rewritten in place";
    // Only song.wav may remain: no temporary is left behind.
    EXPECT_EQ(Listing(dir / "after"), std::set<std::string>{"song.wav"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderRenamed,
                         ::testing::Values(FolderMove{"BeforeTheWritePass", Call::Faccessat, 1},
                                           FolderMove{"DuringTheWritePass", Call::Pwrite, 3},
                                           FolderMove{"BeforeTheRename", Call::Renameat, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

struct Planted {
    const char* name;
    // 0 is replaced by geteuid() in the test, which is root whenever the test runs.
    uid_t linkOwner;  // 0: the one who runs the program
    bool followed;
    bool folderLink = false;  // a link to the folder, on the way to the file
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

// kFolderOwner owns the shared folder and kThirdUser owns the target. 4324, used in the cases,
// owns neither.
constexpr uid_t kFolderOwner = 4322, kThirdUser = 4323;

class PlantedLink : public ::testing::TestWithParam<Planted> {};

// In a sticky folder that everyone may write, a link is followed only if
// it is ours or the folder owner's, whatever the system's setting, be it
// the file's name or a folder's on the way to it.
TEST_P(PlantedLink, IsFollowedOnlyWhenOursOrTheFolderOwners) {
    // chown to other users needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    // Lets the other users reach the folders inside dir.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const fs::path shared = dir / "shared", hidden = dir / "private";
    fs::create_directory(shared);
    fs::create_directory(hidden);
    ASSERT_EQ(chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
    // 01777 is the sticky bit plus write access for everyone, the kind of folder where others can
    // plant links.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path target = hidden / "diary.wav";
    fixture::WriteFile(target, song.bytes);
    ASSERT_EQ(chown(target.c_str(), kThirdUser, kThirdUser), 0);
    // Mode 0600 on the file and 0700 on its folder do not stop root. The link's owner is the only
    // thing that decides whether the target is reached.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(chown(hidden.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(chmod(hidden.c_str(), 0700), 0);
    // With folderLink, the link stands in for a folder on the way and the file is reached through
    // it; otherwise the link is the file's own name.
    const fs::path link = GetParam().folderLink ? shared / "d" : shared / "song.wav";
    const fs::path path = GetParam().folderLink ? link / "diary.wav" : link;
    if (GetParam().folderLink)
        fs::create_directory_symlink(hidden, link);
    else
        fs::create_symlink(target, link);
    const uid_t owner = GetParam().linkOwner == 0 ? geteuid() : GetParam().linkOwner;
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
    const plenart::FileOutcome o = Process(path.string());
    if (GetParam().followed) {
        EXPECT_EQ(o.kind, Kind::Done) << plenart::English(o.row);
        // Followed: the target behind the link was compressed.
        EXPECT_NE(fixture::ReadFile(target), song.bytes);
    } else {
        // Not followed: the row says the file could not be opened, the command-line tool exits 1
        // with the reason on stderr, and the target keeps its bytes.
        EXPECT_EQ(o.kind, Kind::Unopenable) << plenart::English(o.row);
        EXPECT_EQ(plenart::English(o.row), "Unable to open file");
        const cli::Result r = cli::Run({"compress", path.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, path.string() + "\tUnable to open file\n");
        EXPECT_EQ(r.err, "plenart-cli: " + path.string() +
                             ": it leads through another user's symbolic link in a shared folder\n");
        EXPECT_EQ(fixture::ReadFile(target), song.bytes);
    }
    // In both cases the link is still a link and was not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLink,
                         ::testing::Values(Planted{"Ours", 0, true}, Planted{"TheFolderOwners", kFolderOwner, true},
                                           Planted{"AnotherUsers", 4324, false},
                                           Planted{"OurFolder", 0, true, true},
                                           Planted{"AnotherUsersFolder", 4324, false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Long names that share their first bytes still get temporaries of their
// own, each within the longest name the system takes.
TEST(TempNames, AreUniqueForNamesOfAnyLength) {
    // 239 bytes leave room for suffixes while staying within the usual 255-byte NAME_MAX on Linux.
    // The two 255-byte names differ only in their last byte, so a prefix that simply cut the tail
    // off would give both the same temporary.
    const std::string common(239, 'x');
    const std::vector<std::string> names = {"song.wav",          common,           common + "a",
                                            common + "b",        common + "a.wav", common + "b.wav",
                                            std::string(255, 'y'), std::string(254, 'y') + "z"};
    std::set<std::string> prefixes;
    for (const std::string& n : names) {
        const std::string p = plenart::TempPrefix(n);
        // Six bytes are left for the ending added to the prefix, as in the test below with LIVE01.
        EXPECT_LE(p.size() + 6, static_cast<size_t>(NAME_MAX)) << n.size();
        // rfind with position 0 tests whether the prefix starts with a dot, which makes the
        // temporary hidden.
        EXPECT_EQ(p.rfind(".", 0), 0u);
        prefixes.insert(p);
    }
    EXPECT_EQ(prefixes.size(), names.size());
    // For a short name, the prefix is a dot, the whole name, then .plenart-.
    EXPECT_EQ(plenart::TempPrefix("song.wav"), ".song.wav.plenart-");
}

// Two files whose long names share their first bytes, side by side: a
// temporary of one is never taken for a leftover of the other.
TEST(TempNames, LongNamesSharingTheirStartDoNotTouchEachOthersTemporary) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    // Each name is 245 bytes. A dot, the name and .plenart- make 255, and six more bytes would
    // make 261, so these prefixes must be shortened and must still differ.
    const std::string common(240, 'x');
    const fs::path one = dir / (common + "1.wav"), two = dir / (common + "2.wav");
    fixture::WriteFile(one, song.bytes);
    fixture::WriteFile(two, song.bytes);
    // A temporary of one's that a live run still writes.
    const fs::path held = dir / (plenart::TempPrefix(one.filename().string()) + "LIVE01");
    // Sixteen bytes, then a resize to the song's size, make the file look like a temporary that is
    // partly written.
    fixture::WriteFile(held, Bytes(song.bytes.begin(), song.bytes.begin() + 16));
    fs::resize_file(held, song.bytes.size());
    EXPECT_EQ(Process(two.string()).kind, Kind::Done);
    // The run on two must not take one's temporary for its own leftover and remove it.
    EXPECT_TRUE(fs::exists(held)) << "removed by the other file's run";
}

struct Flagged {
    const char* name;
    int flag;
};
void PrintTo(const Flagged& c, std::ostream* os) { *os << c.name; }

class ProtectedFile : public ::testing::TestWithParam<Flagged> {};

TEST_P(ProtectedFile, TheCauseIsNamed) {
    // Setting the immutable or append-only flag needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set the file's flags";
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, fixture::Wav({1, 2, 3}));
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    // File systems that do not support these flags are skipped.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        close(fd);
        GTEST_SKIP() << "no file flags here";
    }
    // OR-ing keeps the file's other flags, so the restore below puts back exactly what was there.
    const int set = flags | GetParam().flag;
    if (ioctl(fd, FS_IOC_SETFLAGS, &set) != 0) {
        close(fd);
        GTEST_SKIP() << "the file system refuses the flag";
    }
    const cli::Result r = cli::Run({"compress", path});
    // The flags are restored before close and before any check, so the temporary folder can still
    // be removed afterwards even if a check fails.
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, path + "\tUnable to open file\n");
    EXPECT_EQ(r.err, "plenart-cli: " + path + ": the file is immutable or append-only\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtectedFile,
                         ::testing::Values(Flagged{"Immutable", FS_IMMUTABLE_FL}, Flagged{"AppendOnly", FS_APPEND_FL}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
