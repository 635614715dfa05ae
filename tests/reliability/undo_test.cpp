// Undo through plenart-cli: originals back byte for byte, every file that
// cannot be undone left as it is with its row, runs undone in turn, kills
// during a run and during an undo, damaged records, and records whose
// folders were swapped for others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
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
#include "song.h"
#include "support/wav_fixture.h"
#include "text/texts.h"

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A user of their own: home, Trash and run records in a fresh folder, and
// the files in another folder of the same file system.
class UndoTest : public ::testing::Test {
public:
    fs::path trashFiles() const { return home_ / "data" / "Trash" / "files"; }
    fs::path trashInfo() const { return home_ / "data" / "Trash" / "info"; }
    fs::path records() const { return home_ / "state" / "plenart"; }
    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        fixture::WriteFile(path, bytes);
        return path;
    }
    // The Trash and the records as if no run had been.
    void forget() {
        fs::remove_all(home_ / "data");
        fs::remove_all(records());
    }

    fixture::TempDir home_, dir_;

private:
    reliability::OwnHome own_{home_.path().string()};
};

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& files) {
    head.insert(head.end(), files.begin(), files.end());
    return head;
}

// A quiet sine in each width the commands take.
struct Width {
    const char* name;
    uint16_t code, bits;
};
const Width kWidths[] = {{"u8", 1, 8},    {"i16", 1, 16},  {"i24", 1, 24},
                         {"i32", 1, 32},  {"f32", 3, 32},  {"f64", 3, 64}};

Bytes Sine(const Width& w) {
    fixture::Format f;
    f.audioFormat = w.code;
    f.bits = w.bits;
    f.channels = 2;
    Bytes data;
    for (int i = 0; i < 36000; ++i) {  // long enough to measure its loudness
        const double x = 0.3 * std::sin(i * 0.021) + 0.05 * std::sin(i * 0.37);
        unsigned char raw[8] = {};
        if (w.code == 3 && w.bits == 32) {
            const float v = static_cast<float>(x);
            std::memcpy(raw, &v, 4);
        } else if (w.code == 3) {
            std::memcpy(raw, &x, 8);
        } else {
            const auto v = static_cast<int64_t>(std::lround(x * std::ldexp(1.0, w.bits - 1)));
            auto u = static_cast<uint64_t>(v);
            if (w.bits == 8) u += 128;
            for (int k = 0; k < 8; ++k) raw[k] = static_cast<unsigned char>(u >> (8 * k));
        }
        data.insert(data.end(), raw, raw + w.bits / 8);
    }
    return fixture::Riff({fixture::FmtChunk(f), fixture::Chunk("data", data)});
}

TEST_F(UndoTest, EveryCommandAndWidthComesBackByteForByteAndTheTrashAsItWas) {
    const std::vector<std::vector<std::string>> commands = {
        {"normalize", "--level", "-6"}, {"compress"}, {"normalize", "--loudness", "-30"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[2] : ""));
        std::vector<std::string> paths;
        std::vector<Bytes> originals;
        for (const Width& w : kWidths) {
            originals.push_back(Sine(w));
            paths.push_back(file(std::string(w.name) + ".wav", originals.back()));
        }
        fs::create_directories(trashFiles());
        fs::create_directories(trashInfo());
        fixture::WriteFile(trashFiles() / "older.wav", Bytes(5, 'x'));
        const auto filesBefore = Listing(trashFiles()), infoBefore = Listing(trashInfo());

        auto args = command;
        args.insert(args.end(), {"--trash-originals", "--jobs", "1"});
        const cli::Result run = cli::Run(Args(args, paths));
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        for (size_t i = 0; i < paths.size(); ++i) EXPECT_NE(fixture::ReadFile(paths[i]), originals[i]) << paths[i];

        const cli::Result undo = cli::Run({"undo"});
        EXPECT_EQ(undo.exitCode, 0) << undo.err;
        std::string rows;
        for (const auto& p : paths) rows += p + "\tRestored\n";
        EXPECT_EQ(undo.out, rows);
        EXPECT_NE(undo.err.find(": 6 files: 6 restored\n"), std::string::npos) << undo.err;
        for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(fixture::ReadFile(paths[i]), originals[i]) << paths[i];
        EXPECT_EQ(Listing(trashFiles()), filesBefore);
        EXPECT_EQ(Listing(trashInfo()), infoBefore);
        EXPECT_EQ(Listing(dir_.path()).size(), paths.size()) << "a leftover stayed";
        forget();
    }
}

