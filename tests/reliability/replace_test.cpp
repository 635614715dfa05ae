// The all-or-nothing replace: a fault at any file operation leaves the
// original or the whole result; what cannot be replaced without changing the
// file is rewritten in place and says so; what the file is survives a
// replace; another program's change is never overwritten; a stop leaves the
// original.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "data_home.h"
#include "in_child.h"
#include "fault_injection.h"
#include "song.h"
#include "support/wav_fixture.h"
#include "wave/file_io.h"
#include "wave/replace.h"

namespace {

using faults::Call;
using faults::Fault;
using fixture::Bytes;
using fixture::operator+;
using plenart::Command;
using Kind = plenart::FileOutcome::Kind;
namespace fs = std::filesystem;

// Gives the label used in traces: Compress prints "compress", and any other command prints
// "normalize".
const char* Name(Command c) { return c == Command::Compress ? "compress" : "normalize"; }

// A listener that keeps every notice as English text and counts progress reports. It asks for a
// stop once more than stopAfter reports have come in.
struct Recorder : plenart::Listener {
    std::vector<std::string> notices;
    int progressCalls = 0;
    int stopAfter = -1;  // progress reports before a stop is asked for; -1: never
    void notice(const plenart::Message& text) override { notices.push_back(plenart::English(text)); }
    void progress(uint64_t, uint64_t) override { ++progressCalls; }
    // With stopAfter = 30, the first 30 reports answer false. The 31st and every later report
    // answer true. With -1 it never asks.
    bool stopRequested() override { return stopAfter >= 0 && progressCalls > stopAfter; }
};

// Every run passes the same 0.1 as the third argument, so a tested run and its reference run in
// CleanResult give results that can be compared byte for byte.
plenart::FileOutcome Process(const std::string& path, Command c, plenart::Listener& l,
                             const plenart::ProcessOptions& options = {}) {
    return plenart::ProcessFile(path, c, 0.1, l, options);
}

// The reference result: a copy of the original is rewritten in place in a temporary folder of its
// own with a silent listener, and its bytes are returned. When row is given, the run's row is
// stored there, so a replace can be checked against both.
Bytes CleanResult(const Bytes& original, Command c, std::string* row = nullptr) {
    fixture::TempDir dir;
    const std::string path = (dir / "clean.wav").string();
    fixture::WriteFile(path, original);
    plenart::ProcessOptions inPlace;
    inPlace.inPlace = true;
    plenart::Listener quiet;
    auto o = Process(path, c, quiet, inPlace);
    if (row) *row = plenart::English(o.row);
    return fixture::ReadFile(path);
}

// Only the names of the direct entries are kept. Comparing the set against {"song.wav"} is how the
// tests prove no temporary or second name was left behind.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// stat's return value is ignored. If it fails, st stays zero-filled and 0 is returned.
ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// Runs a shell command and returns all of its standard output, read in 512-byte pieces until fread
// returns 0. If popen fails, the result is an empty string.
std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// For both commands, a default run must match the in-place reference in row and bytes, without
// notices or leftovers. It must also do so on a new inode.
TEST(Replace, ResultEqualsTheInPlaceRewriteOnANewInodeAndLeavesNothingBehind) {
    const auto song = reliability::MakeSong();
    for (Command c : {Command::Normalize, Command::Compress}) {
        SCOPED_TRACE(Name(c));
        std::string row;
        const Bytes clean = CleanResult(song.bytes, c, &row);
        fixture::TempDir dir;
        const std::string path = (dir / "song.wav").string();
        fixture::WriteFile(path, song.bytes);
        const ino_t before = Inode(path);
        Recorder r;
        auto o = Process(path, c, r);
        EXPECT_EQ(plenart::English(o.row), row);
        EXPECT_EQ(fixture::ReadFile(path), clean);
        // A different inode shows the result was written to a new file and moved over the name,
        // not written into the old one.
        EXPECT_NE(Inode(path), before);
        EXPECT_TRUE(r.notices.empty());
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"});
    }
}

// Each call the replace makes, made to fail in turn.
TEST(Replace, AFaultAtAnyCallLeavesTheOriginalOrTheResultAndANewRunFinishes) {
    // A fault-free run with an injector alive records every call the replace makes. Then each
    // recorded call, by kind and ordinal, is made to fail with EIO in a fresh run. Open
    // descriptors are counted around each run to catch leaks.
    const auto song = reliability::MakeSong();
    for (Command c : {Command::Normalize, Command::Compress}) {
        SCOPED_TRACE(Name(c));
        const Bytes clean = CleanResult(song.bytes, c);
        fixture::TempDir dir;
        const std::string path = (dir / "song.wav").string();
        faults::Injector injector;
        fixture::WriteFile(path, song.bytes);
        plenart::Listener quiet;
        // This run both proves the setup works and fills the injector's trace that the loop walks.
        ASSERT_EQ(Process(path, c, quiet).kind, Kind::Done);
        const std::vector<faults::Record> trace = injector.trace();
        // A trace of 20 calls or fewer would leave the loop with little to exercise, so the test
        // stops there.
        ASSERT_GT(trace.size(), 20u);
        for (const faults::Record& aim : trace) {
            SCOPED_TRACE(std::string(faults::CallName(aim.call)) + " #" + std::to_string(aim.ordinal));
            // An earlier iteration may have replaced the file with the result, so the original is
            // written back before each run.
            fixture::WriteFile(path, song.bytes);
            // Each run is armed afresh with the one aimed call failing.
            injector.reset();
            injector.failNth(aim.call, aim.ordinal, Fault::Eio);
            const int descriptors = faults::OpenDescriptors();
            Recorder r;
            auto o = Process(path, c, r);
            EXPECT_EQ(faults::OpenDescriptors(), descriptors);
            const Bytes after = fixture::ReadFile(path);
            // Done must give exactly the reference bytes, and Unopenable must leave the original.
            // Any other outcome must be Failed, with a message naming the file and the original
            // untouched.
            if (o.kind == Kind::Done) {
                EXPECT_EQ(after, clean);
            } else if (o.kind == Kind::Unopenable) {
                EXPECT_EQ(after, song.bytes);
            } else {
                EXPECT_EQ(o.kind, Kind::Failed) << plenart::English(o.row);
                EXPECT_NE(plenart::English(o.message).find("song.wav"), std::string::npos) << plenart::English(o.message);
                EXPECT_EQ(after, song.bytes) << plenart::English(o.row);
                // The fault is cleared, so a second run must complete from the original that was
                // left and give the reference result.
                injector.reset();
                EXPECT_EQ(Process(path, c, quiet).kind, Kind::Done);
                EXPECT_EQ(fixture::ReadFile(path), clean);
            }
            // Whatever the outcome, the folder holds only the file itself.
            EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"});
        }
    }
}

// The files under the files/ and info/ folders of the Trash folders given.
std::vector<fs::path> TrashFiles(const std::vector<fs::path>& trashes) {
    // The error_code overload makes a missing Trash or subfolder yield no entries instead of
    // throwing, so an empty Trash and an absent one read the same.
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::path& t : trashes)
        for (const char* sub : {"files", "info"})
            for (const auto& e : fs::directory_iterator(t / sub, ec)) found.push_back(e.path());
    return found;
}

