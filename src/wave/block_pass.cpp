#include "wave/block_pass.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "wave/file_io.h"
#include "text/message.h"

namespace plenart {
namespace {

bool AllZero(const unsigned char* b, size_t bytes) {
    return std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
}

}  // namespace

SampleRange SamplesOf(const WaveHeader& h, const TrailingTag& tag) {
    SampleRange r;
    if (!h.isWave) return r;
    r.begin = h.dataStart;
    r.end = DataEnd(h);
    if (tag.present && h.fileSize >= kTagSize) r.end = std::min(r.end, h.fileSize - kTagSize);
    if (r.end < r.begin) r.end = r.begin;
    if (const WaveClass c = ClassifyWave(h); c.processed()) r.sampleBytes = c.format.bytes();
    return r;
}

namespace {

// Reads and writes go in windows of whole blocks, about 1 MiB, as system
// calls cost far more per call than per byte; the blocks inside a window stay
// the units of the arithmetic. A range of up to kThreadedFrom windows is
// done on the caller's thread alone: a second thread would not pay for
// itself.
constexpr size_t kWindowTarget = size_t{1} << 20;
constexpr uint64_t kThreadedFrom = 2;

size_t WindowFor(size_t block) { return std::max<size_t>(1, kWindowTarget / block) * block; }

// One window of the range and what the pass made of its blocks.
struct Window {
    unsigned char* data = nullptr;
    uint64_t offset = 0;
    size_t bytes = 0;
    // Blocks the pass has run through; only these are written back.
    size_t blocksDone = 0;
    // Per block: all zeros before and after the pass, so that a rewrite in
    // place leaves it alone and a hole stays a hole.
    std::vector<char> unchangedZeros;
};

// Where the windows come from and go to: reads, checked writes, no threads.
class WindowIo {
public:
    WindowIo(WaveFile& file, WaveFile* output, SampleRange range, size_t blockSize)
        : file_(file), output_(output), range_(range), blockSize_(blockSize), window_(WindowFor(blockSize)) {}

    size_t windowBytes() const { return window_; }
    size_t blockSize() const { return blockSize_; }
    bool atEnd() const { return ended_ || next_ >= range_.end; }

    // Reads the next window into w; false at the end of the samples or of
    // the file.
    bool read(Window& w) {
        if (atEnd()) return false;
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(window_, range_.end - next_));
        const size_t got = file_.readAt(next_, w.data, ask);
        w.offset = next_;
        w.bytes = got;
        w.blocksDone = 0;
        next_ += got;
        if (got < ask) ended_ = true;
        return got > 0;
    }

    // Writes back the blocks the pass ran through, in runs between the
    // blocks that need no write.
    void write(const Window& w) {
        const size_t done = std::min(w.bytes, w.blocksDone * blockSize_);
        size_t at = 0;
        while (at < done) {
            while (at < done && skip(w, at)) at += blockSize_;
            size_t end = at;
            while (end < done && !skip(w, end)) end += blockSize_;
            end = std::min(end, done);
            if (end > at) writeRun(w.offset + at, w.data + at, end - at);
            at = end;
        }
    }

private:
    bool skip(const Window& w, size_t at) const {
        // The output is a fresh file of the full length: zeros are there.
        if (output_) return AllZero(w.data + at, std::min(blockSize_, w.bytes - at));
        return w.unchangedZeros[at / blockSize_] != 0;
    }

    void writeRun(uint64_t offset, const unsigned char* data, size_t bytes) {
        if (output_) {
            output_->writeAt(offset, data, bytes);
            return;
        }
        // Another program may have cut the file short since the window was
        // read: writing it back would grow the file again, with a hole.
        struct stat st {};
        if (Sys().fstat(file_.fd(), &st) != 0) file_.fail("write", errno);
        if (offset + bytes > static_cast<uint64_t>(st.st_size))
            throw FileError(Message(TextId::ErrorShortened, {FileNamePart(file_.path())}));
        file_.writeAt(offset, data, bytes);
    }