// Each file of one run meets another fate before the undo.
TEST_F(UndoTest, FilesThatCannotBeUndoneAreLeftAsTheyAreWithTheirRows) {
    const auto song = reliability::MakeSong();
    struct Case {
        const char* name;
        const char* row;
        std::function<void(const std::string& path, UndoTest& t)> after;  // after the run
    };
    const Bytes edited(300, 'e');
    const std::vector<Case> cases = {
        {"restored.wav", "Restored", [](const std::string&, UndoTest&) {}},
        {"edited.wav", "Changed since the run; left as it is",
         [&](const std::string& p, UndoTest&) { fixture::WriteFile(p, edited); }},
        {"emptied.wav", "Original no longer in the Trash",
         [](const std::string&, UndoTest& t) {
             fs::remove(t.trashFiles() / "emptied.wav");
             fs::remove(t.trashInfo() / "emptied.wav.trashinfo");
         }},
        {"linked.wav", "Restored", [](const std::string&, UndoTest&) {}},
        {"gone.wav", "File doesn,t exist", [](const std::string& p, UndoTest&) { fs::remove(p); }},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(file(c.name, song.bytes));
    // A second name: rewritten in place, its original copied into the Trash
    // and written back into it, so that both names see it.
    fs::create_hard_link(dir_ / "linked.wav", home_ / "other-name.wav");
    ASSERT_EQ(cli::Run(Args({"compress", "--trash-originals", "--jobs", "1"}, paths)).exitCode, 0);
    const Bytes result = fixture::ReadFile(paths[0]);
    for (size_t i = 0; i < cases.size(); ++i) cases[i].after(paths[i], *this);

    const cli::Result undo = cli::Run({"undo"});
    EXPECT_EQ(undo.exitCode, 1);
    std::string rows;
    for (size_t i = 0; i < cases.size(); ++i) rows += paths[i] + "\t" + cases[i].row + "\n";
    EXPECT_EQ(undo.out, rows);
    EXPECT_NE(undo.err.find(": 5 files: 2 restored, 1 changed since the run, 1 no longer in the Trash, "
                            "1 missing\n"),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(fixture::ReadFile(paths[0]), song.bytes);
    EXPECT_EQ(fixture::ReadFile(paths[1]), edited);
    EXPECT_EQ(fixture::ReadFile(paths[2]), result);
    EXPECT_EQ(fixture::ReadFile(paths[3]), song.bytes);
    EXPECT_EQ(fixture::ReadFile(home_ / "other-name.wav"), song.bytes);
    EXPECT_FALSE(fs::exists(paths[4]));
    // The originals of the edited and the deleted file stay in the Trash,
    // for the user to take.
    EXPECT_EQ(Listing(trashFiles()), (std::set<std::string>{"edited.wav", "gone.wav"}));
    EXPECT_EQ(Listing(trashInfo()), (std::set<std::string>{"edited.wav.trashinfo", "gone.wav.trashinfo"}));

    const cli::Result json = cli::Run({"undo", "--json", plenart::ListRuns().at(0)});
    EXPECT_NE(json.out.find("\"outcome\":\"changed\",\"row\":\"Changed since the run; left as it is\""),
              std::string::npos)
        << json.out;
}

// However many files a folder, a list and names give, one invocation is one
// run: one record, undone at once.
TEST_F(UndoTest, FoldersAndListsMakeOneRun) {
    const auto song = reliability::MakeSong();
    fs::create_directories(dir_ / "album" / "disc2");
    const std::vector<std::string> files = {file("album/01.wav", song.bytes), file("album/02.WAV", song.bytes),
                                            file("album/disc2/01.wav", song.bytes), file("single.wav", song.bytes)};
    fixture::WriteFile(dir_ / "list", Bytes(files[3].begin(), files[3].end()));
    const cli::Result run = cli::Run({"normalize", "--trash-originals", "--summary", "--level", "-6", "-r",
                                      (dir_ / "album").string(), "--files-from", (dir_ / "list").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "plenart-cli: 4 files: 4 normalised; originals are in the Trash\n");
    ASSERT_EQ(run.out.find(files[0] + "\t"), 0u) << run.out;
    ASSERT_EQ(plenart::ListRuns().size(), 1u);
    EXPECT_EQ(plenart::ReadRun(plenart::ListRuns().at(0)).entries.size(), 4u);
    for (const std::string& f : files) EXPECT_NE(fixture::ReadFile(f), song.bytes) << f;
    const cli::Result undo = cli::Run({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    for (const std::string& f : files) EXPECT_EQ(fixture::ReadFile(f), song.bytes) << f;
}

// The list's JSON gives each run's start with its offset from UTC, so that a
// script reads the instant; the text list keeps the local time alone.
TEST_F(UndoTest, ListJsonTimesCarryTheirOffset) {
    const auto song = reliability::MakeSong();
    const std::string a = file("a.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", a}).exitCode, 0);
    const std::string id = plenart::ListRuns().at(0);
    // The id starts with the start in UTC: 20261214-201500-...
    const std::string utc = id.substr(0, 4) + "-" + id.substr(4, 2) + "-" + id.substr(6, 2) + "T" +
                            id.substr(9, 2) + ":" + id.substr(11, 2) + ":" + id.substr(13, 2);
    struct Zone {
        const char* tz;
        const char* offset;
    } zones[] = {{"UTC0", "+00:00"}, {"IST-5:30", "+05:30"}, {"NST3:30", "-03:30"}};
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        ::setenv("TZ", z.tz, 1);
        const std::string json = cli::Run({"undo", "--list", "--json"}).out;
        const size_t at = json.find("\"time\":\"");
        ASSERT_NE(at, std::string::npos) << json;
        const std::string time = json.substr(at + 8, 25);
        EXPECT_EQ(time.substr(19), z.offset) << json;
        if (std::string(z.offset) == "+00:00") {
            EXPECT_EQ(time.substr(0, 19), utc);
        }
        // Back to UTC, the instant is the id's.
        std::tm t{};
        ASSERT_NE(::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr);
        const int sign = time[19] == '-' ? -1 : 1;
        const long offset = sign * (std::stol(time.substr(20, 2)) * 3600 + std::stol(time.substr(23, 2)) * 60);
        std::tm back{};
        const std::time_t when = ::timegm(&t) - offset;
        ::gmtime_r(&when, &back);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &back);
        EXPECT_EQ(text, utc);
    }
    if (before) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
}

TEST_F(UndoTest, TwoRunsUndoneLaterFirstGiveBackTheFirstOriginals) {
    const auto song = reliability::MakeSong();
    const std::string a = file("a.wav", song.bytes), b = file("b.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", "--jobs", "1", a, b}).exitCode, 0);
    const Bytes compressed = fixture::ReadFile(a);
    ASSERT_EQ(cli::Run({"normalize", "--trash-originals", "--jobs", "1", a, b}).exitCode, 0);

    const cli::Result list = cli::Run({"undo", "--list"});
    ASSERT_EQ(list.exitCode, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = list.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(list.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << list.out;
    EXPECT_NE(lines[0].find("\tNormalize --level 0.1\t2 files\tcan be undone (2 files)"), std::string::npos);
    EXPECT_NE(lines[1].find("\tCompress\t2 files\tcannot be undone"), std::string::npos);
    const std::string normalizeRun = lines[0].substr(0, lines[0].find('\t'));
    const std::string compressRun = lines[1].substr(0, lines[1].find('\t'));
    const std::string json = cli::Run({"undo", "--list", "--json"}).out;
    EXPECT_NE(json.find("{\"id\":\"" + normalizeRun + "\",\"time\":"), std::string::npos) << json;
    EXPECT_NE(json.find("\"command\":\"Compress\",\"settings\":\"\",\"files\":2,\"undoable\":0,\"undone\":false}"),
              std::string::npos)
        << json;

    // The earlier run first: its results are gone, so nothing moves.
    const cli::Result early = cli::Run({"undo", compressRun});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.out, a + "\tChanged since the run; left as it is\n" + b +
                             "\tChanged since the run; left as it is\n");
    EXPECT_EQ(cli::Run({"undo", "--dry-run", normalizeRun}).out, a + "\tRestored\n" + b + "\tRestored\n");
    EXPECT_EQ(cli::Run({"undo"}).exitCode, 0);  // the normalize run
    EXPECT_EQ(fixture::ReadFile(a), compressed);
    EXPECT_EQ(cli::Run({"undo", compressRun}).exitCode, 0);
    EXPECT_EQ(fixture::ReadFile(a), song.bytes);
    EXPECT_EQ(fixture::ReadFile(b), song.bytes);
    EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{});
    const cli::Result none = cli::Run({"undo"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "plenart-cli: no run to undo\n");
}