// Each call of a run that keeps the original, in the Trash's folder walk,
// its record, its link or copy and the replace's folder steps, made to
// fail in turn: the original is kept and the file replaced, or the file is
// left as it was and nothing of it stays in the Trash. In a child with a
// file system of its own, whose top folder may hold a Trash.
TEST(Replace, AFaultAtAnyCallWhileKeepingTheOriginalKeepsItOrLeavesTheFile) {
    // Runs in a child that mounts a 16 MB file system at top, so the top folder may hold a Trash
    // of its own. The data home sits under it, so both Trashes live on the same small mount.
    // Problems are gathered as text and returned in the Report. The parent then checks the text is
    // empty and that both outcomes happened.
    const auto song = reliability::MakeSong();
    const Bytes clean = CleanResult(song.bytes, Command::Compress);
    for (bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "copied before the rewrite in place" : "linked before the replace");
        fixture::TempDir top;
        const reliability::Report report = reliability::InChild([&]() -> reliability::Report {
            // Without the mount the case cannot be set up, so the parent skips.
            if (!reliability::MountSmall(top.path().string(), "size=16m,mode=0755"))
                return {{"skip", "cannot mount a small file system"}};
            const fs::path dir = top / "music", data = top / "data";
            fs::create_directory(dir);
            reliability::DataHome home(data.string());
            // Both Trash locations a kept original might reach are listed, so each run can wipe
            // them and the checks can search them.
            const std::vector<fs::path> trashes = {data / "Trash", top / ".Trash-0"};
            const std::string path = (dir / "song.wav").string();
            // Puts everything back before a run: both Trashes and the second name are removed, and
            // the original is rewritten. In the linked case the second hard link is made again.
            auto fresh = [&] {
                for (const fs::path& t : trashes) fs::remove_all(t);
                fs::remove(dir / "other name.wav");
                fixture::WriteFile(path, song.bytes);
                if (hardLinked) fs::create_hard_link(path, dir / "other name.wav");
            };
            plenart::ProcessOptions options;
            options.trashOriginals = true;
            faults::Injector injector;
            fresh();
            plenart::Listener quiet;
            // The clean run both proves the setup and fills the trace. If it does not finish, the
            // whole case is reported as an error.
            if (Process(path, Command::Compress, quiet, options).kind != Kind::Done) return {{"error", "clean run"}};
            const std::vector<faults::Record> trace = injector.trace();
            std::set<std::string> expected{"song.wav"};
            if (hardLinked) expected.insert("other name.wav");
            std::string problems;
            int done = 0, left = 0;
            for (const faults::Record& aim : trace) {
                // Each traced call is failed twice, once with EIO and once with ENOSPC, so a trace
                // of n calls gives 2n runs.
                for (Fault fault : {Fault::Eio, Fault::Enospc}) {
                    const std::string at = std::string(faults::CallName(aim.call)) + " #" +
                                           std::to_string(aim.ordinal) + " " + faults::FaultName(fault) + ": ";
                    fresh();
                    injector.reset();
                    injector.failNth(aim.call, aim.ordinal, fault);
                    const int descriptors = faults::OpenDescriptors();
                    Recorder r;
                    auto o = Process(path, Command::Compress, r, options);
                    // Disarmed as soon as the run returns, so a fault the run never reached cannot
                    // fire in a later run.
                    injector.reset();
                    if (faults::OpenDescriptors() != descriptors) problems += at + "a descriptor leaked\n";
                    const Bytes after = fixture::ReadFile(path);
                    const std::vector<fs::path> kept = TrashFiles(trashes);
                    if (Listing(dir) != expected) problems += at + "a temporary stayed\n";
                    // A finished run must hold the reference result and report the original as
                    // kept. Across both Trashes there must be exactly two entries, one of them
                    // under files/ with the original's bytes.
                    if (o.kind == Kind::Done) {
                        ++done;
                        bool original = false;
                        for (const fs::path& k : kept)
                            original = original || (k.parent_path().filename() == "files" &&
                                                    fixture::ReadFile(k) == song.bytes);
                        if (after != clean) problems += at + "done, but not the result\n";
                        if (!o.originalInTrash || kept.size() != 2 || !original)
                            problems += at + "done, but the original is not kept\n";
                    } else if (hardLinked && !kept.empty()) {
                        // Failed in the rewrite in place, after the copy: the copy stays.
                        ++left;
                        // The copy made before the rewrite in place is expected under the data
                        // home's Trash, not under the mount's top-level one.
                        if (kept.size() != 2 || fixture::ReadFile(data / "Trash/files/song.wav") != song.bytes)
                            problems += at + "not the original's copy in the Trash: " + plenart::English(o.row) + "\n";
                        if (o.kind != Kind::Failed) problems += at + "row " + plenart::English(o.row) + "\n";
                    } else {
                        // Otherwise the file must be unchanged and nothing of it may be in either
                        // Trash.
                        ++left;
                        if (after != song.bytes) problems += at + "changed: " + plenart::English(o.row) + "\n";
                        if (o.originalInTrash || !kept.empty()) problems += at + "left in the Trash: " + plenart::English(o.row) + "\n";
                        // rfind with position 0 is a prefix test. A NotKept row counts only when
                        // it begins with the "Original cannot be kept: " wording.
                        const bool known = o.kind == Kind::Failed || o.kind == Kind::Unopenable ||
                                           (o.kind == Kind::NotKept &&
                                            plenart::English(o.row).rfind("Original cannot be kept: ", 0) == 0);
                        if (!known) problems += at + "row " + plenart::English(o.row) + "\n";
                    }
                }
            }
            // The counts go back so the parent can require that at least one fault let the run
            // finish and at least one stopped it.
            return {{"problems", problems}, {"done", std::to_string(done)}, {"left", std::to_string(left)}};
        });
        if (report.count("skip")) GTEST_SKIP() << report.at("skip");
        ASSERT_EQ(report.count("error"), 0u) << report.at("error");
        EXPECT_EQ(report.at("problems"), "");
        EXPECT_GT(std::stoi(report.at("done")), 0);
        EXPECT_GT(std::stoi(report.at("left")), 0);
    }
}

