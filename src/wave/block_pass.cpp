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

#include "wave/file_io.h"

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

// Writes the blocks back on a thread of its own, and when asked reads them
// ahead there too, while the algorithm works on the blocks between, so that
// the system calls and the arithmetic overlap. Every block is still read
// once and written once, whole, at its own place and in order. A failing
// read ends the reading at its block; a failing write ends all writing, and
// no later block is written. Either failure reaches the pass at the block
// where it happened.
class BlockPipeline {
public:
    struct Block {
        unsigned char* data = nullptr;
        uint64_t offset = 0;
        size_t bytes = 0;
    };

    BlockPipeline(WaveFile& file, WaveFile* output, SampleRange range, size_t blockSize, bool readAhead)
        : file_(file),
          output_(output),
          readAhead_(readAhead),
          range_(range),
          blockSize_(blockSize),
          slotWords_((blockSize + 7) / 8),
          buffer_(std::make_unique<uint64_t[]>(kSlots * slotWords_)),
          nextRead_(range.begin) {
        if (nextRead_ >= range_.end) readEnded_ = true;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            throw FileError("Cannot rewrite " + FileNamePart(file.path()) + ": " + e.what());
        }
    }
    // Blocks handed back are written even when the pass ends by an error,
    // as they would have been had each been written at once.
    ~BlockPipeline() { stop(); }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // The next block, or false at the end of the samples or of the file.
    bool next(Block& block) {
        std::unique_lock lock(mutex_);
        if (!readAhead_) readHere(lock);
        if (taken_ == read_ && !readEnded_ && !writeError_) {
            // Waking costs a system call on each side: wait for a batch.
            mainWaits_ = true;
            ready_.wait(lock, [&] { return writeError_ || mainReady(); });
            mainWaits_ = false;
        }
        if (writeError_) std::rethrow_exception(writeError_);
        if (taken_ == read_) {
            if (readError_) std::rethrow_exception(readError_);
            return false;
        }
        const Place& p = places_[taken_ % kSlots];
        block = {slot(taken_), p.offset, p.bytes};
        ++taken_;
        return true;
    }
    // Hands the block from next() back to be written; unchanged zeros need
    // no write, so that a hole stays a hole.
    void done(bool unchangedZeros) {
        std::lock_guard lock(mutex_);
        places_[done_ % kSlots].unchangedZeros = unchangedZeros;
        ++done_;
        if (ioWaits_ && done_ - written_ >= kBatch) work_.notify_one();
    }
    // Waits for every write; throws the first failure.
    void finish() {
        stop();
        if (writeError_) std::rethrow_exception(writeError_);
    }
    // After stop(), a failed write belongs to an earlier block than any
    // failure on the pass's side.
    std::exception_ptr writeFailure() {
        stop();
        return writeError_;
    }

