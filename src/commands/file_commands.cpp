#include "commands/file_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "level/compressor.h"
#include "level/normalizer.h"
#include "level/rounding.h"
#include "wave/file_io.h"
#include "wave/replace.h"
#include "text/message.h"
#include "wave/trailing_tag.h"
#include "wave/trash.h"
#include "wave/wave_header.h"
#include "commands/command_parts.h"
#include "commands/file_check.h"
#include "commands/run_record.h"

namespace plenart {
namespace {

class PeakPass : public BlockSteps {
public:
    PeakPass(Progress& p, SampleFormat format) : finder(format), progress_(p) {}
    void samples(unsigned char* p, size_t count, size_t) override { finder.scanBytes(p, count); }
    void display(size_t bytes) override { progress_.advance(bytes); }
    PeakFinder finder;

private:
    Progress& progress_;
};

class ScalePass : public BlockSteps {
public:
    ScalePass(Progress& p, SampleFormat format, double gainPercent)
        : progress_(p), scaler_(format, gainPercent), readAhead_(!format.isPlain16()) {}
    void samples(unsigned char* p, size_t count, size_t) override { scaler_.processBytes(p, count); }
    void display(size_t bytes) override { progress_.advance(bytes); }
    // Only the 16-bit table is cheaper than a read.
    bool readAhead() const override { return readAhead_; }

private:
    Progress& progress_;
    SampleScaler scaler_;
    bool readAhead_;
};

class CompressPass : public BlockSteps {
public:
    CompressPass(Progress& p, Listener& l, SampleFormat format) : compressor(format), progress_(p), listener_(l) {}
    void samples(unsigned char* p, size_t count, size_t) override { compressor.processBytes(p, count); }
    void afterWrite(size_t) override { counted_ = compressor.finishBlock(); }
    bool readAhead() const override { return true; }
    void display(size_t bytes) override {
        progress_.advance(bytes);
        if (counted_) listener_.blockLevel(RoundToInt(compressor.blockAverage()));
    }
    Compressor compressor;

private:
    Progress& progress_;
    Listener& listener_;
    bool counted_ = false;
};

// Watches a rewrite for a change: until some block comes back other than
// it was read, each is compared with a copy taken before the steps ran, so
// that an ordinary file pays for one block only.
class ChangeWatch : public BlockSteps {
public:
    explicit ChangeWatch(BlockSteps& steps) : steps_(steps) {}
    void samples(unsigned char* p, size_t count, size_t bytes) override {
        if (changed_) return steps_.samples(p, count, bytes);
        before_.assign(p, p + bytes);
        steps_.samples(p, count, bytes);
        changed_ = std::memcmp(before_.data(), p, bytes) != 0;
    }
    void afterWrite(size_t bytes) override { steps_.afterWrite(bytes); }
    void display(size_t bytes) override { steps_.display(bytes); }
    bool readAhead() const override { return steps_.readAhead(); }
    bool changed() const { return changed_; }

private:
    BlockSteps& steps_;
    std::vector<unsigned char> before_;
    bool changed_ = false;
};

std::string AbsoluteIn(const HeldFolder& folder, const std::string& name) {
    const std::string at = folder.absolute();
    return at.empty() ? at : (at == "/" ? "" : at) + "/" + name;
}

std::string LevelText(double level) { return std::to_string(RoundToInt(level)); }

// A float file with a NaN or an infinite sample has no peak to move and no
// gain to ride; it is refused before anything is written.
FileOutcome NotFinite(const std::string& name, Listener& listener) {
    listener.status(Message(TextId::StatusNotFinite, {name}));
    return Outcome(FileOutcome::Kind::Refused, Message(TextId::RowNotFinite));
}

FileOutcome Normalize(WaveFile& file, const SampleRange& range, SampleFormat format, uint64_t fileSize,
                      double level, Listener& listener, Output& output,
                      std::optional<double> albumPeak = std::nullopt) {
    using Kind = FileOutcome::Kind;
    const std::string name = FileNamePart(file.path());
    listener.status(Message(TextId::StatusAnalysing, {name}));
    Progress progress(listener, 2 * fileSize);
    progress.stoppable = true;
    PeakPass peak(progress, format);
    RunBlockPass(file, range, kNormalizerBlock, PassMode::Inspect, peak);
    const double peak16 = peak.finder.peak16();
    if (!peak.finder.finite()) {
        progress.reset();
        return NotFinite(name, listener);
    }
    if (peak16 == 0) {
        // No peak to move: no logarithm of zero, no division by zero, no write.
        progress.reset();
        if (peak.finder.samples() == 0) return NoAudio(name, listener);
        listener.status(Message(TextId::StatusSilent, {name}));
        return Outcome(Kind::Silent, Message(TextId::RowSilent));
    }
    int peakLevel = PeakLevel(peak16);
    listener.peakLevel(peakLevel);
    FileOutcome done = Outcome(Kind::Done, Message(TextId::RowLevel, {std::to_string(peakLevel)}), peakLevel);
    if (output.dryRun()) {
        progress.reset();
        return done;
    }

    const double gain = GainPercent(TargetAmplitude(level), albumPeak ? std::max(*albumPeak, peak16) : peak16);
    if (albumPeak) done.gainDb = 20.0 * std::log10(1.0 + gain / 100.0);
    if (listener.stopRequested()) throw Stopped{};
    WaveFile* into = output.open(range);
    progress.stoppable = output.stoppable();
    listener.status(Message(TextId::StatusNormalising, {name, LevelText(level) + "dB"}));
    ScalePass scale(progress, format, gain);
    ChangeWatch watch(scale);
    RunBlockPass(file, range, kNormalizerBlock, PassMode::Rewrite, watch, into);
    // Every byte as it was: nothing takes the file's place.
    if (watch.changed() || output.writesUnchanged()) output.finish();
    progress.reset();
    listener.status(Message(TextId::StatusNormalised, {name, LevelText(level) + "dB"}));
    return done;
}

FileOutcome Compress(WaveFile& file, const SampleRange& range, SampleFormat format, uint64_t dataSize,
                     Listener& listener, Output& output) {
    Progress progress(listener, dataSize);
    listener.status(Message(TextId::StatusCompressing, {FileNamePart(file.path())}));
    if (format.isFloat()) {
        progress.stoppable = true;
        PeakPass scan(progress, format);
        RunBlockPass(file, range, kNormalizerBlock, PassMode::Inspect, scan);
        progress.reset();
        progress.rewind();
        if (!scan.finder.finite()) return NotFinite(FileNamePart(file.path()), listener);
    }
    const size_t block = CompressorBlock(format.bytes());
    CompressPass pass(progress, listener, format);
    if (output.dryRun()) {
        progress.stoppable = true;
        RunBlockPass(file, range, block, PassMode::Inspect, pass);
    } else {
        if (listener.stopRequested()) throw Stopped{};
        WaveFile* into = output.open(range);
        progress.stoppable = output.stoppable();
        ChangeWatch watch(pass);
        RunBlockPass(file, range, block, PassMode::Rewrite, watch, into);
        // No block, or every byte as it was: nothing to put in the file's place.
        if (pass.compressor.blockCount() != 0 && (watch.changed() || output.writesUnchanged())) output.finish();
    }
    progress.reset();
    // A file cut short since its information was read may hold no whole
    // sample by now: nothing was changed, and there is no average to divide.
    if (pass.compressor.blockCount() == 0) return NoAudio(FileNamePart(file.path()), listener);
    listener.status(Message(TextId::StatusCompressed, {FileNamePart(file.path())}));
    int n = pass.compressor.result();
    return Outcome(FileOutcome::Kind::Done, Message(TextId::RowLevel, {std::to_string(n)}), n);
}

class InPlace : public Output {
public:
    InPlace(WaveFile& file, bool sync) : file_(file), sync_(sync) {}
    void finish() override {
        if (sync_) file_.syncData();
        changed_ = true;
    }
    bool changed() const override { return changed_; }

private:
    WaveFile& file_;
    bool sync_;
    bool changed_ = false;
};

class DryRun : public Output {
public:
    bool dryRun() const override { return true; }
};

// The result as a new file in the output folder; the original is only read.
class ElsewhereOutput : public Output {
public:
    ElsewhereOutput(WaveFile& file, const struct stat& st, const std::string& name, const ProcessOptions& options,
                    Listener& listener)
        : file_(file), st_(st), name_(name), options_(options), listener_(listener),
          shownAs_(options.outputFolder->path == "/" ? "/" + name : options.outputFolder->path + "/" + name) {}