// Stands in for fstatvfs through plenart::Sys(). It returns the real statistics and result code,
// but with no blocks available, so every file system looks full.
int NoRoom(int fd, struct statvfs* st) {
    int rc = fstatvfs(fd, st);
    st->f_bavail = 0;
    return rc;
}

// One case of a file that cannot be replaced without a change. The name becomes the test's name,
// setup prepares the file and the injector before the run, and reason is the words expected in the
// notice.
struct Fallback {
    const char* name;
    std::function<void(const std::string& path, faults::Injector&)> setup;
    const char* reason;
};
// Lets gtest print a case by its name alone instead of the std::function inside it.
void PrintTo(const Fallback& c, std::ostream* os) { *os << c.name; }

class FallbackInPlace : public ::testing::TestWithParam<Fallback> {};

// With originals kept in the Trash, each case must give the reference row and bytes on the same
// inode. It must also leave one notice with the case's reason, and both a copy of the original and
// its record in the data home's Trash.
TEST_P(FallbackInPlace, RewritesInPlaceAndSaysWhy) {
    const Fallback& f = GetParam();
    const auto song = reliability::MakeSong();
    std::string row;
    const Bytes clean = CleanResult(song.bytes, Command::Compress, &row);
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    fixture::TempDir data;
    reliability::DataHome home(data.path().string());
    faults::Injector injector;
    f.setup(path, injector);
    // The inode is taken after setup, and must still be the same after the run.
    const ino_t inode = Inode(path);
    Recorder r;
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    auto o = Process(path, Command::Compress, r, options);
    EXPECT_EQ(plenart::English(o.row), row);
    EXPECT_TRUE(o.originalInTrash);
    EXPECT_EQ(fixture::ReadFile(path), clean);
    EXPECT_EQ(Inode(path), inode) << "replaced, not rewritten in place";
    EXPECT_EQ(r.notices, std::vector<std::string>{path + " is rewritten in place, as " + f.reason +
                                                  "; a copy of its original is in the Trash"});
    EXPECT_EQ(fixture::ReadFile(data / "Trash/files/song.wav"), song.bytes) << "the copy made before the rewrite";
    EXPECT_TRUE(fs::exists(data / "Trash/info/song.wav.trashinfo"));
    // In the HardLink case the folder holds two names for one inode, and both must read as the
    // result.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(fixture::ReadFile(e.path()), clean) << e.path() << ": only the file, under any of its names";
}