TEST_F(UndoTest, UsageErrorsChangeNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"undo", "--list", "123"}, {"undo", "--list", "--dry-run"}, {"undo", "--frob"},
          {"undo", "1", "2"}}) {
        const cli::Result r = cli::Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.out, "");
    }
    const cli::Result unknown = cli::Run({"undo", "20000101-000000-000000"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "plenart-cli: run 20000101-000000-000000: there is no run 20000101-000000-000000; "
                           "nothing is undone\n");
}

// A run holds its file's lock: undo waits for it, and a stop while it waits
// leaves the file and the record as they were.
TEST_F(UndoTest, UndoWaitsForTheLockOfARun) {
    const auto song = reliability::MakeSong();
    const std::string path = file("song.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", path}).exitCode, 0);
    const Bytes result = fixture::ReadFile(path);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "waited");
        const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        cli::Child child = cli::Start({"undo"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(fixture::ReadFile(path), result);
        // Stopped, it ends while the lock is still held.
        if (stop) kill(child.pid, SIGTERM);
        cli::Result r = stop ? cli::Finish(child) : cli::Result{};
        ::close(held);
        if (!stop) r = cli::Finish(child);
        EXPECT_EQ(r.exitCode, stop ? 143 : 0) << r.err;
        if (stop) {
            EXPECT_NE(r.err.find("plenart-cli: stopped by SIGTERM\n"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("\tInterrupted\n"), std::string::npos) << r.out;
        }
        EXPECT_EQ(fixture::ReadFile(path), stop ? result : song.bytes);
        EXPECT_EQ(plenart::ReadRun(plenart::ListRuns().at(0)).undone, !stop);
    }
}

// A record whose head was cut short, or any byte of its head changed, moves
// nothing. (A damaged line after the head spoils only itself: see
// records_test.cpp.)
TEST_F(UndoTest, ADamagedRecordIsReportedAndNothingMoves) {
    const auto song = reliability::MakeSong();
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"cut short", [](std::string& r) { r.resize(20); }, "its record is cut short"},
        {"a changed byte in its head", [](std::string& r) { r[r.find("command\t") + 9] ^= 1; },
         "its record is damaged at line 3"},
        {"an empty record", [](std::string& r) { r.clear(); }, "its record is cut short"},
        {"a line of another kind in its head", [](std::string& r) { r.insert(r.find("settings\t"), "file\tx\t0\n"); },
         "its record is damaged at line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("song.wav", song.bytes);
        ASSERT_EQ(cli::Run({"normalize", "--trash-originals", path}).exitCode, 0);
        const Bytes result = fixture::ReadFile(path);
        const auto ids = plenart::ListRuns();
        ASSERT_EQ(ids.size(), 1u);
        const fs::path record = records() / (ids[0] + ".run");
        const Bytes bytes = fixture::ReadFile(record);
        std::string text(bytes.begin(), bytes.end());
        c.damage(text);
        fixture::WriteFile(record, Bytes(text.begin(), text.end()));

        const cli::Result undo = cli::Run({"undo", ids[0]});
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_EQ(undo.out, "");
        EXPECT_EQ(undo.err, "plenart-cli: run " + ids[0] + ": " + c.says + "; nothing is undone\n");
        EXPECT_EQ(fixture::ReadFile(path), result);
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{"song.wav"});
        EXPECT_NE(cli::Run({"undo", "--list"}).out.find("\tdamaged: " + std::string(c.says)), std::string::npos);
        // A message of the catalogue, which the window shows translated.
        EXPECT_EQ(plenart::English(plenart::ReadRun(ids[0]).damage), c.says);
        forget();
    }
}

