// Run records as undo's only way back: only the user's own records are
// trusted, a record that is no file never stalls undo, a damaged line spoils
// only its own entry, a run undone out of order stays open until each of its
// files is settled, and a record lives as long as its run goes on or an
// original it kept is in the Trash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "commands/file_commands.h"
#include "commands/run_record.h"
#include "commands/undo.h"
#include "data_home.h"
#include "song.h"
#include "support/wav_fixture.h"

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

// A user of their own: home, Trash and run records in a fresh folder, and
// the files in another folder of the same file system.
class RecordsTest : public ::testing::Test {
public:
    fs::path trashFiles() const { return home_ / "data" / "Trash" / "files"; }
    fs::path records() const { return home_ / "state" / "plenart"; }
    fs::path record(const std::string& id) const { return records() / (id + ".run"); }
    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        fixture::WriteFile(path, bytes);
        return path;
    }
    std::string recordText(const std::string& id) const {
        const Bytes bytes = fixture::ReadFile(record(id));
        return {bytes.begin(), bytes.end()};
    }
    void setRecordText(const std::string& id, const std::string& text) const {
        fixture::WriteFile(record(id), Bytes(text.begin(), text.end()));
    }
    // The Trash and the records as if no run had been.
    void forget() {
        fs::remove_all(home_ / "data");
        fs::remove_all(home_ / "state");
    }

    fixture::TempDir home_, dir_;

private:
    reliability::OwnHome own_{home_.path().string()};
};

// Another user's record, or one that others may write, would let them choose
// what undo puts where: it is refused, naming the folder or record and what
// is wrong, and nothing moves; a run cannot start a record in such a folder.
TEST_F(RecordsTest, ARecordOrRecordFolderNotTheUsersOwnIsRefusedAndNothingMoves) {
    const auto song = reliability::MakeSong();
    struct Case {
        const char* name;
        bool needsRoot;
        bool folder;  // the folder is at fault, not the record
        // Spoils the record of run id; returns what undo must say.
        std::function<std::string(RecordsTest& t, const std::string& id)> spoil;
    };
    const std::vector<Case> cases = {
        {"the folder and its record belong to another user", true, true,
         [](RecordsTest& t, const std::string& id) {
             EXPECT_EQ(::chown(t.record(id).c_str(), kOtherUser, kOtherUser), 0);
             EXPECT_EQ(::chown(t.records().c_str(), kOtherUser, kOtherUser), 0);
             return "the record folder " + t.records().string() + " belongs to user 65534, not to you";
         }},
        {"others may write in the folder", false, true,
         [](RecordsTest& t, const std::string&) {
             EXPECT_EQ(::chmod(t.records().c_str(), 0777), 0);
             return "others may write in the record folder " + t.records().string() + " (mode 0777)";
         }},
        {"the folder is a symbolic link", false, true,
         [](RecordsTest& t, const std::string&) {
             fs::rename(t.records(), t.home_ / "elsewhere");
             fs::create_directory_symlink(t.home_ / "elsewhere", t.records());
             return "the record folder " + t.records().string() + " is a symbolic link or not a folder";
         }},
        {"the record belongs to another user", true, false,
         [](RecordsTest& t, const std::string& id) {
             EXPECT_EQ(::chown(t.record(id).c_str(), kOtherUser, kOtherUser), 0);
             return "the record " + t.record(id).string() + " belongs to user 65534, not to you";
         }},
        {"its group may write the record", false, false,
         [](RecordsTest& t, const std::string& id) {
             EXPECT_EQ(::chmod(t.record(id).c_str(), 0620), 0);
             return "others may write the record " + t.record(id).string() + " (mode 0620)";
         }},
        {"the record is a symbolic link", false, false,
         [](RecordsTest& t, const std::string& id) {
             fs::rename(t.record(id), t.home_ / "elsewhere.run");
             fs::create_symlink(t.home_ / "elsewhere.run", t.record(id));
             return "the record " + t.record(id).string() + " is a symbolic link or not a regular file";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": only root can give files to another user\n";
            continue;
        }
        const std::string path = file("song.wav", song.bytes);
        ASSERT_EQ(cli::Run({"normalize", "--trash-originals", path}).exitCode, 0);
        const Bytes result = fixture::ReadFile(path);
        const std::string id = plenart::ListRuns().at(0);
        const std::string says = c.spoil(*this, id);

        for (const std::vector<std::string>& args : {std::vector<std::string>{"undo"}, {"undo", id}}) {
            const cli::Result undo = cli::Run(args);
            EXPECT_EQ(undo.exitCode, 1) << args.size();
            EXPECT_EQ(undo.out, "");
            const std::string expected = c.folder ? says + "; nothing is undone" : "run " + id + ": " + says + "; nothing is undone";
            EXPECT_EQ(undo.err, "plenart-cli: " + expected + "\n") << args.size();
        }
        EXPECT_EQ(fixture::ReadFile(path), result);
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{"song.wav"});
        const cli::Result list = cli::Run({"undo", "--list"});
        if (c.folder) {
            EXPECT_EQ(list.exitCode, 1);
            EXPECT_EQ(list.err, "plenart-cli: " + says + "\n");
        } else {
            EXPECT_NE(list.out.find(id + "\t\t\t0 files\trefused: " + says + "\n"), std::string::npos) << list.out;
        }
        if (c.folder) {
            // A run cannot record in it: its append says why.
            plenart::RunRecord run("Compress", "");
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(plenart::English(run.append(plenart::EntryFor(path, st))), says);
            EXPECT_EQ(run.id(), "");
        }
        fs::remove_all(home_ / "elsewhere");
        fs::remove(home_ / "elsewhere.run");
        forget();
    }
}