// Four cases. NoRoomForACopy installs NoRoom so free space reads as zero. The other three make the
// file or the injector refuse what a new file would need.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackInPlace,
    ::testing::Values(
        Fallback{"HardLink",
                 [](const std::string& p, faults::Injector&) {
                     // A second name for the same inode.
                     ASSERT_EQ(link(p.c_str(), (fs::path(p).parent_path() / "other name.wav").c_str()), 0);
                 },
                 "it has other hard links"},
        Fallback{"OwnerNotKept",
                 [](const std::string& p, faults::Injector& in) {
                     // Gives the file another owner and group, then fails the first fchown the run
                     // makes, so a new file could not take them over. The chown itself must
                     // succeed, so the test needs the privilege to do it.
                     ASSERT_EQ(chown(p.c_str(), 4321, 4321), 0);
                     in.failNth(Call::Fchown, 1, Fault::Eio);
                 },
                 "its owner or group cannot be kept"},
        Fallback{"AttributeNotKept",
                 [](const std::string& p, faults::Injector& in) {
                     // On a file system without user attributes the case cannot be built, so it is
                     // skipped. Otherwise the first setxattr the run makes is failed, so the
                     // attribute cannot be copied onto a new file.
                     if (setxattr(p.c_str(), "user.origin", "tape", 4, 0) != 0)
                         GTEST_SKIP() << "no user attributes here";
                     in.failNth(Call::SetXattr, 1, Fault::Eio);
                 },
                 "its extended attributes cannot be kept"},
        Fallback{"NoRoomForACopy",
                 [](const std::string&, faults::Injector&) { plenart::Sys().fstatvfs = &NoRoom; },
                 "too little free space for a copy"}),
    [](const auto& p) { return std::string(p.param.name); });

// Owner, group, mode, a user attribute and an ACL entry are set before a replace. A new inode must
// then carry each of them unchanged, with no notice.
TEST(Replace, KeepsOwnerModeAclAndAttributes) {
    const auto song = reliability::MakeSong();
    const Bytes clean = CleanResult(song.bytes, Command::Normalize);
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    ASSERT_EQ(chown(path.c_str(), 4321, 5432), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    if (setxattr(path.c_str(), "user.origin", "tape 7", 6, 0) != 0) GTEST_SKIP() << "no user attributes here";
    // The path is quoted for the shell, since the commands below run through system and popen.
    const std::string q = "'" + path + "'";
    ASSERT_EQ(std::system(("setfacl -m u:6543:rw " + q).c_str()), 0) << "setfacl (Debian acl) is needed";
    // -c drops getfacl's comment header and -n prints numeric ids, so the text can be compared
    // before and after. For getfattr, -d dumps values and -m - takes every name, and tail drops
    // the "# file:" line.
    const std::string acl = Output("getfacl -cn " + q + " 2>/dev/null");
    const std::string attrs = Output("getfattr -d -m - " + q + " 2>/dev/null | tail -n +2");
    ASSERT_NE(acl.find("user:6543:rw-"), std::string::npos) << acl;
    const ino_t inode = Inode(path);
    Recorder r;
    ASSERT_EQ(Process(path, Command::Normalize, r).kind, Kind::Done);
    EXPECT_TRUE(r.notices.empty());
    EXPECT_NE(Inode(path), inode);
    EXPECT_EQ(fixture::ReadFile(path), clean);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 5432u);
    // setfacl recomputes the mask as the union of the group class: group r-- plus user:6543 rw-
    // gives rw-. The mask then shows as the group bits, so 0640 reads back as 0660.
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "the ACL's mask shows as the group bits";
    EXPECT_EQ(Output("getfacl -cn " + q + " 2>/dev/null"), acl);
    EXPECT_EQ(Output("getfattr -d -m - " + q + " 2>/dev/null | tail -n +2"), attrs);
}

