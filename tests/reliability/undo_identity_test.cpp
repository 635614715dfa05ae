// What undo takes for a run's result, and what it keeps of a file: an edit
// that kept the size and the modification time, runs built on each other
// undone in either order by link and by copy on tmpfs and ext4, the owner,
// ACL and attributes of a file put back by copy, and a run whose record
// cannot be written, which replaces nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "commands/run_record.h"
#include "commands/undo.h"
#include "data_home.h"
#include "fault_injection.h"
#include "in_child.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;
using reliability::Report;

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    return pclose(p) == 0 ? out : "failed: " + out;
}

// A file system of its own at folder, for the child's lifetime: tmpfs, or
// ext4 in a file on a loop device. Empty, or why not.
std::string MountAt(const fs::path& folder, const std::string& kind) {
    fs::create_directories(folder);
    if (kind == "tmpfs") return reliability::MountSmall(folder.string(), "size=64m") ? "" : "no tmpfs";
    const std::string image = folder.string() + ".img";
    const std::string made = Shell("mkfs.ext4 -q -F " + image + " 32M");
    if (made.rfind("failed", 0) == 0) return "no mkfs.ext4: " + made;
    const std::string mounted = Shell("mount -o loop " + image + " " + folder.string());
    if (mounted.rfind("failed", 0) == 0) return "no loop mount: " + mounted;
    return {};
}

constexpr uid_t kOtherUser = 4321;

// Keeps the Trash at the top of the file system under folder from us, so
// that a keep must copy into the home Trash.
void DenyTopTrash(const fs::path& top) {
    const fs::path trash = top / (".Trash-" + std::to_string(geteuid()));
    fs::create_directory(trash);
    if (chown(trash.c_str(), kOtherUser, kOtherUser) != 0) throw std::runtime_error("chown");
}

class UndoIdentity : public ::testing::Test {
public:
    fs::path trashFiles() const { return home_ / "data" / "Trash" / "files"; }

    fixture::TempDir home_, dir_;

private:
    reliability::OwnHome own_{home_.path().string()};
};

// A tag editor that keeps the modification time: same size, same time, other
// bytes. Only the change time tells, and undo leaves the edit.
TEST_F(UndoIdentity, AnEditThatKeptSizeAndModificationTimeIsLeftAsItIs) {
    const auto song = reliability::MakeSong();
    for (const char* how : {"replaced", "rewritten in place"}) {
        SCOPED_TRACE(how);
        const std::string path = (dir_ / "song.wav").string();
        fixture::WriteFile(path, song.bytes);
        if (std::string(how) != "replaced") fs::create_hard_link(path, dir_ / "second name.wav");
        ASSERT_EQ(cli::Run({"compress", "--trash-originals", path}).exitCode, 0);
        struct stat result {};
        ASSERT_EQ(stat(path.c_str(), &result), 0);
        Bytes edited = fixture::ReadFile(path);
        edited[edited.size() - 1] ^= 1;
        fixture::WriteFile(path, edited);
        const timespec times[2] = {result.st_atim, result.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

        const cli::Result undo = cli::Run({"undo"});
        EXPECT_EQ(undo.out, path + "\tChanged since the run; left as it is\n");
        EXPECT_EQ(fixture::ReadFile(path), edited);
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{"song.wav"});
        fs::remove_all(home_ / "data");
        fs::remove_all(home_ / "state");
        fs::remove(dir_ / "second name.wav");
    }
}

struct Chain {
    const char* name;
    const char* fileSystem;  // "tmpfs" or "ext4"
    bool byCopy;
};
void PrintTo(const Chain& c, std::ostream* os) { *os << c.name; }

class ChainOfRuns : public ::testing::TestWithParam<Chain> {};

