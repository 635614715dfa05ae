// Undo under injected faults: whichever system call of an undo fails, every
// path holds its original or the run's result, the record stays readable,
// and an undo without the fault finishes the job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/run_record.h"
#include "commands/undo.h"
#include "data_home.h"
#include "fault_injection.h"
#include "support/wav_fixture.h"

namespace {

using faults::Call;
using fixture::Bytes;
namespace fs = std::filesystem;

std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

plenart::FolderIdentity FolderOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_dev, st.st_ino};
}

class UndoFaultTest : public ::testing::Test {
public:
    fs::path trashFiles() const { return home_ / "data" / "Trash" / "files"; }
    fs::path trashInfo() const { return home_ / "data" / "Trash" / "info"; }

    // What a run leaves: one original kept as a second name, one as a copy,
    // their results in place, and the record. Its id.
    std::string run() {
        fs::remove_all(home_ / "data");
        fs::remove_all(home_ / "state");
        for (const auto& name : Listing(dir_.path())) fs::remove(dir_ / name);
        fs::create_directories(trashFiles());
        fs::create_directories(trashInfo());
        plenart::RunRecord record("Compress", "");
        for (const auto& [name, kept] : kFiles) {
            const fs::path path = dir_ / name;
            fixture::WriteFile(path, Original(name));
            struct stat original {};
            EXPECT_EQ(::stat(path.c_str(), &original), 0);
            if (kept == plenart::KeptBy::Link)
                fs::create_hard_link(path, trashFiles() / name);
            else
                fs::copy_file(path, trashFiles() / name);
            fixture::WriteFile(trashInfo() / (name + ".trashinfo"), Bytes(10, 'i'));
            if (kept == plenart::KeptBy::InPlace) {
                fixture::WriteFile(path, Result(name));
            } else {
                fixture::WriteFile(dir_ / "result.tmp", Result(name));
                fs::rename(dir_ / "result.tmp", path);
            }
            struct stat copy {}, result {};
            EXPECT_EQ(::stat((trashFiles() / name).c_str(), &copy), 0);
            EXPECT_EQ(::stat(path.c_str(), &result), 0);
            plenart::RunEntry e = plenart::EntryFor(path.string(), original);
            e.kept = kept;
            e.keptPath = (trashFiles() / name).string();
            e.infoPath = (trashInfo() / (name + ".trashinfo")).string();
            e.keptFolder = FolderOf(trashFiles());
            e.infoFolder = FolderOf(trashInfo());
            e.keptCopy = plenart::FileIdentity::Of(copy);
            e.result = plenart::FileIdentity::Of(result);
            EXPECT_EQ(plenart::English(record.append(e)), "");
        }
        return record.id();
    }

    static Bytes Original(const std::string& name) { return Bytes(3000 + name.size(), 'o'); }
    static Bytes Result(const std::string& name) { return Bytes(700 + name.size(), 'r'); }

    const std::vector<std::pair<std::string, plenart::KeptBy>> kFiles = {
        {"linked.wav", plenart::KeptBy::Link},
        {"copied.wav", plenart::KeptBy::Copy},
        {"rewritten.wav", plenart::KeptBy::InPlace}};
    fixture::TempDir home_, dir_;

private:
    reliability::OwnHome own_{home_.path().string()};
};

plenart::UndoSummary Undo(const std::string& id) {
    return plenart::UndoRun(id, {}, [](const plenart::UndoOutcome&) {});
}

TEST_F(UndoFaultTest, EachCallOfAnUndoFailedOnceLosesNothingAndASecondUndoFinishes) {
    // Every call an undo of this run makes, in kind and number.
    std::vector<std::pair<Call, int>> cases;
    {
        const std::string id = run();
        faults::Injector in;
        const plenart::UndoSummary s = Undo(id);
        ASSERT_EQ(s.restored, kFiles.size());
        for (int k = 0; k < faults::kCallKinds; ++k)
            for (int n = 1; n <= in.calls(static_cast<Call>(k)); ++n) cases.emplace_back(static_cast<Call>(k), n);
        // The copy is read, written and given its times back; the one for
        // the file rewritten in place is written into that file.
        for (Call c : {Call::Read, Call::Write, Call::Pwrite, Call::Futimens, Call::Openat, Call::Renameat,
                       Call::Unlinkat})
            EXPECT_GT(in.calls(c), 0) << faults::CallName(c);
    }
    for (const auto& [call, n] : cases) {
        if (call == Call::Geteuid) continue;  // cannot fail
        const std::string label = std::string(faults::CallName(call)) + " #" + std::to_string(n);
        const std::string id = run();
        {
            faults::Injector in;
            in.failNth(call, n, faults::Fault::Eio);
            Undo(id);
            EXPECT_EQ(in.injected(), 1) << label;
        }
        for (const auto& [name, kept] : kFiles) {
            const Bytes now = fixture::ReadFile(dir_ / name);
            const bool original = now == Original(name);
            // Written back into the file itself, an original may be there in
            // part; the next undo writes it whole.
            EXPECT_TRUE(original || now == Result(name) || kept == plenart::KeptBy::InPlace) << label << ": " << name;
            // Until the original is back, it stays in the Trash.
            if (!original) {
                EXPECT_EQ(fixture::ReadFile(trashFiles() / name), Original(name)) << label << ": " << name;
            }
        }
        EXPECT_EQ(plenart::English(plenart::ReadRun(id).damage), "") << label;

        Undo(id);
        for (const auto& [name, kept] : kFiles)
            EXPECT_EQ(fixture::ReadFile(dir_ / name), Original(name)) << label << ": " << name;
        EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"linked.wav", "copied.wav", "rewritten.wav"}))
            << label;
        EXPECT_EQ(Listing(trashFiles()), std::set<std::string>{}) << label;
        EXPECT_EQ(Listing(trashInfo()), std::set<std::string>{}) << label;
        const plenart::RunRecordData after = plenart::ReadRun(id);
        EXPECT_EQ(plenart::English(after.damage), "") << label;
        EXPECT_TRUE(after.undone) << label;
    }
}

}  // namespace