// A FIFO named like the newest record: opening it to read would wait for a
// writer that never comes. Undo and its list refuse it at once.
TEST_F(RecordsTest, ARecordThatIsAFifoIsRefusedAtOnce) {
    const auto song = reliability::MakeSong();
    const std::string path = file("song.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", path}).exitCode, 0);
    const Bytes result = fixture::ReadFile(path);
    // The folders the run made are the user's alone.
    for (const fs::path& made : {records(), records().parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    const std::string fifo = "29991231-235959-999999";
    ASSERT_EQ(::mkfifo(record(fifo).c_str(), 0600), 0);
    cli::Options quick;
    quick.timeoutSeconds = 10;
    const std::string says = "the record " + record(fifo).string() + " is a symbolic link or not a regular file";

    for (const std::vector<std::string>& args : {std::vector<std::string>{"undo"}, {"undo", fifo}}) {
        const cli::Result undo = cli::Run(args, quick);
        EXPECT_FALSE(undo.timedOut()) << args.size();
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_EQ(undo.err, "plenart-cli: run " + fifo + ": " + says + "; nothing is undone\n");
    }
    const cli::Result list = cli::Run({"undo", "--list"}, quick);
    EXPECT_FALSE(list.timedOut());
    EXPECT_EQ(list.exitCode, 0);
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 2u) << list.out;
    EXPECT_EQ(lines[0], fifo + "\t\t\t0 files\trefused: " + says);
    EXPECT_NE(lines[1].find("\tcan be undone (1 file)"), std::string::npos) << lines[1];
    EXPECT_EQ(fixture::ReadFile(path), result);
    // The run itself is still there to undo by its id.
    const std::string id = lines[1].substr(0, lines[1].find('\t'));
    EXPECT_EQ(cli::Run({"undo", id}, quick).exitCode, 0);
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
}