    WaveFile* open(const SampleRange& range) override {
        result_ = std::make_unique<NewFile>(file_, st_, *options_.outputFolder->folder, name_, shownAs_);
        result_->copyOutside(range);
        return &result_->output();
    }
    bool stoppable() const override { return true; }
    bool writesUnchanged() const override { return true; }
    void finish() override {
        if (listener_.stopRequested()) throw Stopped{};
        const Replacement::Committed c = result_->place(options_.sync, options_.outputFolder->overwrite);
        changed_ = true;
        if (!c.warning.empty()) listener_.notice(c.warning);
    }
    bool changed() const override { return changed_; }

private:
    WaveFile& file_;
    struct stat st_;
    std::string name_;
    const ProcessOptions& options_;
    Listener& listener_;
    std::string shownAs_;
    std::unique_ptr<NewFile> result_;
    bool changed_ = false;
};

// Keeping the original was asked for and no way of keeping it worked;
// nothing was changed.
struct NotKept {
    MessageArg why;
};

// A replace by a temporary where that keeps what the file is, else in place.
// Where the original is to be kept, it is kept first or nothing is done.
class SafeOutput : public Output {
public:
    SafeOutput(WaveFile& file, const struct stat& st, const HeldFolder& folder, const std::string& name,
               const ProcessOptions& options, Listener& listener)
        : file_(file), st_(st), folder_(folder), name_(name), options_(options), listener_(listener) {}
    // A file to be rewritten in place and left before its first byte (in
    // use, a failing read) needs no copy in the Trash.
    ~SafeOutput() override {
        if (!replacement_ && !changed_ && entry_.kept() && !file_.writingBegan()) DropFromTrash(entry_);
    }