private:
    static constexpr size_t kSlots = 128;
    static constexpr size_t kBatch = 32;
    struct Place {
        uint64_t offset = 0;
        size_t bytes = 0;
        bool unchangedZeros = false;
    };

    unsigned char* slot(size_t n) {
        return reinterpret_cast<unsigned char*>(buffer_.get() + (n % kSlots) * slotWords_);
    }

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            work_.notify_one();
        }
        thread_.join();
    }

    // Reads the next block on the pass's own thread, into a slot whose
    // write is done.
    void readHere(std::unique_lock<std::mutex>& lock) {
        if (readEnded_ || writeError_) return;
        if (read_ - written_ == kSlots) {
            mainWaits_ = true;
            ready_.wait(lock, [&] { return writeError_ || read_ - written_ < kSlots; });
            mainWaits_ = false;
            if (writeError_) return;
        }
        readNext(lock);
    }

    // Reads the next block into its slot, without the lock while reading;
    // the lock is held again when it returns or throws.
    void readNext(std::unique_lock<std::mutex>& lock) {
        const size_t n = read_;
        const uint64_t offset = nextRead_;
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(blockSize_, range_.end - offset));
        lock.unlock();
        size_t got = 0;
        try {
            got = file_.readAt(offset, slot(n), ask);
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
        places_[n % kSlots] = {offset, got, false};
        if (got > 0) ++read_;
        nextRead_ += got;
        if (got < ask || nextRead_ >= range_.end) readEnded_ = true;
    }

    bool mainReady() const { return readEnded_ || read_ - taken_ >= kBatch; }

    void write(const Place& p, const unsigned char* data) {
        if (output_) {
            // The output is a fresh file of the full length: zeros are there.
            if (AllZero(data, p.bytes)) return;
            output_->writeAt(p.offset, data, p.bytes);
            return;
        }
        if (p.unchangedZeros) return;
        // Another program may have cut the file short since the block was
        // read: writing it back would grow the file again, with a hole.
        struct stat st {};
        if (Sys().fstat(file_.fd(), &st) != 0) file_.fail("write", errno);
        if (p.offset + p.bytes > static_cast<uint64_t>(st.st_size))
            throw FileError("Cannot write " + FileNamePart(file_.path()) +
                            ": the file was shortened by another program");
        file_.writeAt(p.offset, data, p.bytes);
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (written_ < done_) {
                const size_t from = written_, to = done_;
                lock.unlock();
                size_t n = from;
                try {
                    for (; n < to; ++n) {
                        const Place& p = places_[n % kSlots];
                        write(p, slot(n));
                    }
                } catch (...) {
                    lock.lock();
                    written_ = n;
                    writeError_ = std::current_exception();
                    if (mainWaits_) ready_.notify_one();
                    return;
                }
                lock.lock();
                written_ = to;
                if (mainWaits_) ready_.notify_one();
                continue;
            }
            if (readAhead_ && !stopping_ && !readEnded_ && read_ - written_ < kSlots) {
                try {
                    readNext(lock);
                } catch (...) {
                    readError_ = std::current_exception();
                    readEnded_ = true;
                }
                if (mainWaits_ && mainReady()) ready_.notify_one();
                continue;
            }
            if (stopping_) return;
            ioWaits_ = true;
            work_.wait(lock, [&] { return stopping_ || done_ - written_ >= kBatch; });
            ioWaits_ = false;
        }
    }

    WaveFile& file_;
    WaveFile* const output_;
    const bool readAhead_;
    const SampleRange range_;
    const size_t blockSize_;
    const size_t slotWords_;
    // 64-bit words, so that every slot is aligned for any sample.
    std::unique_ptr<uint64_t[]> buffer_;
    Place places_[kSlots];
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    // Blocks counted from the first: read, taken by the pass, handed back, written.
    size_t read_ = 0, taken_ = 0, done_ = 0, written_ = 0;
    uint64_t nextRead_;
    bool readEnded_ = false, stopping_ = false, ioWaits_ = false, mainWaits_ = false;
    std::exception_ptr readError_, writeError_;
    std::thread thread_;
};

void InspectPass(WaveFile& file, SampleRange range, size_t blockSize, BlockSteps& steps) {
    // One fixed buffer for the whole pass, aligned for any sample.
    alignas(8) unsigned char buffer[kLargestBlock];
    for (uint64_t pos = range.begin; pos < range.end;) {
        size_t ask = static_cast<size_t>(std::min<uint64_t>(blockSize, range.end - pos));
        size_t got = file.readAt(pos, buffer, ask);
        if (got == 0) break;
        steps.samples(buffer, got / range.sampleBytes, got);
        steps.afterWrite(got);
        steps.display(got);
        pos += got;
        if (got < ask) break;
    }
}

void RewritePass(WaveFile& file, WaveFile* output, SampleRange range, size_t blockSize, BlockSteps& steps) {
    BlockPipeline pipeline(file, output, range, blockSize, steps.readAhead());
    try {
        BlockPipeline::Block b;
        while (pipeline.next(b)) {
            const bool zeros = AllZero(b.data, b.bytes);
            steps.samples(b.data, b.bytes / range.sampleBytes, b.bytes);
            pipeline.done(zeros && AllZero(b.data, b.bytes));
            steps.afterWrite(b.bytes);
            steps.display(b.bytes);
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