// Processing through a relative symbolic link must leave the link itself untouched with the same
// target text. The file it points to must end up holding the result.
TEST(Replace, ASymbolicLinkStaysALinkToTheResult) {
    const auto song = reliability::MakeSong();
    const Bytes clean = CleanResult(song.bytes, Command::Compress);
    fixture::TempDir dir;
    fs::create_directory(dir / "real");
    const std::string target = (dir / "real" / "song.wav").string();
    fixture::WriteFile(target, song.bytes);
    fs::create_symlink("real/song.wav", dir / "link.wav");
    Recorder r;
    ASSERT_EQ(Process((dir / "link.wav").string(), Command::Compress, r).kind, Kind::Done);
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(fs::read_symlink(dir / "link.wav"), "real/song.wav");
    EXPECT_EQ(fixture::ReadFile(target), clean);
    // The real folder must hold only the target afterwards, with no temporary left beside it.
    EXPECT_EQ(Listing(dir / "real"), std::set<std::string>{"song.wav"});
}

// A change another program makes to the file while a run is under way, named for the test's name.
struct Meddling {
    const char* name;
    std::function<void(const std::string& path)> change;
};
void PrintTo(const Meddling& c, std::ostream* os) { *os << c.name; }

class ChangedMeanwhile : public ::testing::TestWithParam<Meddling> {};

// The change is run from a hook at the run's first fchmod. The run must then fail with the exact
// row, keep the other program's version and remove its own temporary.
TEST_P(ChangedMeanwhile, IsLeftAsTheOtherProgramLeftItAndReported) {
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    faults::Injector injector;
    Bytes changed;
    // The mode is set on the finished temporary, just before the check.
    injector.beforeNth(Call::Fchmod, 1, [&] {
        GetParam().change(path);
        // The snapshot is taken inside the hook right after the change, so it is exactly what the
        // other program left.
        changed = fixture::ReadFile(path);
    });
    Recorder r;
    auto o = Process(path, Command::Normalize, r);
    EXPECT_EQ(o.kind, Kind::Failed);
    EXPECT_EQ(plenart::English(o.row), "Error: song.wav was changed by another program during the run; it is left as it was");
    // An empty snapshot would mean the hook never ran.
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(fixture::ReadFile(path), changed);
    // Temporaries carry ".plenart-" in their names, as the Leftovers table shows, so none may
    // remain.
    for (const std::string& n : Listing(dir.path())) EXPECT_EQ(n.find(".plenart-"), std::string::npos) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedMeanwhile,
    ::testing::Values(Meddling{"Appended",
                               [](const std::string& p) {
                                   // Three bytes appended, so the size changes.
                                   fixture::WriteFile(p, fixture::ReadFile(p) + Bytes{1, 2, 3});
                               }},
                      Meddling{"SavedByRename",
                               [](const std::string& p) {
                                   // A different WAV is written under another name and moved over
                                   // the path, so the path now names a new inode.
                                   const std::string other = p + ".new";
                                   fixture::WriteFile(other, fixture::Wav({1, 2, 3}));
                                   ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
                               }},
                      // Size and modification time put back: only the change time tells.
                      Meddling{"EditedKeepingSizeAndTime",
                               [](const std::string& p) {
                                   struct stat st {};
                                   ASSERT_EQ(stat(p.c_str(), &st), 0);
                                   const int fd = open(p.c_str(), O_WRONLY);
                                   // Four bytes are overwritten at offset 60 inside the file, so
                                   // its size stays the same. Access and modification times are
                                   // then set back to the values taken before the write.
                                   ASSERT_EQ(pwrite(fd, "edit", 4, 60), 4);
                                   close(fd);
                                   const timespec times[2] = {st.st_atim, st.st_mtim};
                                   ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                               }},
                      Meddling{"BecameASymbolicLink",
                               [](const std::string& p) {
                                   // A copy with the same bytes is put in another folder, and a
                                   // link to it is moved over the path in one rename. Only the
                                   // kind of file changes, not its content.
                                   const fs::path elsewhere = fs::path(p).parent_path() / "elsewhere";
                                   fs::create_directory(elsewhere);
                                   fs::copy_file(p, elsewhere / "copy.wav");
                                   fs::create_symlink(elsewhere / "copy.wav", p + ".link");
                                   ASSERT_EQ(rename((p + ".link").c_str(), p.c_str()), 0);
                               }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Stop, AbandonsTheFileAndLeavesTheOriginal) {
    // A longer song, so a run makes enough progress reports for a stop after 1 or after 30 to land
    // mid-run.
    const auto song = reliability::MakeSong(40 * 8198);
    for (Command c : {Command::Normalize, Command::Compress}) {
        for (int after : {1, 30}) {
            SCOPED_TRACE(std::string(Name(c)) + " after " + std::to_string(after));
            fixture::TempDir dir;
            const std::string path = (dir / "song.wav").string();
            fixture::WriteFile(path, song.bytes);
            Recorder r;
            r.stopAfter = after;
            auto o = Process(path, c, r);
            // A stop must give Interrupted, a row of "Interrupted" and a not-ok outcome. The
            // original must be intact and no temporary left.
            EXPECT_EQ(o.kind, Kind::Interrupted);
            EXPECT_EQ(plenart::English(o.row), "Interrupted");
            EXPECT_FALSE(o.ok());
            EXPECT_EQ(fixture::ReadFile(path), song.bytes);
            EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"song.wav"});
        }
    }
}