    WaveFile* open(const SampleRange& range) override {
        if (options_.batch)
            options_.batch->removeLeftovers(folder_, name_, file_, st_);
        else
            RemoveLeftovers(folder_, name_, file_, st_);
        Message why = options_.inPlace ? Message(TextId::WhyAskedFor) : ReplaceObstacle(file_, st_, folder_);
        if (why.empty()) {
            try {
                replacement_ = std::make_unique<Replacement>(file_, st_, folder_, name_);
                replacement_->copyOutside(range);
                return &replacement_->output();
            } catch (const CannotReplace& e) {
                why = e.message();
                replacement_.reset();
            }
        }
        if (options_.trashOriginals) {
            // Before the first byte is rewritten, and the way back durable.
            entry_ = CopyIntoTrash(file_, Absolute(), st_);
            if (!entry_.kept()) throw NotKept{entry_.why};
            if (options_.record && !record(keptEntry(KeptBy::InPlace))) {
                DropFromTrash(entry_);
                entry_ = TrashEntry{};
                throw NotKept{Message(TextId::WhyRecordUnwritten)};
            }
        }
        if (!options_.inPlace)
            listener_.notice(Message(options_.trashOriginals ? TextId::NoticeInPlaceCopyKept : TextId::NoticeInPlace,
                                 {file_.path(), why}));
        return nullptr;
    }
    bool stoppable() const override { return replacement_ != nullptr; }
    bool replaced() const override { return replaced_; }
    bool changed() const override { return changed_; }
    bool originalKept() const override { return changed_ && entry_.kept() && options_.trashOriginals; }
    void finish() override {
        if (!replacement_) {
            if (options_.sync) file_.syncData();
            changed_ = true;
            if (recorded_) options_.record->settle(recordIndex_, FileIdentity::Of(file_.refresh()));
            return;
        }
        if (listener_.stopRequested()) throw Stopped{};
        auto keep = [&](const FileIdentity& result) {
            // A stop during the sync still finds the original in its place.
            if (listener_.stopRequested()) throw Stopped{};
            if (!options_.trashOriginals) return;
            entry_ = LinkIntoTrash(folder_.fd(), name_, Absolute(), st_);
            if (!entry_.kept()) entry_ = CopyIntoTrash(file_, Absolute(), st_);
            if (!entry_.kept()) throw NotKept{entry_.why};
            if (!options_.record) return;
            RunEntry e = keptEntry(entry_.byCopy ? KeptBy::Copy : KeptBy::Link);
            // The rename sets its change time: noted once it is done.
            e.result = result;
            e.result.ctime = {};
            // Durable before the rename, or no rename: a crash after it
            // finds the entry, and a file undo does not know of is never
            // replaced.
            if (!record(e)) throw NotKept{Message(TextId::WhyRecordUnwritten)};
        };
        Replacement::Committed c;
        try {
            c = replacement_->commit(FileIdentity::Of(st_), options_.sync, keep);
        } catch (...) {
            // The original stays where it was: no second copy of it in the Trash.
            if (!replacement_->committed()) {
                DropFromTrash(entry_);
                entry_ = TrashEntry{};
            }
            throw;
        }
        replaced_ = changed_ = true;
        if (recorded_) options_.record->settle(recordIndex_, c.identity);
        if (options_.batch) options_.batch->add(c.identity);
        if (!c.warning.empty()) listener_.notice(c.warning);
    }

private:
    std::string Absolute() const {
        const std::string folder = folder_.absolute();
        if (folder.empty()) return {};
        return (folder == "/" ? "" : folder) + "/" + name_;
    }
    // What undo needs of the file as the run found it.
    RunEntry entryNow() const {
        RunEntry e;
        e.path = Absolute();
        e.original = FileIdentity::Of(st_);
        struct stat fs {};
        if (Sys().fstat(folder_.fd(), &fs) == 0) e.folder = {fs.st_dev, fs.st_ino};
        return e;
    }
    // The entry of the original kept as entry_.
    RunEntry keptEntry(KeptBy how) const {
        RunEntry e = entryNow();
        e.kept = how;
        e.keptPath = entry_.keptPath;
        e.infoPath = entry_.infoPath;
        // As the keeping found them on its descriptors: a path looked up
        // again may lead into another user's folder by now.
        e.keptFolder = {entry_.filesDev, entry_.filesIno};
        e.infoFolder = {entry_.infoDev, entry_.infoIno};
        // The original itself when linked; a copy has its own.
        e.keptCopy = FileIdentity::Of(entry_.keptStat);
        return e;
    }
    // False, with a notice of the cause, when the entry is not durable.
    bool record(const RunEntry& e) {
        const MessageArg why =
            e.path.empty() ? MessageArg(Message(TextId::WhyPathUnknown)) : options_.record->append(e, &recordIndex_);
        if (why.empty()) return recorded_ = true;
        listener_.notice(Message(TextId::RecordUnwritten, {name_, why}));
        return false;
    }