// A run killed while it appended an entry leaves that line without its end;
// the entry comes before its file's rename, so the lines before it stand
// and the message names the file left as it is.
TEST_F(UndoTest, ALastLineCutShortByAKillLeavesTheLinesBeforeIt) {
    const auto song = reliability::MakeSong();
    const std::string a = file("a.wav", song.bytes), b = file("b.wav", song.bytes);
    ASSERT_EQ(cli::Run({"compress", "--trash-originals", "--jobs", "1", a, b}).exitCode, 0);
    const Bytes result = fixture::ReadFile(b);
    const std::string id = plenart::ListRuns().at(0);
    const fs::path record = records() / (id + ".run");
    // Killed while it wrote b's entry, before b's rename.
    const Bytes bytes = fixture::ReadFile(record);
    const std::string text(bytes.begin(), bytes.end());
    fs::resize_file(record, text.rfind("\nfile\t") + 1 + 5 + b.size() + 8);

    const cli::Result undo = cli::Run({"undo"});
    EXPECT_EQ(undo.exitCode, 0);
    EXPECT_EQ(undo.out, a + "\tRestored\n");
    EXPECT_EQ(undo.err, "plenart-cli: run " + id + ": its record ends in a line cut short, the entry of " + b +
                            "; that file is left as it is\nplenart-cli: run " + id + ": 1 file: 1 restored\n");
    EXPECT_EQ(fixture::ReadFile(a), song.bytes);
    EXPECT_EQ(fixture::ReadFile(b), result);
    // Marked undone after the cut line was dropped: the record reads whole.
    const plenart::RunRecordData run = plenart::ReadRun(id);
    EXPECT_EQ(plenart::English(run.damage), "");
    EXPECT_FALSE(run.lastLineCut);
    EXPECT_TRUE(run.undone);
}