// In place a stop would leave the file half rewritten: the rewrite goes on.
TEST(Stop, ARewriteInPlaceIsFinished) {
    // The same long song. Here a second hard link makes the run rewrite in place, as the HardLink
    // fallback shows.
    const auto song = reliability::MakeSong(40 * 8198);
    std::string row;
    const Bytes clean = CleanResult(song.bytes, Command::Compress, &row);
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    ASSERT_EQ(link(path.c_str(), (dir / "second.wav").c_str()), 0);
    Recorder r;
    // A stop is asked for after 30 reports. The row and bytes must still match the finished
    // reference.
    r.stopAfter = 30;
    auto o = Process(path, Command::Compress, r);
    EXPECT_EQ(plenart::English(o.row), row);
    EXPECT_EQ(fixture::ReadFile(path), clean);
}

// Only a temporary of ours that no live run holds is removed: marked as
// ours, or of the original's length and header; never another owner's file
// nor a file of ours that merely bears such a name.
TEST(Leftovers, OnlyOursThatNoRunHoldsAreRemoved) {
    // Lookalike temporaries are laid beside the song, one run is made, and the folder must then
    // hold exactly the song plus the entries marked to stay.
    const auto song = reliability::MakeSong();
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    Bytes header = song.bytes;
    header.resize(song.bytes.size());
    // A copy of the song of the same length that keeps its first 16 bytes and has every later byte
    // zeroed.
    std::fill(header.begin() + 16, header.end(), 0);
    const char* mark = "plenart 1234 abcdef";
    struct Lookalike {
        const char* name;
        Bytes bytes;
        bool marked;
        uid_t owner;  // 0: ours
        bool removed;
    };
    // Kept: the locked HELD00, another user's files, a name for another song, and "toolong", the
    // only seven-character suffix. Also kept are "draft1", unmarked with other bytes, and
    // "cutoff", one byte shorter than the song.
    const std::vector<Lookalike> table = {
        {".song.wav.plenart-marked", Bytes(10, 1), true, 0, true},
        {".song.wav.plenart-header", header, false, 0, true},
        {".song.wav.plenart-zeroes", Bytes(song.bytes.size(), 0), false, 0, true},
        {".song.wav.plenart-empty0", Bytes{}, false, 0, true},
        {".song.wav.plenart-empty1", Bytes{}, false, 4321, false},
        {".song.wav.plenart-HELD00", Bytes(10, 1), true, 0, false},
        {".song.wav.plenart-draft1", Bytes(10, 1), false, 0, false},
        {".song.wav.plenart-cutoff", Bytes(header.begin(), header.end() - 1), false, 0, false},
        {".song.wav.plenart-theirs", Bytes(10, 1), true, 4321, false},
        {".other.wav.plenart-abc123", Bytes(10, 1), true, 0, false},
        {".song.wav.plenart-toolong", Bytes(10, 1), true, 0, false},
    };
    std::set<std::string> expected{"song.wav"};
    for (const Lookalike& l : table) {
        const std::string p = (dir / l.name).string();
        fixture::WriteFile(p, l.bytes);
        // Marked entries get the attribute, and without user attributes the table cannot be built,
        // so the test skips.
        if (l.marked && setxattr(p.c_str(), plenart::kTempMarkAttribute, mark, strlen(mark), 0) != 0)
            GTEST_SKIP() << "no user attributes here";
        // Giving a file to another user needs root, so the test skips for anyone else.
        if (l.owner != 0 && (geteuid() != 0 || chown(p.c_str(), l.owner, l.owner) != 0))
            GTEST_SKIP() << "needs root to give a file to another user";
        if (!l.removed) expected.insert(l.name);
    }
    // An exclusive flock is held on HELD00 for the whole run and released only after it, so that
    // entry stands for a temporary a live run still holds.
    int held = open((dir / ".song.wav.plenart-HELD00").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Recorder r;
    ASSERT_EQ(Process(path, Command::Compress, r).kind, Kind::Done);
    close(held);
    EXPECT_EQ(Listing(dir.path()), expected);
}

// The calls of the replace's folder walk and of the Trash that only a lone
// fault or another user reaches: each case arms them and checks the row,
// the file, the folder and the Trash.
TEST(SeamReach, TheFolderWalkAndTheTrashFailSafely) {
    // One case: arm sets the faults, and the injector's count for reached must be above zero,
    // proving the armed path ran. If row is empty, the clean run's row is expected instead.
    struct SeamCase {
        const char* name;
        std::function<void(faults::Injector&)> arm;
        Call reached;
        Kind kind;
        std::string row;       // empty: the clean run's row
        bool lookalikeStays;   // the empty leftover of ours is not removed
        bool keptInTrash;
    };
    // A failed listing keeps the leftover but still finishes and keeps the original. A failed
    // close still removes it. An unknown folder path and a lost euid both end as NotKept with the
    // file untouched.
    const std::vector<SeamCase> table = {
        {"ListingFails", [](faults::Injector& in) { in.failNth(Call::Readdir, 1, Fault::Eio); }, Call::Readdir,
         Kind::Done, "", true, true},
        {"ClosingTheListingFails", [](faults::Injector& in) { in.failNth(Call::Closedir, 1, Fault::Eio); },
         Call::Closedir, Kind::Done, "", false, true},
        // Where the system cannot say where the folder held is now, its
        // path is asked for by name, and that may fail too: for the link
        // and again for the copy.
        {"FolderPathUnknown",
         [](faults::Injector& in) {
             for (int n : {1, 2}) {
                 in.failNth(Call::Readlinkat, n, Fault::Eio);
                 in.failNth(Call::Realpath, n, Fault::Eio);
             }
         },
         Call::Realpath, Kind::NotKept, "Original cannot be kept: its folder cannot be found", false, false},
        // Then neither the Trash nor the empty leftover is ours.
        {"AsAnotherUser",
         [](faults::Injector& in) {
             // The first 100 geteuid calls are failed, so every query in one run, up to that
             // count, fails.
             for (int n = 1; n <= 100; ++n) in.failNth(Call::Geteuid, n, Fault::Eio);
         },
         Call::Geteuid, Kind::NotKept, "Original cannot be kept: there is no Trash in the home folder", true, false},
    };
    const auto song = reliability::MakeSong();
    std::string cleanRow;
    const Bytes clean = CleanResult(song.bytes, Command::Compress, &cleanRow);
    for (const SeamCase& c : table) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir, data;
        reliability::DataHome home(data.path().string());
        const std::string path = (dir / "song.wav").string();
        // An empty leftover under the same name as the "empty0" entry that Leftovers expects to be
        // removed. Whether it stays shows if the folder walk ran and judged it as ours.
        const std::string lookalike = ".song.wav.plenart-empty0";
        fixture::WriteFile(path, song.bytes);
        fixture::WriteFile(dir / lookalike, Bytes{});
        faults::Injector injector;
        c.arm(injector);
        plenart::ProcessOptions options;
        options.trashOriginals = true;
        const int descriptors = faults::OpenDescriptors();
        Recorder r;
        const auto o = Process(path, Command::Compress, r, options);
        EXPECT_EQ(faults::OpenDescriptors(), descriptors) << "a descriptor leaked";
        // Without this, a case could pass only because its armed call was never made.
        EXPECT_GT(injector.calls(c.reached), 0) << "never reached " << faults::CallName(c.reached);
        EXPECT_EQ(o.kind, c.kind) << plenart::English(o.row);
        EXPECT_EQ(plenart::English(o.row), c.row.empty() ? cleanRow : c.row);
        // Only a finished run may change the file. Every other outcome must leave the original
        // bytes.
        EXPECT_EQ(fixture::ReadFile(path), c.kind == Kind::Done ? clean : song.bytes);
        std::set<std::string> expected{"song.wav"};
        if (c.lookalikeStays) expected.insert(lookalike);
        EXPECT_EQ(Listing(dir.path()), expected);
        EXPECT_EQ(o.originalInTrash, c.keptInTrash);
        std::error_code ec;
        // With the error_code overload, a Trash that was never made reads as false instead of
        // throwing.
        EXPECT_EQ(fs::exists(data / "Trash/files/song.wav", ec), c.keptInTrash);
        if (c.keptInTrash) {
            EXPECT_EQ(fixture::ReadFile(data / "Trash/files/song.wav"), song.bytes);
        }
    }
}