    WaveFile& file_;
    struct stat st_;
    const HeldFolder& folder_;
    std::string name_;
    const ProcessOptions& options_;
    Listener& listener_;
    std::unique_ptr<Replacement> replacement_;
    TrashEntry entry_;
    size_t recordIndex_ = 0;
    bool recorded_ = false;
    bool replaced_ = false;
    bool changed_ = false;
};

enum class Locked { Yes, Stopped };

// Waits for any other run on the file; where locks are not supported, goes
// on without.
Locked Lock(WaveFile& file, bool shared, Listener& listener) {
    for (;;) {
        if (Sys().flock(file.fd(), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return Locked::Yes;
        if (errno != EWOULDBLOCK && errno != EINTR) return Locked::Yes;
        if (listener.stopRequested()) return Locked::Stopped;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FileOutcome Failed(const Message& message) {
    FileOutcome o = Outcome(FileOutcome::Kind::Failed, Message(TextId::RowError, {message}));
    o.message = message;
    return o;
}

FileOutcome Interrupted(Listener& listener, const std::string& path) {
    listener.status(Message(TextId::StatusInterrupted, {FileNamePart(path)}));
    return Outcome(FileOutcome::Kind::Interrupted, Message(TextId::RowInterrupted));
}

FileOutcome InUseBy(Listener& listener, const Message& message) {
    listener.status(message);
    FileOutcome o = Outcome(FileOutcome::Kind::Failed, Message(TextId::RowInUse));
    o.message = message;
    return o;
}

// Passes everything on, and ends the file as a stop would, leaving it as it
// was, as soon as another program opens it for writing.
class WriterWatch : public Listener {
public:
    WriterWatch(Listener& inner, WaveFile& file) : inner_(inner), file_(file) {}
    void status(const Message& text) override { inner_.status(text); }
    void info(const WaveInfo& info) override { inner_.info(info); }
    void progress(uint64_t position, uint64_t maximum) override { inner_.progress(position, maximum); }
    void peakLevel(int level) override { inner_.peakLevel(level); }
    void blockLevel(int64_t level) override { inner_.blockLevel(level); }
    void notice(const Message& text) override { inner_.notice(text); }
    bool stopRequested() override {
        file_.checkNoWriter(false);
        return inner_.stopRequested();
    }

private:
    Listener& inner_;
    WaveFile& file_;
};

// A recording still going on, or a file cut short, is told of whatever
// becomes of the file.
void NoticeUnfinished(const WaveHeader& h, const std::string& name, Listener& listener) {
    if (!h.isWave) return;
    if (h.placeholderSizes)
        listener.notice(Message(TextId::NoticePlaceholderSizes, {name}));
    else if (h.dataStart <= h.fileSize && h.dataSize > h.fileSize - h.dataStart)
        listener.notice(Message(TextId::NoticeDataBeyondEnd,
                            {name, std::to_string(h.dataSize), std::to_string(h.fileSize - h.dataStart)}));
}

}  // namespace

bool ScaleSamples(WaveFile& file, const SampleRange& range, SampleFormat format, double gainPercent,
                  Progress& progress, WaveFile* into) {
    ScalePass scale(progress, format, gainPercent);
    ChangeWatch watch(scale);
    RunBlockPass(file, range, kNormalizerBlock, PassMode::Rewrite, watch, into);
    return watch.changed();
}

FileOutcome NormalizeFile(WaveFile& file, const SampleRange& range, uint64_t fileSize, double level,
                          Listener& listener, SampleFormat format) {
    InPlace output(file, false);
    return Normalize(file, range, format, fileSize, level, listener, output);
}

FileOutcome CompressFile(WaveFile& file, const SampleRange& range, uint64_t dataSize, Listener& listener,
                         SampleFormat format) {
    InPlace output(file, false);
    return Compress(file, range, format, dataSize, listener, output);
}

FileOutcome ProcessFile(const std::string& path, Command command, double level, Listener& listener) {
    return ProcessFile(path, command, level, listener, ProcessOptions{});
}

FilePeak MeasurePeak(const std::string& path, Listener& listener) {
    FilePeak result;
    try {
        WaveFile file(path, Access::ReadOnly);
        const WaveHeader header = ReadWaveHeader(file);
        const TrailingTag tag = ReadTrailingTag(file);
        const WaveClass kind = ClassifyWave(header);
        if (Message why = RefusalRow(kind); !why.empty()) {
            result.why = why;
            return result;
        }
        const std::string name = FileNamePart(path);
        listener.status(Message(TextId::StatusAnalysing, {name}));
        Progress progress(listener, header.fileSize);
        progress.stoppable = true;
        PeakPass peak(progress, kind.format);
        RunBlockPass(file, SamplesOf(header, tag), kNormalizerBlock, PassMode::Inspect, peak);
        progress.reset();
        if (!peak.finder.finite())
            result.why = Message(TextId::RowNotFinite);
        else if (peak.finder.peak16() == 0)
            result.why = Message(peak.finder.samples() == 0 ? TextId::RowNoAudio : TextId::RowSilent);
        else
            result.peak16 = peak.finder.peak16();
    } catch (const Stopped&) {
        result.why = Message(TextId::RowInterrupted);
    } catch (const std::exception& e) {
        result.why = MessageOf(e);
    }
    return result;
}

FileOutcome ProcessFile(const std::string& path, Command command, double level, Listener& listener,
                        const ProcessOptions& options) {
    using Kind = FileOutcome::Kind;
    auto missing = [&] {
        listener.status(Message(TextId::RowMissing));
        return Outcome(Kind::Missing, Message(TextId::RowMissing));
    };
    auto unopenable = [&] {
        listener.status(Message(TextId::RowUnopenable));
        return Outcome(Kind::Unopenable, Message(TextId::RowUnopenable));
    };
    // Gone, or a name that cannot be reached; a failing disk is another thing.
    auto absent = [&] {
        const int e = errno;
        return e == ENOENT || e == ENOTDIR || e == EACCES || e == ELOOP || e == ENAMETOOLONG ? missing()
                                                                                             : unopenable();
    };
    // Not through another's link in a shared folder, anywhere on the way.
    struct stat walked {};
    if (!MayFollow(path, &walked)) return unopenable();
    struct stat seen {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return absent();
    std::string target = path;
    if (S_ISLNK(seen.st_mode)) {
        if (Sys().fstatat(AT_FDCWD, path.c_str(), &seen, 0) != 0) return absent();
        target = ReplaceTarget(path);
    }
    const std::string name = FileNamePart(target);
    try {
        std::unique_ptr<HeldFolder> folder;
        try {
            folder = std::make_unique<HeldFolder>(FolderPart(target), name);
        } catch (const FileError&) {
            return unopenable();
        }
        std::unique_ptr<WaveFile> file;
        struct stat st {};
        for (int attempt = 0;; ++attempt) {
            try {
                // Read only until written: a descriptor of ours open for
                // writing would keep the lease below from being granted.
                file = std::make_unique<WaveFile>(folder->fd(), name, path, Access::ReadUntilWritten);
            } catch (const FileError&) {
                return unopenable();
            }
            if (Lock(*file, options.dryRun, listener) == Locked::Stopped) return Interrupted(listener, path);
            // A run that held the lock may have put its result in the
            // file's place meanwhile: then that result is the file.
            st = file->refresh();
            struct stat now {};
            if (Sys().fstatat(folder->fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return absent();
            if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) break;
            if (attempt == 100) return Failed(Message(TextId::ErrorKeepsBeingReplaced, {FileNamePart(path)}));
            file.reset();
        }
        // The folder walked and checked, not one a link put there since.
        struct stat held {};
        if (walked.st_ino != 0 && (Sys().fstat(folder->fd(), &held) != 0 || held.st_dev != walked.st_dev ||
                                   held.st_ino != walked.st_ino))
            return unopenable();
        // A second name that a run killed before its rename left in the Trash
        // is no other hard link: it goes, and the file is replaced.
        if (!options.dryRun && st.st_nlink > 1 && SettleLeftoverLink(AbsoluteIn(*folder, name), st))
            st = file->refresh();
        if (options.batch) {
            if (options.batch->contains(FileIdentity::Of(st)))
                return Outcome(Kind::SameFile, Message(TextId::RowSameFile));
            options.batch->add(FileIdentity::Of(st));
        }

        // Before anything is read: no other program may write the file
        // during its turn. A dry run changes nothing and need not ask.
        const bool othersWriting = !options.dryRun && file->othersWriting();
        WaveHeader header = ReadWaveHeader(*file);
        NoticeUnfinished(header, FileNamePart(path), listener);
        if (othersWriting) return InUseBy(listener, Message(TextId::ErrorInUse, {FileNamePart(path)}));
        WriterWatch watched(listener, *file);
        TrailingTag tag = ReadTrailingTag(*file);
        listener.info(MakeWaveInfo(path, header));
        const WaveClass kind = ClassifyWave(header);
        if (Message why = RefusalRow(kind); !why.empty()) return Outcome(Kind::Refused, why);

        SampleRange range = SamplesOf(header, tag);
        if (range.wholeSamples() == 0) return NoAudio(FileNamePart(path), listener);

        std::unique_ptr<Output> output;
        if (options.dryRun)
            output = std::make_unique<DryRun>();
        else if (options.outputFolder)
            output = std::make_unique<ElsewhereOutput>(*file, st, FileNamePart(path), options, watched);
        else if (options.inPlace && !options.trashOriginals)
            output = std::make_unique<InPlace>(*file, options.sync);
        else
            output = std::make_unique<SafeOutput>(*file, st, *folder, name, options, watched);
        FileOutcome o =
            command == Command::Compress
                ? Compress(*file, range, kind.format, header.dataSize, watched, *output)
            : options.loudnessTarget
                ? NormalizeLoudness(*file, range, kind.format, header, *options.loudnessTarget,
                                    options.truePeakCeiling, watched, *output,
                                    options.albumLoudness ? &*options.albumLoudness : nullptr)
                : Normalize(*file, range, kind.format, header.fileSize, level, watched, *output,
                            options.albumPeak);
        o.originalInTrash = output->originalKept();
        o.changed = output->changed();
        // Rewritten where it lies: a later row naming it meets it as it is now.
        struct stat after {};
        if (options.batch && o.changed && !output->replaced() && Sys().fstat(file->fd(), &after) == 0)
            options.batch->add(FileIdentity::Of(after));
        // Once replaced, the original's descriptor holds nothing to report.
        if (!output->replaced())
            file->close();
        else if (options.batch)
            options.batch->closeLater(file->release());
        return o;
    } catch (const Stopped&) {
        return Interrupted(listener, path);
    } catch (const InUse& e) {
        return InUseBy(listener, e.message());
    } catch (const NotKept& e) {
        listener.status(Message(TextId::StatusNotKept, {FileNamePart(path)}));
        FileOutcome o = Outcome(Kind::NotKept, Message(TextId::RowNotKept, {e.why}));
        o.message = Message(TextId::ErrorNotKept, {FileNamePart(path), e.why});
        return o;
    } catch (const std::exception& e) {
        return Failed(MessageOf(e));
    }
}

}  // namespace plenart