// Folders swapped after the run: undo acts only in the very folders the run
// wrote in, whatever their paths lead to now.
TEST_F(UndoTest, ARecordIsNeverFollowedIntoAnotherFolder) {
    const auto song = reliability::MakeSong();
    struct Case {
        const char* name;
        const char* row;
        // Returns the folder that undo must leave alone.
        std::function<fs::path(const fs::path& sub, UndoTest& t)> swap;
    };
    const std::vector<Case> cases = {
        {"the folder is now a link to another", "Changed since the run; left as it is",
         [](const fs::path& sub, UndoTest& t) {
             const fs::path other = t.home_ / "other";
             fs::create_directories(other);
             fixture::WriteFile(other / "song.wav", Bytes(64, 'o'));
             fs::rename(sub, t.home_ / "moved");
             fs::create_directory_symlink(other, sub);
             return other;
         }},
        {"another folder holds a second name of the result", "Changed since the run; left as it is",
         [](const fs::path& sub, UndoTest& t) {
             const fs::path other = t.home_ / "other";
             fs::create_directories(other);
             fs::create_hard_link(sub / "song.wav", other / "song.wav");
             fs::rename(sub, t.home_ / "moved");
             fs::rename(other, sub);
             return fs::path(sub);
         }},
        {"the Trash's folder is another holding a second name of the original", "Original no longer in the Trash",
         [](const fs::path&, UndoTest& t) {
             const fs::path other = t.home_ / "other";
             fs::create_directories(other);
             fs::create_hard_link(t.trashFiles() / "song.wav", other / "song.wav");
             fs::rename(t.trashFiles(), t.home_ / "moved");
             fs::rename(other, t.trashFiles());
             return t.trashFiles();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sub = dir_ / "sub";
        fs::create_directories(sub);
        fixture::WriteFile(sub / "song.wav", song.bytes);
        ASSERT_EQ(cli::Run({"compress", "--trash-originals", (sub / "song.wav").string()}).exitCode, 0);
        const fs::path untouched = c.swap(sub, *this);
        std::map<std::string, Bytes> before;
        for (const auto& n : Listing(untouched)) before[n] = fixture::ReadFile(untouched / n);

        const cli::Result undo = cli::Run({"undo"});
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_EQ(undo.out, (sub / "song.wav").string() + "\t" + c.row + "\n");
        std::map<std::string, Bytes> after;
        for (const auto& n : Listing(untouched)) after[n] = fixture::ReadFile(untouched / n);
        EXPECT_EQ(after, before);
        fs::remove_all(sub);
        fs::remove_all(home_ / "other");
        fs::remove_all(home_ / "moved");
        forget();
    }
}

// An original kept by a copy on another file system comes back by a copy
// beside the path and one rename; a second undo finds nothing left to do.
TEST_F(UndoTest, AnOriginalKeptByACopyIsCopiedBackAndRenamedIntoPlace) {
    const auto song = reliability::MakeSong();
    const std::string path = file("song.wav", song.bytes);
    ::chmod(path.c_str(), 0640);
    struct stat original {};
    ASSERT_EQ(::stat(path.c_str(), &original), 0);
    // What a run does: the copy and its record in the Trash, the result in
    // the file's place.
    fs::create_directories(trashFiles());
    fs::create_directories(trashInfo());
    fs::copy_file(path, trashFiles() / "song.wav");
    fixture::WriteFile(trashInfo() / "song.wav.trashinfo", Bytes(10, 'i'));
    fixture::WriteFile(dir_ / "result.tmp", Bytes(400, 'r'));
    ::chmod((dir_ / "result.tmp").c_str(), 0640);
    fs::rename(dir_ / "result.tmp", path);
    struct stat copy {}, result {}, folder {};
    ASSERT_EQ(::stat((trashFiles() / "song.wav").c_str(), &copy), 0);
    ASSERT_EQ(::stat(path.c_str(), &result), 0);
    plenart::RunEntry e = plenart::EntryFor(path, original);
    e.kept = plenart::KeptBy::Copy;
    e.keptPath = (trashFiles() / "song.wav").string();
    e.infoPath = (trashInfo() / "song.wav.trashinfo").string();
    ASSERT_EQ(::stat(trashFiles().c_str(), &folder), 0);
    e.keptFolder = {folder.st_dev, folder.st_ino};
    ASSERT_EQ(::stat(trashInfo().c_str(), &folder), 0);
    e.infoFolder = {folder.st_dev, folder.st_ino};
    e.keptCopy = plenart::FileIdentity::Of(copy);
    e.result = plenart::FileIdentity::Of(result);
    std::string id;
    {
        plenart::RunRecord record("Compress", "");
        ASSERT_EQ(plenart::English(record.append(e)), "");
        id = record.id();
    }
    std::vector<std::string> rows;
    const auto undo = [&] {
        rows.clear();
        return plenart::UndoRun(id, {}, [&](const plenart::UndoOutcome& o) { rows.push_back(plenart::English(o.row)); });
    };
    EXPECT_EQ(undo().restored, 1u);
    EXPECT_EQ(rows, std::vector<std::string>{"Restored"});
    EXPECT_EQ(fixture::ReadFile(path), song.bytes);
    struct stat back {};
    ASSERT_EQ(::stat(path.c_str(), &back), 0);
    EXPECT_EQ(back.st_mode & 07777, 0640u);
    EXPECT_EQ(back.st_mtim.tv_sec, original.st_mtim.tv_sec);
    EXPECT_EQ(back.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
    EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{});
    EXPECT_EQ(Listing(trashInfo()), std::set<std::string>{});
    EXPECT_EQ(Listing(dir_.path()), std::set<std::string>{"song.wav"});
    EXPECT_EQ(undo().nothingToUndo, 1u);
    EXPECT_EQ(rows, std::vector<std::string>{"Nothing to undo"});
}

// Records of older runs go as new runs start; the Trash is not theirs to
// empty.
TEST_F(UndoTest, TheLast50RunsAreKept) {
    fs::create_directories(trashFiles());
    fixture::WriteFile(trashFiles() / "kept.wav", Bytes(5, 'k'));
    struct stat st {};
    ASSERT_EQ(::stat((trashFiles() / "kept.wav").c_str(), &st), 0);
    std::vector<std::string> ids;
    for (int i = 0; i < 53; ++i) {
        plenart::RunRecord record("Compress", "");
        plenart::RunEntry e = plenart::EntryFor((trashFiles() / "kept.wav").string(), st);
        ASSERT_EQ(plenart::English(record.append(e)), "");
        ids.push_back(record.id());
    }
    const std::vector<std::string> listed = plenart::ListRuns();
    ASSERT_EQ(listed.size(), plenart::kRunsKept);
    EXPECT_EQ(listed.front(), ids.back());
    EXPECT_EQ(listed.back(), ids[53 - plenart::kRunsKept]);
    EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{"kept.wav"});
}

// Kills at random moments of a run, then of an undo: every path holds its
// original or its result, and the undo after the kill finishes the job.
TEST_F(UndoTest, AKillDuringARunOrAnUndoLeavesOriginalsOrResultsAndUndoFinishes) {
    const auto song = reliability::MakeSong(40 * 8198 + 1);
    constexpr int kFiles = 12;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back(file("s" + std::to_string(i) + ".wav", song.bytes));
    const auto args = Args({"compress", "--trash-originals", "--jobs", "1"}, paths);
    const auto timed = [](const std::vector<std::string>& a) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(cli::Run(a).exitCode, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    const long runTook = timed(args);
    const Bytes result = fixture::ReadFile(paths[0]);
    const long undoTook = timed({"undo"});
    std::mt19937 random(20261214);
    int partial = 0;  // kills that left some files back and some not
    const auto check = [&](const char* when, int i) {
        size_t back = 0;
        for (const auto& p : paths) {
            const Bytes now = fixture::ReadFile(p);
            ASSERT_TRUE(now == song.bytes || now == result) << when << " kill " << i << ": " << p;
            back += now == song.bytes;
        }
        partial += back > 0 && back < paths.size();
    };
    const auto allBack = [&](const char* when, int i, bool clean) {
        const cli::Result undo = cli::Run({"undo"});
        EXPECT_TRUE(undo.exitCode == 0 || undo.err == "plenart-cli: no run to undo\n") << undo.err;
        for (const auto& p : paths) ASSERT_EQ(fixture::ReadFile(p), song.bytes) << when << " kill " << i << ": " << p;
        // A run killed in its write leaves its temporary to the next run.
        if (clean) {
            EXPECT_EQ(Listing(dir_.path()).size(), paths.size()) << "a leftover stayed";
        }
    };
    for (int i = 0; i < 6; ++i) {
        std::uniform_int_distribution<long> delay(0, runTook);
        cli::Child child = cli::Start(args);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        cli::Finish(child);
        check("run", i);
        allBack("run", i, false);
        forget();
    }
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(cli::Run(args).exitCode, 0);
        std::uniform_int_distribution<long> delay(0, undoTook * 5 / 4);
        cli::Child child = cli::Start({"undo"});
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        cli::Finish(child);
        check("undo", i);
        allBack("undo", i, true);
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{});
        EXPECT_EQ(Listing(trashInfo()), std::set<std::string>{});
        forget();
    }
    std::cout << partial << " of 12 kills landed amid the files\n";
}