TEST(Replace, ASparseFileStaysSparseReplacedOrInPlace) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "replaced");
        fixture::TempDir dir;
        const std::string path = (dir / "sparse.wav").string();
        // 8u << 20 is 8 MiB, the data size the chunk header declares and the length the file is
        // extended to.
        constexpr size_t kData = 8u << 20;
        Bytes head = fixture::Riff({fixture::FmtChunk({}), fixture::Chunk("data", {}, kData)});
        // Only the first 44 bytes of the built header are kept, so the samples follow at offset
        // 44.
        head.resize(44);
        Bytes loud = fixture::SampleBytes(std::vector<int16_t>(4096, 1000));
        fixture::WriteFile(path, head + loud);
        // The file is 44 + 8192 bytes of written data. truncate extends it to 44 + 8 MiB, and the
        // rest is a hole.
        ASSERT_EQ(truncate(path.c_str(), 44 + kData), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        // st_blocks counts 512-byte units. More than 4 MiB allocated means this file system filled
        // the hole, so sparseness cannot be tested.
        if (before.st_blocks * 512 > static_cast<blkcnt_t>(kData / 2)) GTEST_SKIP() << "no sparse files here";
        Recorder r;
        plenart::ProcessOptions options;
        options.inPlace = inPlace;
        ASSERT_EQ(Process(path, Command::Normalize, r, options).kind, Kind::Done);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        // Up to 64 more 512-byte blocks, 32 KiB, are allowed. More would mean the holes were
        // written out.
        EXPECT_LE(after.st_blocks, before.st_blocks + 64) << "the holes were filled";
        const Bytes result = fixture::ReadFile(path);
        EXPECT_NE(fixture::Samples(result, 44, 1)[0], 1000) << "the samples were scaled";
        // The 8192 bytes just past the loud samples lie in the hole and must still read as zero.
        EXPECT_EQ(Bytes(result.begin() + 44 + 8192, result.begin() + 44 + 16384), Bytes(8192, 0));
    }
}