    WaveFile& file_;
    WaveFile* const output_;
    const SampleRange range_;
    const size_t blockSize_;
    const size_t window_;
    uint64_t next_ = range_.begin;
    bool ended_ = false;
};

// Memory for windows, aligned for any sample.
class WindowMemory {
public:
    WindowMemory(size_t windows, size_t bytes)
        : words_((bytes + 7) / 8), memory_(std::make_unique_for_overwrite<uint64_t[]>(windows * words_)) {}
    unsigned char* at(size_t n) { return reinterpret_cast<unsigned char*>(memory_.get() + n * words_); }

private:
    size_t words_;
    std::unique_ptr<uint64_t[]> memory_;
};

// Runs the steps over a window's blocks, in order. For a rewrite in place it
// notes the blocks that are zeros and stay zeros. A step that throws leaves
// blocksDone at the blocks finished before it.
void RunSteps(Window& w, const SampleRange& range, size_t blockSize, BlockSteps& steps, bool noteZeros) {
    const size_t blocks = (w.bytes + blockSize - 1) / blockSize;
    if (noteZeros) w.unchangedZeros.assign(blocks, 0);
    for (size_t k = 0; k < blocks; ++k) {
        unsigned char* p = w.data + k * blockSize;
        const size_t bytes = std::min(blockSize, w.bytes - k * blockSize);
        const bool zeros = noteZeros && AllZero(p, bytes);
        steps.samples(p, bytes / range.sampleBytes, bytes);
        if (zeros) w.unchangedZeros[k] = AllZero(p, bytes);
        w.blocksDone = k + 1;
        steps.afterWrite(bytes);
        steps.display(bytes);
    }
}

// Writes the windows back on a thread of its own, and when asked reads them
// ahead there too, while the steps run on the windows between, so that the
// system calls and the arithmetic overlap. Every window is still read once
// and written once, at its own place and in order. A failing read ends the
// reading at its window; a failing write ends all writing, and no later
// window is written. Either failure reaches the pass at the window where it
// happened.
class WindowPipeline {
public:
    WindowPipeline(WindowIo& io, const std::string& path, bool readAhead)
        : io_(io), readAhead_(readAhead), memory_(kSlots, io.windowBytes()) {
        for (size_t n = 0; n < kSlots; ++n) slots_[n].data = memory_.at(n);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            throw FileError(Message(TextId::ErrorRewrite, {FileNamePart(path), std::string(e.what())}));
        }
    }
    // Windows handed back are written even when the pass ends by an error.
    ~WindowPipeline() { stop(); }
    WindowPipeline(const WindowPipeline&) = delete;
    WindowPipeline& operator=(const WindowPipeline&) = delete;