// A line damaged after the record's head (a byte changed, a line cut short
// by a full disk and the next entry written after it, a stray line) spoils
// only its own entry: the entries before and after it are undone, and the
// message names the damaged entry's file when its line still shows it.
TEST_F(RecordsTest, ADamagedLineSpoilsOnlyItsOwnEntry) {
    const auto song = reliability::MakeSong();
    struct Case {
        const char* name;
        // Damages the text at b's line, which begins at `at` and ends at `end` (its newline).
        std::function<void(std::string& text, size_t at, size_t end, const std::string& b)> damage;
        bool bRestored;
        std::string says;  // %B for b's path
        const char* summary;
    };
    const std::vector<Case> cases = {
        {"a changed byte in its numbers",
         [](std::string& t, size_t at, size_t, const std::string& b) { t[at + 6 + b.size()] ^= 1; }, false,
         "its entry of %B is damaged (line 7); that file is left as it is",
         "3 files: 2 restored, 1 with a damaged entry"},
        {"cut short, with the next entry written after it",
         [](std::string& t, size_t, size_t end, const std::string&) { t.erase(end - 40, 41); }, false,
         "its entry of %B is damaged (line 7); that file is left as it is",
         "3 files: 2 restored, 1 with a damaged entry"},
        {"a changed byte in its kind", [](std::string& t, size_t at, size_t, const std::string&) { t[at + 3] ^= 1; },
         false, "line 7 of its record is damaged; the file it named, if any, is left as it is",
         "2 files: 2 restored"},
        {"a stray line before it",
         [](std::string& t, size_t at, size_t, const std::string&) { t.insert(at, "\tstray\n"); }, true,
         "line 7 of its record is damaged; the file it named, if any, is left as it is", "3 files: 3 restored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = file("a.wav", song.bytes), b = file("b.wav", song.bytes),
                          cc = file("c.wav", song.bytes);
        ASSERT_EQ(cli::Run({"compress", "--trash-originals", "--jobs", "1", a, b, cc}).exitCode, 0);
        const Bytes result = fixture::ReadFile(b);
        const std::string id = plenart::ListRuns().at(0);
        std::string text = recordText(id);
        const size_t at = text.find("file\t" + b + "\t");
        ASSERT_NE(at, std::string::npos);
        c.damage(text, at, text.find('\n', at), b);
        setRecordText(id, text);

        const cli::Result undo = cli::Run({"undo"});
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_EQ(undo.out, a + "\tRestored\n" + (c.bRestored ? b + "\tRestored\n" : "") + cc + "\tRestored\n");
        std::string says = c.says;
        if (const size_t p = says.find("%B"); p != std::string::npos) says.replace(p, 2, b);
        EXPECT_EQ(undo.err, "plenart-cli: run " + id + ": " + says + "\nplenart-cli: run " + id + ": " + c.summary +
                                "\n");
        EXPECT_EQ(fixture::ReadFile(a), song.bytes);
        EXPECT_EQ(fixture::ReadFile(cc), song.bytes);
        EXPECT_EQ(fixture::ReadFile(b), c.bRestored ? song.bytes : result);
        // What undo passed over stays in the Trash for the user to take.
        EXPECT_EQ(Listing(trashFiles()), c.bRestored ? std::set<std::string>{} : std::set<std::string>{"b.wav"});
        forget();
    }
}

// Undoing an earlier run before a later one on the same files leaves its
// files "Changed since the run": it stays partly undone, and a plain undo
// comes back to it once the later run is undone.
TEST_F(RecordsTest, AnEarlierRunUndoneFirstStaysOpenUntilItsFilesAreSettled) {
    const auto song = reliability::MakeSong();
    const std::string a = file("a.wav", song.bytes), b = file("b.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", "--jobs", "1", a, b}).exitCode, 0);
    const Bytes compressed = fixture::ReadFile(a);
    const std::string compressRun = plenart::ListRuns().at(0);
    ASSERT_EQ(cli::Run({"normalize", "--trash-originals", "--jobs", "1", a, b}).exitCode, 0);

    const cli::Result early = cli::Run({"undo", compressRun});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.out, a + "\tChanged since the run; left as it is\n" + b +
                             "\tChanged since the run; left as it is\n");
    const plenart::RunRecordData open = plenart::ReadRun(compressRun);
    EXPECT_FALSE(open.undone);
    EXPECT_TRUE(open.partlyUndone);
    std::vector<std::string> lines = Lines(cli::Run({"undo", "--list"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\tCompress\t2 files\tpartly undone"), std::string::npos) << lines[1];
    EXPECT_NE(cli::Run({"undo", "--list", "--json"}).out.find("\"undone\":false,\"partly_undone\":true}"),
              std::string::npos);

    EXPECT_EQ(cli::Run({"undo"}).exitCode, 0);  // the normalize run
    EXPECT_EQ(fixture::ReadFile(a), compressed);
    lines = Lines(cli::Run({"undo", "--list"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\tpartly undone, can be undone (2 files)"), std::string::npos) << lines[1];
    const cli::Result late = cli::Run({"undo"});  // back to the compress run
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(late.out, a + "\tRestored\n" + b + "\tRestored\n");
    EXPECT_EQ(fixture::ReadFile(a), song.bytes);
    EXPECT_EQ(fixture::ReadFile(b), song.bytes);
    EXPECT_TRUE(plenart::ReadRun(compressRun).undone);
    EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{});
    EXPECT_EQ(cli::Run({"undo"}).err, "plenart-cli: no run to undo\n");
}

// A run left partly undone because a file of it was edited does not stand in
// the way of a plain undo of older runs.
TEST_F(RecordsTest, APartlyUndoneRunWithOnlyEditedFilesLeftLetsAPlainUndoReachOlderRuns) {
    const auto song = reliability::MakeSong();
    const std::string older = file("older.wav", song.bytes), newer = file("newer.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", older}).exitCode, 0);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", newer}).exitCode, 0);
    const Bytes edited(300, 'e');
    fixture::WriteFile(newer, edited);
    // The first undo tells why the newest run cannot be undone, the next
    // goes on to the older one, and once nothing else is left, back to it.
    const std::vector<std::string> rows = {newer + "\tChanged since the run; left as it is\n",
                                           older + "\tRestored\n",
                                           newer + "\tChanged since the run; left as it is\n"};
    for (const std::string& row : rows) EXPECT_EQ(cli::Run({"undo"}).out, row);
    EXPECT_EQ(fixture::ReadFile(older), song.bytes);
    EXPECT_EQ(fixture::ReadFile(newer), edited);
}

// A long run goes on while 51 short runs finish: its record is not removed,
// nor are the records of the runs beyond the newest 50 whose originals are
// still in the Trash; each stays listed and can be undone.
TEST_F(RecordsTest, ARecordOutlivesItsRunAndItsOriginalsInTheTrash) {
    const auto song = reliability::MakeSong();
    const std::string long1 = file("long1.wav", song.bytes), long2 = file("long2.wav", song.bytes);
    plenart::ProcessOptions options;
    options.trashOriginals = true;
    std::unique_ptr<plenart::RunRecord> longRun = plenart::RecordForRun(plenart::Command::Compress, 0, options);
    ASSERT_NE(longRun, nullptr);
    options.record = longRun.get();
    plenart::Listener quiet;
    ASSERT_EQ(plenart::ProcessFile(long1, plenart::Command::Compress, 0, quiet, options).kind,
              plenart::FileOutcome::Kind::Done);
    const std::string longId = longRun->id();
    ASSERT_NE(longId, "");
    std::vector<std::string> shorts;
    for (int i = 0; i < 51; ++i) {
        shorts.push_back(file("s" + std::to_string(i) + ".wav", song.bytes));
        ASSERT_EQ(cli::Run({"compress", "--trash-originals", shorts.back()}).exitCode, 0) << i;
    }
    ASSERT_EQ(plenart::ProcessFile(long2, plenart::Command::Compress, 0, quiet, options).kind,
              plenart::FileOutcome::Kind::Done);
    longRun.reset();
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", file("last.wav", song.bytes)}).exitCode, 0);

    const std::vector<std::string> lines = Lines(cli::Run({"undo", "--list"}).out);
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(lines.back().substr(0, longId.size() + 1), longId + "\t");
    EXPECT_NE(lines.back().find("\t2 files\tcan be undone (2 files)"), std::string::npos) << lines.back();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].find("\t1 file\tcan be undone (1 file)"), std::string::npos) << lines[i];
    EXPECT_EQ(cli::Run({"undo", longId}).out, long1 + "\tRestored\n" + long2 + "\tRestored\n");
    EXPECT_EQ(fixture::ReadFile(long1), song.bytes);
    EXPECT_EQ(fixture::ReadFile(long2), song.bytes);
    const std::string oldestShort = lines[lines.size() - 2].substr(0, lines[lines.size() - 2].find('\t'));
    EXPECT_EQ(cli::Run({"undo", oldestShort}).out, shorts[0] + "\tRestored\n");
    EXPECT_EQ(fixture::ReadFile(shorts[0]), song.bytes);
}