// In place, a file cut short under the rewrite is never grown back, and a
// write that falls short is carried on until the real cause shows.
TEST(InPlace, AFileCutShortDuringTheRewriteFailsAndKeepsItsNewLength) {
    // Long enough for the rewrite to write more than once.
    const auto song = reliability::MakeSong(300 * 8198);
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    plenart::ProcessOptions inPlace;
    inPlace.inPlace = true;
    faults::Injector injector;
    {
        plenart::Listener quiet;
        // A fault-free run in place fills the trace used to pick the moment for the cut.
        ASSERT_EQ(Process(path, Command::Normalize, quiet, inPlace).kind, Kind::Done);
    }
    // Cut where the second write would start, just before the check that
    // precedes it: after its samples were read, before they go back.
    const auto& trace = injector.trace();
    off_t cut = 0;
    int check = 0;
    // check keeps the ordinal of the latest fstat seen. The loop ends as soon as the second pwrite
    // is found, so check is the fstat just before it and cut is that write's offset.
    for (size_t i = 0; i < trace.size() && cut == 0; ++i) {
        if (trace[i].call == Call::Fstat) check = trace[i].ordinal;
        if (trace[i].call == Call::Pwrite && trace[i].ordinal == 2) cut = static_cast<off_t>(trace[i].offset);
    }
    // If the trace has no second pwrite, cut stays 0 and the test stops here.
    ASSERT_GT(cut, static_cast<off_t>(song.begin)) << "a single write";
    ASSERT_GT(check, 0);
    fixture::WriteFile(path, song.bytes);
    injector.reset();
    // The file is shortened to cut from outside the run, just before that fstat.
    injector.beforeNth(Call::Fstat, check, [&] { ASSERT_EQ(truncate(path.c_str(), cut), 0); });
    Recorder r;
    auto o = Process(path, Command::Normalize, r, inPlace);
    EXPECT_EQ(o.kind, Kind::Failed);
    EXPECT_EQ(plenart::English(o.row), "Error: Cannot write song.wav: the file was shortened by another program");
    // The file must keep the shortened length and not be extended back by the rewrite.
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(cut));
}

// Both in place and replaced, a write that falls short and is then followed by ENOSPC must report
// the full disk, not the short write.
TEST(InPlace, AShortWriteThenAFullDiskNamesTheFullDisk) {
    const auto song = reliability::MakeSong(300 * 8198);
    fixture::TempDir dir;
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    for (bool inPlace : {true, false}) {
        plenart::ProcessOptions options;
        options.inPlace = inPlace;
        faults::Injector injector;
        // The second pwrite writes only part of its bytes. The third pwrite, which carries on,
        // then fails with ENOSPC, and its system error text must appear in the row.
        injector.failNth(Call::Pwrite, 2, Fault::ShortWrite);
        injector.failNth(Call::Pwrite, 3, Fault::Enospc);
        Recorder r;
        auto o = Process(path, Command::Compress, r, options);
        EXPECT_EQ(plenart::English(o.row), "Error: Cannot write song.wav: No space left on device");
    }
}

}  // namespace