// Two runs on one file, then their undos: latest first, or the earlier one
// first, which must wait for the later. Whether the file system hands out a
// freed inode number again must not matter.
TEST_P(ChainOfRuns, UndoneInEitherOrderGiveBackEachRunsOriginal) {
    const Chain& c = GetParam();
    const auto song = reliability::MakeSong();
    fixture::TempDir base;
    const Report r = reliability::InChild([&]() -> Report {
        const fs::path music = base / "music";
        if (std::string why = MountAt(music, c.fileSystem); !why.empty()) return {{"skip", why}};
        // The home beside the files for a link, on another file system for a copy.
        const fs::path home = c.byCopy ? base / "home" : music / "home";
        if (c.byCopy) DenyTopTrash(music);
        fs::create_directories(home);
        reliability::OwnHome own(home.string());
        const std::string path = (music / "song.wav").string();
        Report out;
        for (const char* order : {"latest first", "earliest first"}) {
            fixture::WriteFile(path, song.bytes);
            cli::Run({"normalize", "--trash-originals", "--level", "-20", path});
            const Bytes first = fixture::ReadFile(path);
            cli::Run({"normalize", "--trash-originals", "--level", "-10", path});
            const Bytes second = fixture::ReadFile(path);
            const std::vector<std::string> runs = plenart::ListRuns();
            if (runs.size() < 2 || first == song.bytes || second == first) return {{"error", "the runs changed nothing"}};
            std::string rows;
            if (std::string(order) == "latest first") {
                rows += cli::Run({"undo"}).out;
                out[std::string(order) + ": after one"] = fixture::ReadFile(path) == first ? "first" : "other";
                rows += cli::Run({"undo"}).out;
            } else {
                rows += cli::Run({"undo", runs[1]}).out;
                out[std::string(order) + ": after one"] = fixture::ReadFile(path) == second ? "second" : "other";
                rows += cli::Run({"undo", runs[0]}).out;
                rows += cli::Run({"undo", runs[1]}).out;
            }
            out[std::string(order) + ": rows"] = rows;
            out[std::string(order) + ": file"] = fixture::ReadFile(path) == song.bytes ? "original" : "other";
            std::string trash;
            for (const auto& n : Listing(home / "data" / "Trash" / "files")) trash += n + " ";
            out[std::string(order) + ": trash"] = trash;
            fs::remove_all(home / "data");
            fs::remove_all(home / "state");
        }
        return out;
    });
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    const std::string path = (base / "music" / "song.wav").string();
    EXPECT_EQ(r.at("latest first: after one"), "first");
    EXPECT_EQ(r.at("latest first: rows"), path + "\tRestored\n" + path + "\tRestored\n");
    EXPECT_EQ(r.at("latest first: file"), "original");
    EXPECT_EQ(r.at("latest first: trash"), "");
    EXPECT_EQ(r.at("earliest first: after one"), "second");
    EXPECT_EQ(r.at("earliest first: rows"),
              path + "\tChanged since the run; left as it is\n" + path + "\tRestored\n" + path + "\tRestored\n");
    EXPECT_EQ(r.at("earliest first: file"), "original");
    EXPECT_EQ(r.at("earliest first: trash"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainOfRuns,
                         ::testing::Values(Chain{"TmpfsByLink", "tmpfs", false}, Chain{"TmpfsByCopy", "tmpfs", true},
                                           Chain{"Ext4ByLink", "ext4", false}, Chain{"Ext4ByCopy", "ext4", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Root processes another user's file with an ACL and an attribute; its
// original is kept by a copy in root's own Trash. Undo gives it back as it was.
TEST(UndoByCopy, GivesBackTheOwnerGroupModeAclAndAttributes) {
    const auto song = reliability::MakeSong();
    fixture::TempDir base;
    const Report r = reliability::InChild([&]() -> Report {
        const fs::path music = base / "music";
        if (std::string why = MountAt(music, "ext4"); !why.empty()) return {{"skip", why}};
        DenyTopTrash(music);
        reliability::OwnHome own((base / "home").string());
        const std::string path = (music / "song.wav").string();
        fixture::WriteFile(path, song.bytes);
        if (chown(path.c_str(), kOtherUser, kOtherUser) != 0 || chmod(path.c_str(), 0664) != 0)
            return {{"error", "chown"}};
        if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) return {{"skip", "no user attributes here"}};
        if (std::string set = Shell("setfacl -m u:4322:rw " + path); set.rfind("failed", 0) == 0)
            return {{"skip", "no setfacl or no ACLs: " + set}};
        const auto look = [&] {
            struct stat st {};
            stat(path.c_str(), &st);
            char note[16] = {};
            getxattr(path.c_str(), "user.note", note, sizeof note - 1);
            return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                   std::to_string(st.st_mode & 07777) + " " + note + " " + Shell("getfacl -cp " + path);
        };
        const std::string before = look();
        Report out;
        out["run"] = cli::Run({"compress", "--trash-originals", path}).out;
        out["kept"] = fs::exists(base / "home" / "data" / "Trash" / "files" / "song.wav") ? "by copy" : "no copy";
        out["undo"] = cli::Run({"undo"}).out;
        out["file"] = fixture::ReadFile(path) == song.bytes ? "original" : "other";
        out["same"] = look() == before ? "yes" : "before " + before + " after " + look();
        return out;
    });
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    EXPECT_EQ(r.at("kept"), "by copy") << r.at("run");
    EXPECT_EQ(r.at("undo"), (base / "music" / "song.wav").string() + "\tRestored\n");
    EXPECT_EQ(r.at("file"), "original");
    EXPECT_EQ(r.at("same"), "yes");
}

// Where an attribute cannot be given to the copy put back, the user still
// gets the file, the row says what is missing, and the Trash keeps the
// original.
TEST_F(UndoIdentity, AnAttributeThatCannotBeKeptIsSaidAndTheOriginalStaysInTheTrash) {
    const auto song = reliability::MakeSong();
    fixture::TempDir other;
    const std::string path = (dir_ / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    // Rewritten by another program with its attributes: the original goes
    // into a Trash as a copy, the result into its place.
    plenart::RunRecord record("Compress", "");
    struct stat original {};
    ASSERT_EQ(stat(path.c_str(), &original), 0);
    fs::create_directories(trashFiles());
    fs::create_directories(home_ / "data" / "Trash" / "info");
    fs::copy_file(path, trashFiles() / "song.wav");
    fixture::WriteFile(home_ / "data" / "Trash" / "info" / "song.wav.trashinfo", Bytes(10, 'i'));
    fixture::WriteFile(dir_ / "result.tmp", Bytes(500, 'r'));
    ASSERT_EQ(setxattr((dir_ / "result.tmp").c_str(), "user.note", "kept", 4, 0), 0);
    fs::rename(dir_ / "result.tmp", path);
    plenart::RunEntry e = plenart::EntryFor(path, original);
    struct stat st {};
    e.kept = plenart::KeptBy::Copy;
    e.keptPath = (trashFiles() / "song.wav").string();
    e.infoPath = (home_ / "data" / "Trash" / "info" / "song.wav.trashinfo").string();
    ASSERT_EQ(stat(trashFiles().c_str(), &st), 0);
    e.keptFolder = {st.st_dev, st.st_ino};
    ASSERT_EQ(stat((home_ / "data" / "Trash" / "info").c_str(), &st), 0);
    e.infoFolder = {st.st_dev, st.st_ino};
    ASSERT_EQ(stat(e.keptPath.c_str(), &st), 0);
    e.keptCopy = plenart::FileIdentity::Of(st);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    e.result = plenart::FileIdentity::Of(st);
    ASSERT_EQ(plenart::English(record.append(e)), "");
    std::vector<std::string> rows;
    {
        faults::Injector in;
        // The first marks undo's temporary as ours; the second copies the attribute.
        in.failNth(faults::Call::SetXattr, 2, faults::Fault::Eio);
        const plenart::UndoSummary s =
            plenart::UndoRun(record.id(), {}, [&](const plenart::UndoOutcome& o) { rows.push_back(plenart::English(o.row)); });
        EXPECT_EQ(s.restored, 1u);
    }
    EXPECT_EQ(rows, std::vector<std::string>{
                        "Restored, but not its owner, group or attributes; the original stays in the Trash"});
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
    EXPECT_EQ(fixture::ReadFile(trashFiles() / "song.wav"), song.bytes);
}

// The record's folder refuses the entry: full, or immutable. Not one file is
// replaced, every row says why, and the Trash holds nothing of the run.
TEST(RecordUnwritable, NoFileIsReplacedAndTheTrashKeepsNothing) {
    const auto song = reliability::MakeSong();
    for (const char* cause : {"full", "immutable"}) {
        SCOPED_TRACE(cause);
        fixture::TempDir base;
        const Report r = reliability::InChild([&]() -> Report {
            const fs::path state = base / "home" / "state";
            fs::create_directories(state / "plenart");
            if (std::string(cause) == "full") {
                if (!reliability::MountSmall(state.string(), "size=64k")) return {{"skip", "no tmpfs"}};
                fixture::WriteFile(state / "filler", Bytes(64 * 1024, 'f'));
            } else if (std::string set = Shell("chattr +i " + (state / "plenart").string());
                       set.rfind("failed", 0) == 0) {
                return {{"skip", "chattr: " + set}};
            }
            reliability::OwnHome own((base / "home").string());
            std::vector<std::string> args = {"compress", "--trash-originals"};
            for (const char* n : {"a.wav", "b.wav"}) {
                fixture::WriteFile(base / n, song.bytes);
                args.push_back((base / n).string());
            }
            const cli::Result run = cli::Run(args);
            Shell("chattr -i " + (state / "plenart").string());
            Report out;
            out["exit"] = std::to_string(run.exitCode);
            out["rows"] = run.out;
            out["err"] = run.err;
            out["files"] = fixture::ReadFile(base / "a.wav") == song.bytes && fixture::ReadFile(base / "b.wav") == song.bytes
                               ? "originals"
                               : "changed";
            std::string trash;
            for (const char* sub : {"files", "info"})
                for (const auto& n : Listing(base / "home" / "data" / "Trash" / sub)) trash += n + " ";
            out["trash"] = trash;
            return out;
        });
        if (r.count("skip")) {
            std::cout << "skipped " << cause << ": " << r.at("skip") << "\n";
            continue;
        }
        ASSERT_EQ(r.count("error"), 0u) << r.at("error");
        const std::string row = "\tOriginal cannot be kept: the run's record cannot be written\n";
        EXPECT_EQ(r.at("rows"), (base / "a.wav").string() + row + (base / "b.wav").string() + row);
        EXPECT_EQ(r.at("exit"), "1");
        EXPECT_NE(r.at("err").find("a.wav: the run's record cannot be written: "), std::string::npos) << r.at("err");
        EXPECT_EQ(r.at("files"), "originals");
        EXPECT_EQ(r.at("trash"), "");
    }
}

// The record's file system fills up in the middle of a run: the files whose
// entries were written are replaced and undone, the others are left as they
// were, and no entry is spoilt by a line written in part.
TEST(RecordUnwritable, FillingUpMidRunReplacesOnlyFilesUndoKnowsOf) {
    const auto song = reliability::MakeSong();
    fixture::TempDir base;
    constexpr int kFiles = 40;
    const Report r = reliability::InChild([&]() -> Report {
        const fs::path state = base / "home" / "state";
        fs::create_directories(state);
        if (!reliability::MountSmall(state.string(), "size=8k")) return {{"skip", "no tmpfs"}};
        fixture::WriteFile(state / "filler", Bytes(4096, 'f'));
        reliability::OwnHome own((base / "home").string());
        std::vector<std::string> args = {"compress", "--trash-originals", "--jobs", "1"};
        for (int i = 0; i < kFiles; ++i) {
            const fs::path p = base / ("song" + std::to_string(100 + i) + ".wav");
            fixture::WriteFile(p, song.bytes);
            args.push_back(p.string());
        }
        const cli::Result run = cli::Run(args);
        Report out;
        out["exit"] = std::to_string(run.exitCode);
        int done = 0, refused = 0, other = 0, changed = 0;
        size_t at = 0;
        for (size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string row = run.out.substr(run.out.find('\t', at) + 1, end - run.out.find('\t', at) - 1);
            if (row == "Original cannot be kept: the run's record cannot be written")
                ++refused;
            else if (row.size() > 3 && row.compare(row.size() - 3, 3, " dB") == 0)
                ++done;
            else
                ++other;
        }
        for (int i = 0; i < kFiles; ++i)
            if (fixture::ReadFile(base / ("song" + std::to_string(100 + i) + ".wav")) != song.bytes) ++changed;
        out["done"] = std::to_string(done);
        out["refused"] = std::to_string(refused);
        out["other"] = std::to_string(other);
        out["changed"] = std::to_string(changed);
        fs::remove(state / "filler");
        const cli::Result undo = cli::Run({"undo"});
        out["undo exit"] = std::to_string(undo.exitCode);
        int back = 0;
        for (int i = 0; i < kFiles; ++i)
            if (fixture::ReadFile(base / ("song" + std::to_string(100 + i) + ".wav")) == song.bytes) ++back;
        out["back"] = std::to_string(back);
        out["trash"] = std::to_string(Listing(base / "home" / "data" / "Trash" / "files").size());
        return out;
    });
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    EXPECT_EQ(r.at("exit"), "1");
    EXPECT_GT(std::stoi(r.at("done")), 0);
    EXPECT_GT(std::stoi(r.at("refused")), 0);
    EXPECT_EQ(r.at("other"), "0");
    EXPECT_EQ(r.at("changed"), r.at("done"));
    EXPECT_EQ(r.at("undo exit"), "0");
    EXPECT_EQ(r.at("back"), std::to_string(kFiles));
    EXPECT_EQ(r.at("trash"), "0");
}

// Killed while it writes originals back into files rewritten in place: every
// name of each file holds the original, the result, or a mix that the next
// undo finishes.
TEST_F(UndoIdentity, AKillWhileWritingBackIsFinishedByTheNextUndo) {
    const auto song = reliability::MakeSong(200 * 8198 + 1);
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        const std::string path = (dir_ / ("s" + std::to_string(i) + ".wav")).string();
        fixture::WriteFile(path, song.bytes);
        fs::create_hard_link(path, home_ / ("second name " + std::to_string(i) + ".wav"));
        paths.push_back(path);
    }
    std::vector<std::string> args = {"compress", "--trash-originals", "--jobs", "1"};
    args.insert(args.end(), paths.begin(), paths.end());
    ASSERT_EQ(cli::Run(args).exitCode, 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cli::Run({"undo"}).exitCode, 0);
    const long undoTook =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 random(20261215);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(cli::Run(args).exitCode, 0);
        std::uniform_int_distribution<long> delay(0, undoTook);
        cli::Child child = cli::Start({"undo"});
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        cli::Finish(child);
        const cli::Result again = cli::Run({"undo"});
        EXPECT_TRUE(again.exitCode == 0 || again.err == "plenart-cli: no run to undo\n") << again.err;
        for (size_t n = 0; n < paths.size(); ++n) {
            ASSERT_EQ(fixture::ReadFile(paths[n]), song.bytes) << "kill " << i << ": " << paths[n];
            ASSERT_EQ(fixture::ReadFile(home_ / ("second name " + std::to_string(n) + ".wav")), song.bytes);
        }
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{}) << "kill " << i;
        fs::remove_all(home_ / "data");
        fs::remove_all(home_ / "state");
    }
}

// Rewritten in place within one tick of the clock after its last write, a
// file keeps its size and modification time: its original in the Trash is
// still the way back, not a spare copy.
TEST_F(UndoIdentity, ARewriteWithinOneTickOfTheOriginalIsStillUndone) {
    const Bytes original(4000, 'o'), result(4000, 'r');
    const std::string path = (dir_ / "song.wav").string();
    const fs::path info = home_ / "data" / "Trash" / "info";
    fixture::WriteFile(path, original);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    fs::create_directories(trashFiles());
    fs::create_directories(info);
    fs::copy_file(path, trashFiles() / "song.wav");
    fixture::WriteFile(info / "song.wav.trashinfo", Bytes(10, 'i'));
    fixture::WriteFile(path, result);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    plenart::RunEntry e = plenart::EntryFor(path, before);
    struct stat st {};
    e.kept = plenart::KeptBy::InPlace;
    e.keptPath = (trashFiles() / "song.wav").string();
    e.infoPath = (info / "song.wav.trashinfo").string();
    ASSERT_EQ(stat(trashFiles().c_str(), &st), 0);
    e.keptFolder = {st.st_dev, st.st_ino};
    ASSERT_EQ(stat(info.c_str(), &st), 0);
    e.infoFolder = {st.st_dev, st.st_ino};
    ASSERT_EQ(stat(e.keptPath.c_str(), &st), 0);
    e.keptCopy = plenart::FileIdentity::Of(st);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    e.result = plenart::FileIdentity::Of(st);
    plenart::RunRecord record("Compress", "");
    ASSERT_EQ(plenart::English(record.append(e)), "");
    std::vector<std::string> rows;
    plenart::UndoRun(record.id(), {}, [&](const plenart::UndoOutcome& o) { rows.push_back(plenart::English(o.row)); });
    EXPECT_EQ(rows, std::vector<std::string>{"Restored"});
    EXPECT_EQ(fixture::ReadFile(path), original);
    EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{});
}

}  // namespace
