// Keeping originals in the Trash: by a hard link where the file system has
// a Trash of ours, else by a copy in the home Trash, else not at all and
// then the file is left as it was. Each case runs in a child with a file
// system of its own, so that its top folder and its Trash are the test's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "commands/file_commands.h"
#include "commands/run_record.h"
#include "commands/undo.h"
#include "data_home.h"
#include "fault_injection.h"
#include "in_child.h"
#include "song.h"
#include "support/wav_fixture.h"
#include "wave/trash.h"

namespace {

using fixture::Bytes;
using reliability::InChild;
using reliability::MountSmall;
using reliability::Report;
using Kind = plenart::FileOutcome::Kind;
namespace fs = std::filesystem;

// The uid the child takes when a case runs as another user, and the owner of her folders in the
// swap tests. kOther + 1 is a third uid, used as the owner of a .Trash-UID folder that is neither
// ours nor hers.
constexpr uid_t kOther = 4321;

// Compresses a copy of original in its own temporary folder with default options and returns the
// bytes left there. The keep cases compare the file after their run against this to tell "result"
// from "other".
Bytes CleanCompress(const Bytes& original) {
    fixture::TempDir dir;
    const std::string path = (dir / "clean.wav").string();
    fixture::WriteFile(path, original);
    plenart::Listener quiet;
    plenart::ProcessFile(path, plenart::Command::Compress, 0, quiet, {});
    return fixture::ReadFile(path);
}

// Where XDG_DATA_HOME points. It can point into the mounted file system, onto a second one, or
// onto a 64k file system filled to its last block. None points it nowhere and also unsets HOME.
enum class Home { SameFileSystem, OtherFileSystem, Full, None };

struct KeepCase {
    const char* name;
    std::string fileName;
    Home home;
    // The folder is owned by kOther + 1, not by kOther, so it belongs to neither the runner nor
    // the other user.
    bool topDenied;    // another user made our .Trash-UID at the top first
    bool asOther;      // runs as another user, who may not write the top folder
    // The file gets a second name, "other name.wav", before the run. The test then expects a
    // rewrite in place, with the original kept by a copy.
    bool hardLinked;
    // The outcome kind the run must report.
    Kind kind;
    std::string row;   // empty: the clean run's row
    std::string kept;  // where the original's bytes lie: "home:NAME", "top:NAME", or ""
    bool byCopy;
};

// Returns "where:NAME" for every entry of files whose bytes equal original, joined with nothing
// between them. With the error_code overload, a missing folder yields an empty string instead of
// throwing. One kept copy at home gives "home:song.wav".
std::string Kept(const fs::path& files, const char* where, const Bytes& original) {
    std::error_code ec;
    std::string found;
    for (const auto& e : fs::directory_iterator(files, ec))
        if (fixture::ReadFile(e.path()) == original) found += std::string(where) + ":" + e.path().filename().string();
    return found;
}

// Runs in the child and builds the whole scene: a 16 MiB file system at top, the file under
// music/, a data home chosen by c.home, and optionally a foreign .Trash-UID or a switch of user.
// It then compresses with trashOriginals set. Every finding goes into the Report as a string, and
// the parent checks those strings.
Report RunKeepCase(const KeepCase& c, const fs::path& top, const fs::path& other, const Bytes& original,
                   const Bytes& clean) {
    // mode=0755 leaves the mounted top writable by its owner only, so a case run as kOther cannot
    // create its .Trash-UID there.
    if (!MountSmall(top.string(), "size=16m,mode=0755")) return {{"skip", "cannot mount a small file system"}};
    const fs::path music = top / "music";
    fs::create_directory(music);
    const std::string path = (music / c.fileName).string();
    fixture::WriteFile(path, original);
    if (c.hardLinked) fs::create_hard_link(path, music / "other name.wav");
    fs::path data;
    switch (c.home) {
        case Home::SameFileSystem: data = top / "data"; break;
        case Home::OtherFileSystem: data = other; break;
        case Home::Full: {
            // 64k is far too small for the song's copy. The filler below then takes even what is
            // left.
            if (!MountSmall(other.string(), "size=64k")) return {{"skip", "cannot mount a small file system"}};
            data = other;
            // Filled up to its last block.
            const int fd = open((other / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::vector<char> block(4096, 1);
            // Writes 4 KiB blocks until write returns 0 or fails, which on a full file system
            // means ENOSPC.
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
            break;
        }
        case Home::None: break;
    }
    // Without a data home, HOME is unset as well, so no home Trash can be derived. NoTrashAtAll
    // expects the row saying so.
    if (data.empty()) {
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
    } else {
        fs::create_directories(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    // The child runs as root unless asOther is set, so the top Trash folder is .Trash-0 or
    // .Trash-4321.
    const std::string uid = std::to_string(c.asOther ? kOther : 0);
    // Pre-creates our .Trash-UID and gives it to kOther + 1. The "denied" count below checks that
    // nothing was put into it.
    if (c.topDenied) {
        fs::create_directory(top / (".Trash-" + uid));
        if (chown((top / (".Trash-" + uid)).c_str(), kOther + 1, kOther + 1) != 0) return {{"error", "chown"}};
    }
    // The music folder, the file and the data home go to kOther while the child is still root,
    // because afterwards it could no longer chown them. The gid is set before the uid, since
    // setresgid would fail once the uid is no longer 0.
    if (c.asOther) {
        for (const fs::path& p : {music, fs::path(path), data})
            if (chown(p.c_str(), kOther, kOther) != 0) return {{"error", "chown"}};
        if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
            return {{"skip", "cannot become another user"}};
    }
    // The inode before the run. After the run, "same" means the file was rewritten in place and
    // "new" means it was replaced by another file.
    const struct stat before = [&] {
        struct stat st {};
        stat(path.c_str(), &st);
        return st;
    }();
    plenart::Listener quiet;
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    const plenart::FileOutcome o = plenart::ProcessFile(path, plenart::Command::Compress, 0, quiet, options);
    Report r;
    // The kind is stored as its number, because every Report value is a string.
    r["kind"] = std::to_string(static_cast<int>(o.kind));
    r["row"] = plenart::English(o.row);
    r["inTrash"] = o.originalInTrash ? "yes" : "no";
    const Bytes after = fixture::ReadFile(path);
    // "result" means the run's output equals what a plain compress produces. "other" means the
    // file ended up in some third state.
    r["file"] = after == original ? "original" : after == clean ? "result" : "other";
    struct stat now {};
    stat(path.c_str(), &now);
    r["inode"] = now.st_ino == before.st_ino ? "same" : "new";
    std::string kept;
    // The home Trash is searched only when there is a data home. With none, data / "Trash/files"
    // would be a path relative to the working folder.
    if (!data.empty()) kept += Kept(data / "Trash/files", "home", original);
    kept += Kept(top / (".Trash-" + uid) / "files", "top", original);
    r["kept"] = kept;
    std::string leftovers;
    // Any entry in music besides the file and its second name, such as a temporary file left
    // behind, is reported. The test expects none.
    for (const auto& e : fs::directory_iterator(music))
        if (e.path().filename() != c.fileName && e.path().filename() != "other name.wav")
            leftovers += e.path().filename().string() + " ";
    r["leftovers"] = leftovers;
    // Locates the .trashinfo beside the kept file. rfind(..., 0) == 0 tests for the prefix "home",
    // and the name is whatever follows the first colon. For example, "top:song.wav" reads
    // .Trash-0/info/song.wav.trashinfo.
    if (!kept.empty()) {
        const fs::path info = (kept.rfind("home", 0) == 0 ? data / "Trash" : top / (".Trash-" + uid)) / "info" /
                              (kept.substr(kept.find(':') + 1) + ".trashinfo");
        const Bytes record = fixture::ReadFile(info);
        r["record"] = std::string(record.begin(), record.end());
    }
    // Counts the entries of the pre-made foreign folder. The expected count is 0.
    if (c.topDenied) {
        std::error_code ec;
        r["denied"] = std::to_string(std::distance(fs::directory_iterator(top / (".Trash-" + uid), ec),
                                                   fs::directory_iterator()));
    }
    // On a full data home, the command-line tool also runs over the same, still unchanged file.
    // The test then checks its exit code, its JSON and that the file stays as it was.
    if (c.home == Home::Full) {
        const cli::Result cli = cli::Run({"compress", "--trash-originals", "--json", path});
        r["exit"] = std::to_string(cli.exitCode);
        r["json"] = cli.out;
        r["after cli"] = fixture::ReadFile(path) == original ? "original" : "changed";
    }
    return r;
}

// Names the parameter by c.name in gtest's failure output.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeepOriginal : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepOriginal, KeptByLinkOrCopyOrTheFileIsLeftAsItWas) {
    const KeepCase& c = GetParam();
    const auto song = reliability::MakeSong();
    const Bytes clean = CleanCompress(song.bytes);
    // The row a plain compress of the same song gives. It is used when a case's expected row is
    // empty.
    std::string cleanRow;
    {
        fixture::TempDir d;
        fixture::WriteFile(d / "s.wav", song.bytes);
        plenart::Listener quiet;
        cleanRow = plenart::English(plenart::ProcessFile((d / "s.wav").string(), plenart::Command::Compress, 0, quiet, {}).row);
    }
    fixture::TempDir top, other;
    // Opens other to every user for reading and traversal, so that a case running as kOther can
    // reach a data home there.
    chmod(other.path().c_str(), 0755);
    // The whole case runs in a child, because it mounts, changes the environment and may drop
    // root. Only the returned Report comes back.
    const Report r = InChild([&] { return RunKeepCase(c, top.path(), other.path(), song.bytes, clean); });
    // A Report with "skip" means the child could not mount or switch user, which needs privileges
    // the host may lack.
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    EXPECT_EQ(r.at("kind"), std::to_string(static_cast<int>(c.kind))) << r.at("row");
    EXPECT_EQ(r.at("row"), c.row.empty() ? cleanRow : c.row);
    EXPECT_EQ(r.at("leftovers"), "");
    EXPECT_EQ(r.at("kept"), c.kept);
    if (c.kind == Kind::Done) {
        EXPECT_EQ(r.at("file"), "result");
        EXPECT_EQ(r.at("inTrash"), "yes");
        // A link is only possible where the result replaces the original.
        EXPECT_EQ(r.at("inode"), c.hardLinked ? "same" : "new");
        const std::string path = (top.path() / "music" / c.fileName).string();
        // The path minus the file name is the folder with its trailing slash. The record's Path=
        // line must therefore start with top/music/.
        EXPECT_NE(r.at("record").find("\nPath=" + path.substr(0, path.size() - c.fileName.size())),
                  std::string::npos)
            << r.at("record");
        // Looks for the name's last 20 characters, or all of them if the name is shorter, followed
        // by a newline. So the Path= line must end with the file's own name, not with the
        // shortened name the Trash used.
        EXPECT_NE(r.at("record").find(c.fileName.substr(c.fileName.size() - std::min<size_t>(20, c.fileName.size())) + "\n"), std::string::npos)
            << "the record holds the whole name";
    } else {
        // When nothing is kept, the file must be untouched, down to its inode.
        EXPECT_EQ(r.at("file"), "original");
        EXPECT_EQ(r.at("inode"), "same");
        EXPECT_EQ(r.at("inTrash"), "no");
    }
    if (c.topDenied) {
        EXPECT_EQ(r.at("denied"), "0") << "nothing in another user's folder";
    }
    if (c.home == Home::Full) {
        // The tool must end with exit code 1 and report the file as failed with the same message
        // the row carries.
        EXPECT_EQ(r.at("exit"), "1");
        EXPECT_NE(r.at("json").find("\"failed\""), std::string::npos) << r.at("json");
        EXPECT_NE(r.at("json").find("Original cannot be kept: no space left on device"), std::string::npos)
            << r.at("json");
        EXPECT_EQ(r.at("after cli"), "original");
    }
}

// 246 a's plus ".wav" is 250 characters. The kept name of 245 characters plus ".trashinfo" (10
// characters) gives 255, the usual limit for a file name.
const std::string kLongName = std::string(246, 'a') + ".wav";
// Cut to fit the Trash's record name, its extension kept.
const std::string kLongKept = std::string(241, 'a') + ".wav";

// The cases pair where the Trash may live with who runs. The top Trash gets a link when the home
// is on another file system. The home Trash gets a link when the home shares the file system. The
// home Trash gets a copy when the top is closed to us, or the file has a second name. Nothing is
// kept when the home is full or absent. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepOriginal,
    ::testing::Values(
        KeepCase{"LinkAtTheTop", "song.wav", Home::OtherFileSystem, false, false, false, Kind::Done, "",
                 "top:song.wav", false},
        KeepCase{"LinkAtHome", "song.wav", Home::SameFileSystem, false, false, false, Kind::Done, "",
                 "home:song.wav", false},
        KeepCase{"UnwritableTopFolder", "song.wav", Home::OtherFileSystem, false, true, false, Kind::Done, "",
                 "home:song.wav", true},
        KeepCase{"DeniedTrashFolder", "song.wav", Home::OtherFileSystem, true, false, false, Kind::Done, "",
                 "home:song.wav", true},
        KeepCase{"LongName", kLongName, Home::SameFileSystem, false, false, false, Kind::Done, "",
                 "home:" + kLongKept, false},
        KeepCase{"LongNameCopied", kLongName, Home::OtherFileSystem, true, false, false, Kind::Done, "",
                 "home:" + kLongKept, true},
        KeepCase{"HardLinkCopiedFirst", "song.wav", Home::SameFileSystem, false, false, true, Kind::Done, "",
                 "home:song.wav", true},
        KeepCase{"FullDisk", "song.wav", Home::Full, true, false, false, Kind::NotKept,
                 "Original cannot be kept: no space left on device", "", false},
        KeepCase{"HardLinkFullDisk", "song.wav", Home::Full, true, false, true, Kind::NotKept,
                 "Original cannot be kept: no space left on device", "", false},
        KeepCase{"NoTrashAtAll", "song.wav", Home::None, true, false, false, Kind::NotKept,
                 "Original cannot be kept: there is no Trash in the home folder", "", false}),
    [](const auto& p) { return std::string(p.param.name); });

// Another user who owns the shared .Trash swaps our folder in it for a link
// to a folder of hers, or for a folder of hers, over and over while the
// originals are kept: nothing may land outside our own Trash folders.
TEST(TrashSwapRace, NoLinkNorRecordLandsOutsideOurOwnTrash) {
    fixture::TempDir top, home;
    const Report r = InChild([&]() -> Report {
        // Mode 1777 makes the top world-writable and sticky, like a shared mount.
        if (!MountSmall(top.path().string(), "size=16m,mode=1777"))
            return {{"skip", "cannot mount a small file system"}};
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);  // another file system: the top's Trash is used
        const fs::path shared = top.path() / ".Trash", theirs = top.path() / "theirs";
        // .Trash/0 is our folder in the shared .Trash: root's, 0700, and the only place our links
        // may go.
        fs::create_directories(shared / "0");
        chmod((shared / "0").c_str(), 0700);
        fs::create_directories(theirs / "files");
        fs::create_directories(theirs / "info");
        fs::create_directories(shared / "decoy" / "files");
        fs::create_directories(shared / "decoy" / "info");
        // A symlink in the shared .Trash that points outside it, into her folder "theirs".
        fs::create_directory_symlink(theirs, shared / "link");
        chmod(shared.c_str(), 01777);
        // Everything except .Trash/0 belongs to kOther. lchown gives her the link itself rather
        // than its target.
        for (const fs::path& p : {shared, theirs, theirs / "files", theirs / "info", shared / "decoy",
                                  shared / "decoy" / "files", shared / "decoy" / "info"})
            if (chown(p.c_str(), kOther, kOther) != 0) return {{"error", "chown"}};
        lchown((shared / "link").c_str(), kOther, kOther);
        const fs::path music = top.path() / "music";
        fs::create_directory(music);
        std::atomic<bool> stop{false};
        // Each pair of exchanges swaps .Trash/0 with the symlink and back, then with the decoy and
        // back. So at any instant our folder's name may be a link to her folder, or her own
        // folder.
        std::thread swapper([&] {
            const std::string ours = (shared / "0").string(), link = (shared / "link").string(),
                              decoy = (shared / "decoy").string();
            while (!stop) {
                // RENAME_EXCHANGE swaps the two names atomically, so neither name is ever missing.
                renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
                renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
            }
        });
        int kept = 0, refused = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // For 1.5 s, each pass writes a fresh 64-byte file and asks LinkIntoTrash to keep it,
        // passing the file's stat. The pass is counted as kept or refused.
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const std::string path = (music / ("f" + std::to_string(i) + ".wav")).string();
            fixture::WriteFile(path, Bytes(64, 7));
            struct stat st {};
            stat(path.c_str(), &st);
            (plenart::LinkIntoTrash(path, st).kept() ? kept : refused)++;
        }
        // The swapper must stop and be joined before the folders are walked, or the walk would
        // race with it.
        stop = true;
        swapper.join();
        Report out;
        out["kept"] = std::to_string(kept);
        int strays = 0;
        // Any non-directory under her folder or the decoy is a link or record that missed our
        // Trash.
        for (const fs::path& p : {theirs, shared / "decoy"})
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (!e.is_directory()) ++strays;
        out["strays"] = std::to_string(strays);
        return out;
    });
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    EXPECT_EQ(r.at("strays"), "0") << "links or records in another user's folders";
    // At least one keep must succeed, so the test cannot pass merely because every keep was
    // refused.
    EXPECT_GT(std::stoi(r.at("kept")), 0);
}

struct SharedTrash {
    const char* name;
    uid_t owner;       // of the top folder's shared .Trash
    const char* used;  // the Trash folder the originals went to
};
void PrintTo(const SharedTrash& c, std::ostream* os) { *os << c.name; }

class SharedTrashSwap : public ::testing::TestWithParam<SharedTrash> {};

// Another user swaps our folder in the shared .Trash for a look-alike of
// hers, whose files bear the names the run will use, over and over while
// files are replaced, and then undo runs: it puts back only our originals,
// every one of them, and never a file of hers. A .Trash of hers is not
// used at all; one of root's is, and she cannot swap in it.
TEST_P(SharedTrashSwap, UndoPutsBackOurOriginalsAndNoneOfHers) {
    const SharedTrash& c = GetParam();
    const auto song = reliability::MakeSong();
    fixture::TempDir top, home;
    const Report r = InChild([&]() -> Report {
        if (!MountSmall(top.path().string(), "size=64m,mode=1777"))
            return {{"skip", "cannot mount a small file system"}};
        // Home and records on another file system: the top's Trash is used.
        reliability::OwnHome own(home.path().string());
        const fs::path shared = top.path() / ".Trash", decoy = shared / "decoy", music = top.path() / "music";
        fs::create_directories(shared / "0");
        chmod((shared / "0").c_str(), 0700);
        fs::create_directories(decoy / "files");
        fs::create_directories(decoy / "info");
        fs::create_directory(music);
        // Enough files that the run overlaps many swaps while the swapper loops.
        constexpr int kFiles = 150;
        std::vector<std::string> paths;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".wav";
            paths.push_back((music / name).string());
            fixture::WriteFile(paths.back(), song.bytes);
            // Hers, under the name the run would give the original.
            fixture::WriteFile(decoy / "files" / name, Bytes(64, 'h'));
            if (chown((decoy / "files" / name).c_str(), kOther, kOther) != 0) return {{"error", "chown"}};
        }
        // The shared .Trash and the decoy belong to c.owner. When that is kOther she may rename
        // entries in the sticky .Trash. When it is root she owns neither name, so her renames
        // fail.
        chmod(shared.c_str(), 01777);
        for (const fs::path& p : {shared, decoy, decoy / "files", decoy / "info"})
            if (chown(p.c_str(), c.owner, c.owner) != 0) return {{"error", "chown"}};
        // The pipe holds the run back until the swapper is running as kOther.
        int ready[2];
        if (pipe(ready) != 0) return {{"error", "pipe"}};
        // The swapper is a forked process rather than a thread, so that it can drop to kOther
        // alone. It loops until it is killed.
        const pid_t swapper = fork();
        if (swapper == 0) {
            if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(2);
            const std::string ours = (shared / "0").string(), theirs = decoy.string();
            int swaps = 0;
            (void)!write(ready[1], "x", 1);
            for (;;)
                if (renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
        char x;
        (void)!read(ready[0], &x, 1);
        // A record of the run, so that UndoRun can find each kept original by this run's id.
        plenart::RunRecord record("Compress", "");
        plenart::ProcessOptions options;
        options.trashOriginals = true;
        options.record = &record;
        plenart::Listener quiet;
        int done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // Each round processes only files still holding the song's bytes. The loop breaks once a
        // second round has begun and something is done, or when 1.5 s are up.
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            // Each file once, then the files still unchanged again.
            for (const std::string& p : paths)
                if (fixture::ReadFile(p) == song.bytes &&
                    plenart::ProcessFile(p, plenart::Command::Compress, 0, quiet, options).kind == Kind::Done)
                    ++done;
            if (round > 0 && done > 0) break;
        }
        // SIGKILL, since the swapper never leaves its loop.
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        Report out;
        out["done"] = std::to_string(done);
        std::error_code ec;
        // Notes which Trash folder holds a copy of the song. The last folder with one wins, in the
        // order listed.
        for (const char* where : {".Trash/0", ".Trash/decoy", ".Trash-0"})
            for (const auto& e : fs::directory_iterator(top.path() / where / "files", ec))
                if (fixture::ReadFile(e.path()) == song.bytes) out["used"] = where;
        size_t restored = 0;
        // Counts the originals that undo reports as restored.
        plenart::UndoRun(record.id(), {}, [&](const plenart::UndoOutcome& o) { restored += o.kind == plenart::UndoOutcome::Kind::Restored; });
        out["restored"] = std::to_string(restored);
        int foreign = 0, original = 0;
        for (const std::string& p : paths) {
            struct stat st {};
            stat(p.c_str(), &st);
            // A file owned by kOther, or holding her 64 'h' bytes, is one of hers put back in
            // place of ours.
            foreign += st.st_uid == kOther || fixture::ReadFile(p) == Bytes(64, 'h');
            original += fixture::ReadFile(p) == song.bytes;
        }
        out["foreign"] = std::to_string(foreign);
        out["original"] = std::to_string(original);
        return out;
    });
    if (r.count("skip")) GTEST_SKIP() << r.at("skip");
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    EXPECT_EQ(r.at("foreign"), "0") << "files of hers put in place of ours";
    EXPECT_GT(std::stoi(r.at("done")), 0);
    EXPECT_EQ(r.at("restored"), r.at("done")) << "originals undo could not reach";
    // All 150 must hold the song: those never replaced, and those replaced and then restored.
    EXPECT_EQ(r.at("original"), "150");
    // When she owns the shared .Trash, only .Trash-0 may be used. When root owns it, .Trash/0 is
    // used.
    EXPECT_EQ(r.count("used") ? r.at("used") : "", c.used);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedTrashSwap,
                         ::testing::Values(SharedTrash{"HersIsNotUsed", kOther, ".Trash-0"},
                                           SharedTrash{"RootsIsUsed", 0, ".Trash/0"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Where a kill during a keep lands, found in a clean run's calls.
enum class KillAt { AfterTheLink, AmidTheCopy };

struct Killed {
    const char* name;
    KillAt at;
    // This case's file is rewritten in place and its original kept by a copy. Such a file needs a
    // second name.
    bool hardLinked;  // rewritten in place, its original kept by a copy
};
void PrintTo(const Killed& c, std::ostream* os) { *os << c.name; }

class KillWhileKeeping : public ::testing::TestWithParam<Killed> {};

// The run is killed by a hook at a call of its own, not by timing: after
// its link into the Trash and before its record entry, or halfway through
// its copy into the Trash. The Trash then holds nothing that passes for the
// original but is not, and the next run replaces the file as usual, its
// original kept once.
TEST_P(KillWhileKeeping, LeavesNoFalseOriginalAndTheNextRunReplaces) {
    const Killed& c = GetParam();
    // AmidTheCopy needs a copy of at least three pwrite calls. If this song gave fewer, nth stays
    // 0 and the test stops at ASSERT_GT.
    const auto song = reliability::MakeSong(300000);
    const Bytes clean = CleanCompress(song.bytes);
    fixture::TempDir home, dir;
    reliability::OwnHome own(home.path().string());
    // The home Trash of this test's own home, where the kept original must end up.
    const fs::path trash = home.path() / "data" / "Trash";
    const std::string path = (dir / "song.wav").string();
    fixture::WriteFile(path, song.bytes);
    if (c.hardLinked) fs::create_hard_link(path, dir / "other name.wav");
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    plenart::Listener quiet;
    // The call to die at, in a clean run's order of calls.
    faults::Call call = faults::Call::Fstatat;
    int nth = 0;
    {
        fixture::TempDir cleanHome;
        reliability::OwnHome cleanOwn(cleanHome.path().string());
        fixture::WriteFile(dir / "probe.wav", song.bytes);
        if (c.hardLinked) fs::create_hard_link(dir / "probe.wav", dir / "probe link.wav");
        plenart::RunRecord record("Compress", "");
        plenart::ProcessOptions o = options;
        o.record = &record;
        faults::Injector injector;
        ASSERT_EQ(plenart::ProcessFile((dir / "probe.wav").string(), plenart::Command::Compress, 0, quiet, o).kind,
                  Kind::Done);
        const auto& trace = injector.trace();
        bool linked = false;
        int writes = 0;
        for (const faults::Record& t : trace) {
            // The check that follows the link; the third block the copy writes.
            if (c.at == KillAt::AfterTheLink && linked && t.call == faults::Call::Fstatat) {
                nth = t.ordinal;
                break;
            }
            if (t.call == faults::Call::Linkat) linked = true;
            if (c.at == KillAt::AmidTheCopy && t.call == faults::Call::Pwrite && ++writes == 3) {
                call = faults::Call::Pwrite;
                nth = t.ordinal;
                break;
            }
        }
        fs::remove(dir / "probe.wav");
        fs::remove(dir / "probe link.wav");
    }
    ASSERT_GT(nth, 0) << "no such call in a clean run";
    // The child installs a hook that exits with 42 just before the chosen call. It exits with 1 if
    // the run ends without reaching that call, so any status other than 42 means the kill missed
    // its place.
    const pid_t child = fork();
    if (child == 0) {
        plenart::RunRecord record("Compress", "");
        plenart::ProcessOptions o = options;
        o.record = &record;
        faults::Injector injector;
        injector.beforeNth(call, nth, [] { _exit(42); });
        plenart::ProcessFile(path, plenart::Command::Compress, 0, quiet, o);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "not killed where aimed";
    // A killed run must leave the file exactly as it was.
    ASSERT_EQ(fixture::ReadFile(path), song.bytes);
    // Lists every Trash file whose bytes are not the song's, such as a half-written copy or
    // another file under the original's name.
    const auto falseOriginals = [&] {
        std::string found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(trash / "files", ec))
            if (fixture::ReadFile(e.path()) != song.bytes) found += e.path().filename().string() + " ";
        return found;
    };
    EXPECT_EQ(falseOriginals(), "");

    // A fresh record and run on the same file, in the same home with its leftovers.
    plenart::RunRecord record("Compress", "");
    plenart::ProcessOptions o = options;
    o.record = &record;
    struct stat before {};
    stat(path.c_str(), &before);
    const plenart::FileOutcome next = plenart::ProcessFile(path, plenart::Command::Compress, 0, quiet, o);
    EXPECT_EQ(next.kind, Kind::Done) << plenart::English(next.row);
    EXPECT_EQ(fixture::ReadFile(path), clean);
    struct stat after {};
    stat(path.c_str(), &after);
    // The inode changes when the file is replaced. It stays the same only when the file is
    // rewritten in place, which happens for the hard-linked case.
    EXPECT_EQ(after.st_ino == before.st_ino, c.hardLinked) << "replaced, or rewritten in place";
    EXPECT_EQ(falseOriginals(), "");
    std::set<std::string> files, hidden;
    std::error_code ec;
    // Exactly one entry is expected: whatever the killed run left must not sit beside the next
    // run's kept original.
    for (const auto& e : fs::directory_iterator(trash / "files", ec)) files.insert(e.path().filename().string());
    // Any plain file directly under Trash, outside files/ and info/, is reported as a killed copy
    // that stayed.
    for (const auto& e : fs::directory_iterator(trash, ec))
        if (!e.is_directory()) hidden.insert(e.path().filename().string());
    EXPECT_EQ(files.size(), 1u) << "the original kept once";
    EXPECT_EQ(hidden, std::set<std::string>{}) << "a killed copy stayed";
}

// The link case has a single name, because only such a file is replaced and kept by a link. The
// copy case has a second name, so its original is copied.
INSTANTIATE_TEST_SUITE_P(Cases, KillWhileKeeping,
                         ::testing::Values(Killed{"BetweenTheLinkAndTheRecord", KillAt::AfterTheLink, false},
                                           Killed{"AmidTheCopy", KillAt::AmidTheCopy, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