// What a run that kept song.wav's original in the home Trash leaves: the
// kept entry (a copy of its own, or a link to the original), its record,
// the result at the path, and the run's record, which says the entry was
// kept as recorded. The run's id.
std::string KeptRun(UndoTest& t, const std::string& path, plenart::KeptBy by, plenart::KeptBy recorded,
                    const Bytes& resultBytes = Bytes(400, 'r')) {
    struct stat original {};
    EXPECT_EQ(::stat(path.c_str(), &original), 0);
    fs::create_directories(t.trashFiles());
    fs::create_directories(t.trashInfo());
    const fs::path kept = t.trashFiles() / "song.wav";
    if (by == plenart::KeptBy::Copy)
        fs::copy_file(path, kept);
    else
        fs::create_hard_link(path, kept);
    fixture::WriteFile(t.trashInfo() / "song.wav.trashinfo", Bytes(10, 'i'));
    fixture::WriteFile(fs::path(path).parent_path() / "result.tmp", resultBytes);
    fs::rename(fs::path(path).parent_path() / "result.tmp", path);
    struct stat copy {}, result {}, folder {};
    EXPECT_EQ(::stat(kept.c_str(), &copy), 0);
    EXPECT_EQ(::stat(path.c_str(), &result), 0);
    plenart::RunEntry e = plenart::EntryFor(path, original);
    e.kept = recorded;
    e.keptPath = kept.string();
    e.infoPath = (t.trashInfo() / "song.wav.trashinfo").string();
    EXPECT_EQ(::stat(t.trashFiles().c_str(), &folder), 0);
    e.keptFolder = {folder.st_dev, folder.st_ino};
    EXPECT_EQ(::stat(t.trashInfo().c_str(), &folder), 0);
    e.infoFolder = {folder.st_dev, folder.st_ino};
    e.keptCopy = plenart::FileIdentity::Of(copy);
    e.result = plenart::FileIdentity::Of(result);
    plenart::RunRecord record("Compress", "");
    EXPECT_EQ(plenart::English(record.append(e)), "");
    return record.id();
}