// Pruning passes over a record its run still holds and one whose original
// is in the Trash, and removes them once the run is over and the original
// gone; records beyond the newest 50 with nothing to put back go.
TEST_F(RecordsTest, PruningRemovesOnlyRecordsOfRunsOverWithNothingLeftToPutBack) {
    fs::create_directories(trashFiles());
    const fs::path keptFile = trashFiles() / "kept.wav";
    fixture::WriteFile(keptFile, Bytes(5, 'k'));
    struct stat kept {}, folder {};
    ASSERT_EQ(::stat(keptFile.c_str(), &kept), 0);
    ASSERT_EQ(::stat(trashFiles().c_str(), &folder), 0);
    const std::string other = file("other.wav", Bytes(5, 'o'));
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    const plenart::RunEntry nothingKept = plenart::EntryFor(other, st);
    const auto runWith = [](const plenart::RunEntry& e) {
        plenart::RunRecord record("Compress", "");
        EXPECT_EQ(plenart::English(record.append(e)), "");
        return record.id();
    };

    auto held = std::make_unique<plenart::RunRecord>("Compress", "");
    ASSERT_EQ(plenart::English(held->append(nothingKept)), "");
    const std::string heldId = held->id();
    plenart::RunEntry inTrash = nothingKept;
    inTrash.kept = plenart::KeptBy::Link;
    inTrash.keptPath = keptFile.string();
    inTrash.infoPath = (home_ / "data" / "Trash" / "info" / "kept.wav.trashinfo").string();
    inTrash.keptFolder = {folder.st_dev, folder.st_ino};
    inTrash.keptCopy = plenart::FileIdentity::Of(kept);
    const std::string inTrashId = runWith(inTrash);
    std::vector<std::string> ids;
    for (int i = 0; i < 52; ++i) ids.push_back(runWith(nothingKept));

    std::vector<std::string> listed = plenart::ListRuns();
    ASSERT_EQ(listed.size(), plenart::kRunsKept + 2);
    EXPECT_EQ(listed.front(), ids.back());
    EXPECT_EQ(listed[plenart::kRunsKept - 1], ids[2]);
    EXPECT_EQ(listed[plenart::kRunsKept], inTrashId);
    EXPECT_EQ(listed[plenart::kRunsKept + 1], heldId);

    held.reset();
    fs::remove(keptFile);
    ids.push_back(runWith(nothingKept));
    listed = plenart::ListRuns();
    ASSERT_EQ(listed.size(), plenart::kRunsKept);
    EXPECT_EQ(listed.back(), ids[ids.size() - plenart::kRunsKept]);
}

}  // namespace