    // The next window, or nullptr at the end of the samples or of the file.
    Window* next() {
        std::unique_lock lock(mutex_);
        if (!readAhead_ && !readEnded_ && !writeError_) {
            ready_.wait(lock, [&] { return writeError_ || read_ - written_ < kSlots; });
            if (!writeError_) readNext(lock);
        }
        ready_.wait(lock, [&] { return writeError_ || taken_ < read_ || readEnded_; });
        if (writeError_) std::rethrow_exception(writeError_);
        if (taken_ == read_) {
            if (readError_) std::rethrow_exception(readError_);
            return nullptr;
        }
        return &slots_[taken_++ % kSlots];
    }
    // Hands the window from next() back to be written.
    void done() {
        std::lock_guard lock(mutex_);
        ++done_;
        work_.notify_one();
    }
    // Waits for every write; throws the first failure.
    void finish() {
        stop();
        if (writeError_) std::rethrow_exception(writeError_);
    }
    // After stop(), a failed write belongs to an earlier window than any
    // failure on the pass's side.
    std::exception_ptr writeFailure() {
        stop();
        return writeError_;
    }

private:
    // Two windows for the steps to work on while two are read or written.
    static constexpr size_t kSlots = 4;

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            work_.notify_one();
        }
        thread_.join();
    }

    // Reads the next window into its slot, without the lock while reading;
    // the lock is held again when it returns or throws.
    void readNext(std::unique_lock<std::mutex>& lock) {
        Window& w = slots_[read_ % kSlots];
        lock.unlock();
        bool got = false;
        try {
            got = io_.read(w);
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
        if (got) ++read_;
        if (!got || io_.atEnd()) readEnded_ = true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (written_ < done_) {
                Window& w = slots_[written_ % kSlots];
                lock.unlock();
                try {
                    io_.write(w);
                } catch (...) {
                    lock.lock();
                    writeError_ = std::current_exception();
                    ready_.notify_one();
                    return;
                }
                lock.lock();
                ++written_;
                ready_.notify_one();
                continue;
            }
            if (readAhead_ && !stopping_ && !readEnded_ && read_ - written_ < kSlots) {
                try {
                    readNext(lock);
                } catch (...) {
                    readError_ = std::current_exception();
                    readEnded_ = true;
                }
                ready_.notify_one();
                continue;
            }
            if (stopping_) return;
            work_.wait(lock, [&] {
                return stopping_ || written_ < done_ || (readAhead_ && !readEnded_ && read_ - written_ < kSlots);
            });
        }
    }

    WindowIo& io_;
    const bool readAhead_;
    WindowMemory memory_;
    Window slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    // Windows counted from the first: read, taken by the pass, handed back, written.
    size_t read_ = 0, taken_ = 0, done_ = 0, written_ = 0;
    bool readEnded_ = false, stopping_ = false;
    std::exception_ptr readError_, writeError_;
    std::thread thread_;
};

void InspectPass(WaveFile& file, SampleRange range, size_t blockSize, BlockSteps& steps) {
    WindowIo io(file, nullptr, range, blockSize);
    WindowMemory memory(1, static_cast<size_t>(std::min<uint64_t>(io.windowBytes(), range.bytes())));
    Window w;
    w.data = memory.at(0);
    while (io.read(w)) RunSteps(w, range, blockSize, steps, false);
}

// The rewrite on the caller's thread alone, window by window.
void PlainRewrite(WindowIo& io, bool inPlace, SampleRange range, BlockSteps& steps) {
    WindowMemory memory(1, static_cast<size_t>(std::min<uint64_t>(io.windowBytes(), range.bytes())));
    Window w;
    w.data = memory.at(0);
    while (io.read(w)) {
        try {
            RunSteps(w, range, io.blockSize(), steps, inPlace);
        } catch (...) {
            io.write(w);
            throw;
        }
        io.write(w);
    }
}

void RewritePass(WaveFile& file, WaveFile* output, SampleRange range, size_t blockSize, BlockSteps& steps) {
    WindowIo io(file, output, range, blockSize);
    const bool inPlace = output == nullptr;
    if (range.bytes() <= kThreadedFrom * io.windowBytes()) {
        PlainRewrite(io, inPlace, range, steps);
        return;
    }
    WindowPipeline pipeline(io, file.path(), steps.readAhead());
    try {
        while (Window* w = pipeline.next()) {
            try {
                RunSteps(*w, range, blockSize, steps, inPlace);
            } catch (...) {
                pipeline.done();
                throw;
            }
            pipeline.done();
        }
    } catch (...) {
        if (std::exception_ptr earlier = pipeline.writeFailure()) std::rethrow_exception(earlier);
        throw;
    }
    pipeline.finish();
}

}  // namespace

void RunBlockPass(WaveFile& file, SampleRange range, size_t blockSize, PassMode mode, BlockSteps& steps,
                  WaveFile* output) {
    if (range.sampleBytes == 0) range.sampleBytes = 1;
    blockSize = std::min(blockSize, kLargestBlock);
    // Whole samples in every block but the last.
    if (blockSize >= range.sampleBytes) blockSize -= blockSize % range.sampleBytes;
    if (mode == PassMode::Rewrite)
        RewritePass(file, output, range, blockSize, steps);
    else
        InspectPass(file, range, blockSize, steps);
}

}  // namespace plenart