struct NotOurs {
    const char* name;
    plenart::KeptBy by, recorded;
    bool needsRoot;
    // What another user, or the user's slip, did to the Trash after the run.
    std::function<void(UndoTest&)> act;
};
void PrintTo(const NotOurs& c, std::ostream* os) { *os << c.name; }

class UndoFromOwnTrash : public UndoTest, public ::testing::WithParamInterface<NotOurs> {};

// Undo puts back only what lies in a Trash of the user's own, closed to
// others, and only as the run left it there: else the file stays as it is
// and the row says why.
TEST_P(UndoFromOwnTrash, LeavesTheFileWhenTheKeptOriginalIsNotAsTheRunLeftIt) {
    const NotOurs& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const auto song = reliability::MakeSong();
    const std::string path = file("song.wav", song.bytes);
    const std::string id = KeptRun(*this, path, c.by, c.recorded);
    c.act(*this);
    const Bytes result = fixture::ReadFile(path);
    std::vector<std::string> rows;
    const plenart::UndoSummary s =
        plenart::UndoRun(id, {}, [&](const plenart::UndoOutcome& o) { rows.push_back(plenart::English(o.row)); });
    EXPECT_EQ(s.restored, 0u);
    EXPECT_EQ(rows, std::vector<std::string>{"Original not in a Trash of yours; left as it is"});
    EXPECT_EQ(fixture::ReadFile(path), result);
    EXPECT_TRUE(fs::exists(trashFiles() / "song.wav"));
}

constexpr uid_t kAnother = 4321;

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoFromOwnTrash,
    ::testing::Values(
        NotOurs{"FilesFolderOpenToOthers", plenart::KeptBy::Copy, plenart::KeptBy::Copy, false,
                [](UndoTest& test) { ::chmod(test.trashFiles().c_str(), 0777); }},
        NotOurs{"TrashFolderOpenToOthers", plenart::KeptBy::Link, plenart::KeptBy::Link, false,
                [](UndoTest& test) { ::chmod(test.trashFiles().parent_path().c_str(), 0777); }},
        NotOurs{"FilesFolderOfAnother", plenart::KeptBy::Copy, plenart::KeptBy::Copy, true,
                [](UndoTest& test) { ASSERT_EQ(::chown(test.trashFiles().c_str(), kAnother, kAnother), 0); }},
        NotOurs{"CopyOfAnother", plenart::KeptBy::Copy, plenart::KeptBy::Copy, true,
                [](UndoTest& test) {
                    ASSERT_EQ(::chown((test.trashFiles() / "song.wav").c_str(), kAnother, kAnother), 0);
                }},
        // Recorded as the original itself, but another file.
        NotOurs{"LinkToAnotherFile", plenart::KeptBy::Copy, plenart::KeptBy::Link, false, [](UndoTest&) {}}),
    [](const auto& p) { return std::string(p.param.name); });

struct AfterKilledUndo {
    const char* name;
    bool byRun;  // the next run finds the leftover, else the next undo
};
void PrintTo(const AfterKilledUndo& c, std::ostream* os) { *os << c.name; }

class KilledUndo : public UndoTest, public ::testing::WithParamInterface<AfterKilledUndo> {};

// An undo killed (by a hook, not by timing) while it copies an original
// back beside the file leaves its temporary half written: the next undo,
// or the next run on the file, removes it.
TEST_P(KilledUndo, ItsTemporaryIsRemovedByTheNextUndoOrRun) {
    const auto song = reliability::MakeSong(3 << 20);
    const std::string path = file("song.wav", song.bytes);
    // A result that a run takes up again.
    const std::string id =
        KeptRun(*this, path, plenart::KeptBy::Copy, plenart::KeptBy::Copy, reliability::MakeSong(5000).bytes);
    const pid_t child = fork();
    if (child == 0) {
        faults::Injector injector;
        // The second block written: the first is whole, the rest not yet.
        injector.beforeNth(faults::Call::Write, 2, [] { _exit(42); });
        plenart::UndoRun(id, {}, nullptr);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "not killed where aimed";
    ASSERT_EQ(Listing(dir_.path()).size(), 2u) << "no temporary left to find";
    if (GetParam().byRun) {
        plenart::Listener quiet;
        plenart::ProcessFile(path, plenart::Command::Compress, 0, quiet, {});
    } else {
        EXPECT_EQ(plenart::UndoRun(id, {}, nullptr).restored, 1u);
        EXPECT_EQ(fixture::ReadFile(path), song.bytes);
    }
    EXPECT_EQ(Listing(dir_.path()), std::set<std::string>{"song.wav"});
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledUndo,
                         ::testing::Values(AfterKilledUndo{"NextUndo", false}, AfterKilledUndo{"NextRun", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
