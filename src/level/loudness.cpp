#include "level/loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "level/cpu_level.h"
#include "level/kernels.h"
#include "level/loudness_kernels.h"
#include "level/sample_codec.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace plenart {

namespace {

using loudness::kLaneBlock;
using loudness::WeighState;

// The weight of each channel in the usual WAV order for its count: 0 for the
// LFE, 1.41 for the surrounds at the sides (60 to 110 degrees off centre).
double ChannelWeight(unsigned channels, unsigned c) {
    constexpr double kSide = 1.41;
    if (c >= 8) return 1.0;
    switch (channels) {
    case 1:
    case 2:
    case 3: return 1.0;
    case 4: return c >= 2 ? kSide : 1.0;
    case 5: return c >= 3 ? kSide : 1.0;
    case 6: return c == 3 ? 0.0 : c >= 4 ? kSide : 1.0;
    case 7: return c == 3 ? 0.0 : c >= 5 ? kSide : 1.0;
    default: return c == 3 ? 0.0 : c >= 6 ? kSide : 1.0;
    }
}

// The weights from an extensible file's speaker mask, as LoudnessMeter
// describes; empty where the mask names no speaker.
std::vector<double> MaskWeights(unsigned channels, uint32_t mask) {
    constexpr uint32_t kDefined = 0x3FFFF, kLfe = 0x8, kBack = 0x10 | 0x20, kSide = 0x200 | 0x400;
    mask &= kDefined;
    if (mask == 0) return {};
    std::vector<double> w(channels, 1.0);
    unsigned c = 0;
    for (uint32_t bit = 1; bit <= mask && c < channels; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        if (bit == kLfe)
            w[c] = 0.0;
        else if ((bit & kSide) != 0 || ((bit & kBack) != 0 && (mask & kSide) == 0))
            w[c] = 1.41;
        ++c;
    }
    return w;
}

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// How a chunk of the signal is measured in lanes. A chunk holds `segments`
// stretches of segmentFrames frames each, interleaved as they came, after
// `lead` frames of what came before (silence before the signal's start).
// Lane s * channels + c is channel c of stretch s, and the lanes past the
// last are silent padding; a row holds one frame of every lane. Split, every
// stretch starts its weighting afresh at the top of its lead-in, which is
// long enough for the filter to forget that start (its slowest pole decays
// by e^-24 in 100 ms), so that stretches run side by side in a vector and
// chunks side by side on threads. Where that would take too much memory, one
// stretch a chunk carries the filter's state from the chunk before, and the
// lead-in is the true peak's history only.
struct Layout {
    unsigned channels = 0;
    unsigned segments = 1;
    size_t lanes = kLaneBlock;
    size_t lead = 0;
    size_t segmentFrames = 0;
    bool carry = false;

    size_t chunkFrames() const { return segments * segmentFrames; }
    size_t samples() const { return (lead + chunkFrames()) * channels; }
};

constexpr size_t kChunkSamples = size_t{1} << 20;
constexpr size_t kChunkBytesAtMost = size_t{8} << 20;
// Rows turned into lanes at a time: a tile that stays in the nearest cache.
constexpr size_t kTileRows = 256;

Layout Plan(uint32_t rate, unsigned channels) {
    Layout l;
    l.channels = channels;
    const size_t lead = std::max<size_t>(loudness::kPeakHistory + 1, (rate + 9) / 10);
    for (unsigned s = static_cast<unsigned>(kLaneBlock / std::gcd(kLaneBlock, size_t{channels})); s >= 1; s /= 2) {
        l.segments = s;
        l.lanes = RoundUp(size_t{s} * channels, kLaneBlock);
        l.lead = lead;
        // Stretches several lead-ins long, so that the lead-ins cost little.
        l.segmentFrames = std::max(kChunkSamples / (size_t{s} * channels), 4 * lead);
        if (l.samples() * sizeof(float) <= kChunkBytesAtMost) return l;
    }
    l.segments = 1;
    l.lanes = RoundUp(channels, kLaneBlock);
    l.lead = loudness::kPeakHistory + 1;
    l.segmentFrames = std::max<size_t>(1024, kChunkSamples / channels);
    l.carry = true;
    return l;
}

// The last chunk, measured once the signal ends, in stretches just long
// enough for its frames: a short signal runs its own length through the
// lanes, not a whole chunk's, and no lane runs on far past its data.
Layout Fit(Layout l, size_t frames) {
    if (!l.carry) l.segmentFrames = std::max<size_t>(1, (frames + l.segments - 1) / l.segments);
    return l;
}

// Subnormal numbers cost x86 processors some hundred times the arithmetic
// of normal ones, and the weighting's output decays into them over digital
// silence: while it measures, the meter flushes results that would be
// subnormal to zero and reads subnormal operands as zero (FTZ, DAZ), at
// every level alike, and puts the caller's setting back after (lemma L1 in
// docs/exactness.md).
class FlushSubnormals {
public:
#if defined(__x86_64__)
    FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kBits); }
    ~FlushSubnormals() { _mm_setcsr((_mm_getcsr() & ~kBits) | (saved_ & kBits)); }
#else
    FlushSubnormals() = default;
#endif
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
#if defined(__x86_64__)
    static constexpr unsigned kBits = 0x8040;  // MXCSR's FTZ and DAZ
    unsigned saved_;
#endif
};

// 16-bit samples as floats, full scale at 32768 as BS.1770's meters read them.
void From16(const int16_t* s, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(s[i]) * (1.0f / 32768.0f);
}

// The samples at p as 16-bit ones the meter can hold as they are, or null.
const int16_t* AsPlain16(SampleFormat format, const unsigned char* p) {
    if (!format.isPlain16() || !codec::kNativeLittle || reinterpret_cast<uintptr_t>(p) % alignof(int16_t) != 0)
        return nullptr;
    return reinterpret_cast<const int16_t*>(p);
}

// Samples interleaved as they came: the lead-in, then the chunk's frames.
// 16-bit samples stay 16-bit (half the bytes to copy and to hold) until
// anything else arrives; from then on the meter holds floats. The buffer
// grows as frames come, so that a short signal does not pay for a whole
// chunk's memory.
struct Chunk {
    bool wide = false;            // in `values`; else in `narrow`
    std::vector<int16_t> narrow;  // full scale at 32768
    std::vector<float> values;
    size_t full = 0;              // the samples of a whole chunk
    uint64_t first = 0;           // the signal's frame after the lead-in
    size_t frames = 0;            // frames filled after the lead-in

    size_t size() const { return wide ? values.size() : narrow.size(); }

    // Room for `start` samples at first, up to `samples` in all.
    void hold(bool asFloats, size_t samples, size_t start) {
        wide = asFloats;
        full = samples;
        narrow = {};
        values = {};
        reach(std::min(start, samples));
    }

    // Room for the first `samples` (at most a whole chunk's); new room is
    // silence. The capacity doubles, never past a whole chunk.
    void reach(size_t samples) {
        if (size() >= samples) return;
        const size_t n = std::min(full, samples);
        auto grow = [&](auto& v) {
            if (v.capacity() < n) v.reserve(std::min(full, std::max(n, 2 * v.capacity())));
            v.resize(n);
        };
        if (wide)
            grow(values);
        else
            grow(narrow);
    }

    // The 16-bit samples, as floats from now on.
    void widen() {
        values.resize(narrow.size());
        From16(narrow.data(), narrow.size(), values.data());
        narrow = {};
        wide = true;
    }
};

// What the chunks measured so far add up to.
struct Totals {
    std::vector<double> energy;  // weighted sums of squares, one a 100 ms sub-block
    std::vector<double> peaks;   // one a channel
};

// The fixed parts of one measurement, shared by the threads that measure.
struct Engine {
    Layout layout;
    uint64_t subFrames;  // frames in 100 ms, rounded as BS.1770's meters do
    loudness::KWeighting weighting;
    loudness::TruePeakFilter truePeak;
    loudness::Kernels kernels;
    std::vector<double> weights;  // one a channel

    Engine(uint32_t rate, unsigned channels, uint32_t mask)
        : layout(Plan(rate, channels)),
          subFrames((rate + 5) / 10),
          weighting(loudness::DesignKWeighting(rate)),
          truePeak(loudness::DesignTruePeak(rate)),
          kernels(ActiveKernels().meter) {
        weights = MaskWeights(channels, mask);
        if (weights.empty())
            for (unsigned c = 0; c < channels; ++c) weights.push_back(ChannelWeight(channels, c));
    }

    static size_t ownFrames(const Layout& l, const Chunk& chunk, unsigned s) {
        const size_t start = s * l.segmentFrames;
        return chunk.frames > start ? std::min(l.segmentFrames, chunk.frames - start) : 0;
    }

    // The frames before the next chunk: the end of this one. A chunk only
    // ever follows one as wide or wider.
    void copyTail(const Chunk& from, Chunk& to) const {
        const size_t n = layout.lead * layout.channels, at = layout.samples() - n;
        if (!to.wide)
            std::copy_n(from.narrow.begin() + static_cast<std::ptrdiff_t>(at), n, to.narrow.begin());
        else if (from.wide)
            std::copy_n(from.values.begin() + static_cast<std::ptrdiff_t>(at), n, to.values.begin());
        else
            From16(from.narrow.data() + at, n, to.values.data());
    }

    // Rows [begin, end) of the chunk as lanes, from tile row 0 on. Rows
    // before the chunk, the peak's history for the lead-in's first rows,
    // are silence; no row that counts reaches back to them.
    void turn(const Layout& l, const Chunk& chunk, std::ptrdiff_t begin, std::ptrdiff_t end, float* tile) const {
        const unsigned channels = l.channels;
        if (begin < 0) {
            const std::ptrdiff_t silent = std::min<std::ptrdiff_t>(-begin, end - begin);
            std::fill(tile, tile + static_cast<size_t>(silent) * l.lanes, 0.0f);
            tile += static_cast<size_t>(silent) * l.lanes;
            begin += silent;
        }
        if (begin == end) return;
        const auto rows = static_cast<size_t>(end - begin);
        if (!chunk.wide) {
            std::array<const int16_t*, kLaneBlock> from{};
            for (unsigned s = 0; s < l.segments; ++s)
                from[s] = chunk.narrow.data() + (static_cast<size_t>(begin) + s * l.segmentFrames) * channels;
            kernels.turn16(from.data(), l.segments, channels, rows, l.lanes, tile);
            return;
        }
        for (unsigned s = 0; s < l.segments; ++s) {
            float* to = tile + s * channels;
            const float* from = chunk.values.data() + (static_cast<size_t>(begin) + s * l.segmentFrames) * channels;
            if (channels == 2) {
                // A stereo frame moves as one 64-bit word.
                for (size_t k = 0; k < rows; ++k) std::memcpy(to + k * l.lanes, from + 2 * k, 2 * sizeof(float));
            } else if (channels == 1) {
                for (size_t k = 0; k < rows; ++k) to[k * l.lanes] = from[k];
            } else {
                for (size_t k = 0; k < rows; ++k) std::copy(from + k * channels, from + (k + 1) * channels, to + k * l.lanes);
            }
        }
    }

    // Measures the chunk's own frames, laid out as l says, into `into`.
    // Split, the weighting starts from rest at the top of the lead-in;
    // carried, from and into *carried.
    void measure(const Layout& l, const Chunk& chunk, std::vector<WeighState>* carried, Totals& into) const {
        const FlushSubnormals flush;
        const size_t blocks = l.lanes / kLaneBlock;
        constexpr size_t kHistory = loudness::kPeakHistory;
        std::vector<WeighState> state = carried ? *carried : std::vector<WeighState>(blocks, WeighState{});
        std::vector<double> energy(l.lanes);
        std::vector<float> peak(l.lanes);
        std::vector<float> tile((kHistory + kTileRows) * l.lanes, 0.0f);

        // Runs end wherever a tile, a stretch or one of its sub-blocks does.
        std::vector<size_t> ends;
        std::vector<size_t> own(l.segments);
        for (unsigned s = 0; s < l.segments; ++s) {
            own[s] = ownFrames(l, chunk, s);
            if (own[s] == 0) continue;
            ends.push_back(l.lead + own[s]);
            const uint64_t start = chunk.first + uint64_t{s} * l.segmentFrames;
            for (uint64_t f = (subFrames - start % subFrames) % subFrames; f < own[s]; f += subFrames)
                ends.push_back(l.lead + f);
        }
        const size_t last = l.lead + own[0];
        for (size_t r = kTileRows; r < last; r += kTileRows) ends.push_back(r);
        if (!carried) ends.push_back(l.lead);
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());

        const uint64_t firstSub = chunk.first / subFrames;
        std::vector<double> sums((chunk.first + chunk.frames - 1) / subFrames - firstSub + 1, 0.0);
        std::vector<double> peaks(l.channels, 0.0);
        size_t begin = carried ? l.lead : 0;
        // Tile row kHistory + k holds chunk row tileStart + k; runs never
        // cross a tile's end.
        size_t tileStart = SIZE_MAX;
        for (size_t end : ends) {
            if (end <= begin) continue;
            if (begin - begin % kTileRows != tileStart) {
                tileStart = begin - begin % kTileRows;
                turn(l, chunk, static_cast<std::ptrdiff_t>(tileStart) - static_cast<std::ptrdiff_t>(kHistory),
                     static_cast<std::ptrdiff_t>(std::min(last, tileStart + kTileRows)), tile.data());
            }
            const float* rows = tile.data();
            const size_t a = begin - tileStart + kHistory, b = end - tileStart + kHistory;
            const bool counted = begin >= l.lead;
            for (size_t k = 0; k < blocks; ++k) {
                kernels.weigh(rows + k * kLaneBlock, l.lanes, a, b, weighting, state[k], energy.data() + k * kLaneBlock);
                if (counted) kernels.peak(rows + k * kLaneBlock, l.lanes, a, b, truePeak, peak.data() + k * kLaneBlock);
            }
            for (unsigned s = 0; counted && s < l.segments; ++s) {
                if (l.lead + own[s] < end) continue;
                const uint64_t frame = chunk.first + uint64_t{s} * l.segmentFrames + (begin - l.lead);
                double& sum = sums[frame / subFrames - firstSub];
                for (unsigned c = 0; c < l.channels; ++c) {
                    sum += weights[c] * energy[s * l.channels + c];
                    peaks[c] = std::max(peaks[c], static_cast<double>(peak[s * l.channels + c]));
                }
            }
            begin = end;
        }
        if (carried) *carried = std::move(state);

        if (into.energy.size() < firstSub + sums.size()) into.energy.resize(firstSub + sums.size(), 0.0);
        for (size_t i = 0; i < sums.size(); ++i) into.energy[firstSub + i] += sums[i];
        into.peaks.resize(l.channels, 0.0);
        for (unsigned c = 0; c < l.channels; ++c) into.peaks[c] = std::max(into.peaks[c], peaks[c]);
    }

    // The blocks of `frames` frames that pass the absolute gate (-70 LUFS):
    // 400 ms every 100 ms.
    std::vector<double> gatedBlocks(const Totals& t, uint64_t frames) const {
        const uint64_t subs = std::min<uint64_t>(frames / subFrames, t.energy.size());
        std::vector<double> blocks;
        if (subs < 4) return blocks;
        const double absolute = std::pow(10.0, (-70.0 + 0.691) / 10.0);
        const double length = static_cast<double>(subFrames * 4);
        for (uint64_t j = 0; j + 4 <= subs; ++j) {
            const double z = (t.energy[j] + t.energy[j + 1] + t.energy[j + 2] + t.energy[j + 3]) / length;
            if (z >= absolute) blocks.push_back(z);
        }
        return blocks;
    }

    // Loudness range and the loudest momentary and short-term blocks of
    // `frames` frames, each block summed afresh from its sub-blocks so that
    // every level reads the same bits.
    void spread(const Totals& t, uint64_t frames, Loudness& r) const {
        const uint64_t subs = std::min<uint64_t>(frames / subFrames, t.energy.size());
        // Silence reads minus infinity without the division by zero that
        // log10(0) raises.
        auto lufs = [](double z) { return z > 0.0 ? 10.0 * std::log10(z) - 0.691 : -HUGE_VAL; };
        auto loudest = [&](uint64_t span, std::vector<double>* all) -> std::optional<double> {
            if (subs < span) return std::nullopt;
            const double length = static_cast<double>(subFrames * span);
            double top = 0.0;
            for (uint64_t j = 0; j + span <= subs; ++j) {
                double sum = 0.0;
                for (uint64_t k = 0; k < span; ++k) sum += t.energy[j + k];
                const double z = sum / length;
                top = std::max(top, z);
                if (all) all->push_back(z);
            }
            return lufs(top);
        };
        r.maxMomentary = loudest(4, nullptr);
        std::vector<double> shortTerm;
        r.maxShortTerm = loudest(30, &shortTerm);

        const double absolute = std::pow(10.0, (-70.0 + 0.691) / 10.0);
        std::erase_if(shortTerm, [&](double z) { return !(z >= absolute); });
        if (shortTerm.empty()) return;
        const double mean = std::accumulate(shortTerm.begin(), shortTerm.end(), 0.0) / static_cast<double>(shortTerm.size());
        const double relative = mean * std::pow(10.0, -20.0 / 10.0);
        std::erase_if(shortTerm, [&](double z) { return !(z >= relative); });
        if (shortTerm.empty()) return;
        std::sort(shortTerm.begin(), shortTerm.end());
        // The nearest ranks, as the EBU's meters take them.
        const auto rank = [&](double p) {
            return shortTerm[static_cast<size_t>(static_cast<double>(shortTerm.size() - 1) * p + 0.5)];
        };
        r.range = lufs(rank(0.95)) - lufs(rank(0.10));
    }
};

// Integrated loudness of blocks past the absolute gate, one set or many in
// order: gated 10 LU under the mean of them all. Minus infinity where no
// block passes.
double Integrated(const std::vector<const std::vector<double>*>& sets) {
    double sum = 0.0;
    size_t n = 0;
    for (const std::vector<double>* blocks : sets)
        for (double z : *blocks) {
            sum += z;
            ++n;
        }
    if (n == 0) return -HUGE_VAL;
    const double relative = sum / static_cast<double>(n) * std::pow(10.0, -10.0 / 10.0);
    double gated = 0.0;
    size_t count = 0;
    for (const std::vector<double>* blocks : sets)
        for (double z : *blocks)
            if (z >= relative) {
                gated += z;
                ++count;
            }
    if (count == 0) return -HUGE_VAL;
    return 10.0 * std::log10(gated / static_cast<double>(count)) - 0.691;
}

// Threads that measure whole chunks side by side, in any order.
class Workers {
public:
    Workers(const Engine& engine, Totals& totals, std::mutex& totalsMutex)
        : engine_(engine), totals_(totals), totalsMutex_(totalsMutex) {}
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Hands a chunk on; waits while enough are queued.
    void add(std::unique_ptr<Chunk> chunk) {
        if (threads_.empty()) start();
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return queue_.size() < kQueued; });
            if (error_) std::rethrow_exception(error_);
            queue_.push_back(std::move(chunk));
        }
        work_.notify_one();
    }

    // A buffer of a measured chunk, when there is one to reuse.
    std::unique_ptr<Chunk> spare() {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return nullptr;
        std::unique_ptr<Chunk> c = std::move(spares_.back());
        spares_.pop_back();
        return c;
    }

    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        if (error_) std::rethrow_exception(error_);
    }

private:
    static constexpr size_t kQueued = 2;

    void start() {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        try {
            for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::system_error& e) {
            stop();
            throw LoudnessError(Message(TextId::LoudnessFailed, {std::string(e.what())}));
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::unique_ptr<Chunk> chunk = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            room_.notify_one();
            lock.unlock();
            std::exception_ptr failed;
            try {
                Totals mine;
                engine_.measure(engine_.layout, *chunk, nullptr, mine);
                std::lock_guard totalsLock(totalsMutex_);
                Merge(mine);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !error_) error_ = failed;
            spares_.push_back(std::move(chunk));
            --busy_;
            room_.notify_one();
            if (queue_.empty() && busy_ == 0) idle_.notify_all();
        }
    }

    void Merge(const Totals& mine) {
        if (totals_.energy.size() < mine.energy.size()) totals_.energy.resize(mine.energy.size(), 0.0);
        for (size_t i = 0; i < mine.energy.size(); ++i) totals_.energy[i] += mine.energy[i];
        totals_.peaks.resize(mine.peaks.size(), 0.0);
        for (size_t c = 0; c < mine.peaks.size(); ++c) totals_.peaks[c] = std::max(totals_.peaks[c], mine.peaks[c]);
    }

    const Engine& engine_;
    Totals& totals_;
    std::mutex& totalsMutex_;
    std::mutex mutex_;
    std::condition_variable work_, room_, idle_;
    std::deque<std::unique_ptr<Chunk>> queue_;
    std::vector<std::unique_ptr<Chunk>> spares_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

// One value that is not a finite number would poison the filters for the
// rest of the file and quietly drop every later block from the gate.
template <typename T>
void CheckFinite(const T* s, size_t count) {
    bool finite = true;
    for (size_t i = 0; i < count; ++i) finite &= std::isfinite(static_cast<float>(s[i]));
    if (!finite) throw LoudnessError(Message(TextId::LoudnessNotANumber));
}

// Integers are fractions of full scale, exact up to 24 bits. load24, when
// given, takes packed 24-bit samples with all bits valid.
void ToFloats(SampleFormat f, const unsigned char* p, size_t count, float* out,
              void (*load24)(const unsigned char*, size_t, float*) = nullptr) {
    const unsigned unused = f.unusedBits();
    const float scale = std::ldexp(1.0f, 1 - static_cast<int>(f.validBits));
    auto integers = [&]<SampleType T>() {
        constexpr unsigned n = SampleFormat{T, 8}.bytes();
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(codec::LoadValue<T>(p + i * n, unused)) * scale;
    };
    switch (f.type) {
        case SampleType::UInt8: return integers.template operator()<SampleType::UInt8>();
        case SampleType::Int16: return integers.template operator()<SampleType::Int16>();
        case SampleType::Int24:
            if (unused == 0 && load24) return load24(p, count, out);
            return integers.template operator()<SampleType::Int24>();
        case SampleType::Int32: return integers.template operator()<SampleType::Int32>();
        case SampleType::Float32:
            for (size_t i = 0; i < count; ++i) out[i] = codec::LoadFloat<float>(p + 4 * i);
            return;
        case SampleType::Float64:
            for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(codec::LoadFloat<double>(p + 8 * i));
            return;
    }
}

}  // namespace

double Loudness::truePeakDb() const {
    if (truePeak <= 0.0) return -HUGE_VAL;
    return 20.0 * std::log10(truePeak);
}

struct LoudnessMeter::State {
    Engine engine;
    std::unique_ptr<Chunk> current;
    uint64_t fed = 0;  // frames
    std::vector<WeighState> carried;  // the weighting's state between carried chunks
    std::unique_ptr<Chunk> spare;     // a carried chunk's buffer, for the next
    bool wide = false;                // something other than 16-bit samples came
    std::mutex totalsMutex;
    Totals totals;
    Workers workers;  // last: its threads end before what they use goes

    State(uint32_t rate, unsigned channels, uint32_t mask) : engine(rate, channels, mask), workers(engine, totals, totalsMutex) {
        current = fresh();
        carried.assign(engine.layout.lanes / kLaneBlock, WeighState{});
    }

    std::unique_ptr<Chunk> fresh() {
        std::unique_ptr<Chunk> c = spare ? std::move(spare) : workers.spare();
        if (!c) c = std::make_unique<Chunk>();
        const Layout& l = engine.layout;
        // The first chunk starts small and grows; once one is full, the
        // signal is long and the next ones are whole from the start.
        const size_t start = current ? l.samples() : (l.lead + 4096) * l.channels;
        if (c->wide != wide || c->size() == 0) c->hold(wide, l.samples(), start);
        c->frames = 0;
        return c;
    }

    // Copies whole frames in, handing each full chunk on. Floats and
    // doubles are full scale at 1.0, 16-bit samples at 32768.
    template <typename Sample>
    void add(const Sample* s, size_t frames) {
        constexpr bool kNarrow = std::is_same_v<Sample, int16_t>;
        if (!kNarrow) widen();
        const Layout& l = engine.layout;
        while (frames > 0) {
            Chunk& c = *current;
            const size_t take = std::min(frames, l.chunkFrames() - c.frames);
            const size_t at = (l.lead + c.frames) * l.channels, n = take * l.channels;
            c.reach(at + n);
            if (!wide)
                std::copy_n(s, n, c.narrow.begin() + static_cast<std::ptrdiff_t>(at));
            else if constexpr (kNarrow)
                From16(s, n, c.values.data() + at);
            else
                for (size_t i = 0; i < n; ++i) c.values[at + i] = static_cast<float>(s[i]);
            s += n;
            frames -= take;
            c.frames += take;
            fed += take;
            if (c.frames == l.chunkFrames()) handOn();
        }
    }

    // Samples as a file holds them, converted straight into the chunk.
    void add(SampleFormat format, const unsigned char* p, size_t frames) {
        if (const int16_t* plain = AsPlain16(format, p)) return add(plain, frames);
        widen();
        const Layout& l = engine.layout;
        const size_t bytes = format.bytes();
        while (frames > 0) {
            Chunk& c = *current;
            // Pieces that stay in the cache between converting and checking.
            const size_t take = std::min({frames, l.chunkFrames() - c.frames, std::max<size_t>(1, 4096 / l.channels)});
            const size_t n = take * l.channels, at = (l.lead + c.frames) * l.channels;
            c.reach(at + n);
            float* to = c.values.data() + at;
            ToFloats(format, p, n, to, engine.kernels.load24);
            if (format.isFloat()) CheckFinite(to, n);
            p += n * bytes;
            frames -= take;
            c.frames += take;
            fed += take;
            if (c.frames == l.chunkFrames()) handOn();
        }
    }

    // Anything but 16-bit samples: the meter holds floats from now on.
    void widen() {
        if (wide) return;
        wide = true;
        current->widen();
    }

    void handOn() {
        std::unique_ptr<Chunk> next = fresh();
        next->first = current->first + engine.layout.chunkFrames();
        engine.copyTail(*current, *next);
        if (engine.layout.carry) {
            engine.measure(engine.layout, *current, &carried, totals);
            spare = std::move(current);
            current = std::move(next);
            return;
        }
        workers.add(std::move(current));
        current = std::move(next);
    }

    Loudness result() {
        workers.wait();
        Totals t;
        {
            std::lock_guard lock(totalsMutex);
            t = totals;
        }
        if (current->frames > 0) {
            std::vector<WeighState> state = carried;
            const Layout l = Fit(engine.layout, current->frames);
            // The rows the lanes read: a fitted chunk's stretches may end
            // a few frames past its last.
            current->reach((l.lead + (l.carry ? current->frames : l.chunkFrames())) * l.channels);
            engine.measure(l, *current, l.carry ? &state : nullptr, t);
        }
        Loudness r;
        for (double peak : t.peaks) {
            if (!(peak >= 0.0) || std::isinf(peak))
                throw LoudnessError(Message(TextId::LoudnessFailed, {Message(TextId::LoudnessTruePeakRange)}));
            r.truePeak = std::max(r.truePeak, peak);
        }
        r.blocks = engine.gatedBlocks(t, fed);
        engine.spread(t, fed, r);
        const double integrated = Integrated({&r.blocks});
        if (integrated == -HUGE_VAL) return r;
        if (!std::isfinite(integrated)) throw LoudnessError(Message(TextId::LoudnessFailed, {Message(TextId::LoudnessValueRange)}));
        r.measurable = true;
        r.integrated = integrated;
        return r;
    }
};

LoudnessMeter::LoudnessMeter(uint32_t sampleRate, unsigned channels, uint32_t channelMask) {
    if (sampleRate < kMinLoudnessRate || sampleRate > kMaxLoudnessRate)
        throw LoudnessError(Message(TextId::LoudnessRateRange, {std::to_string(sampleRate),
                                                                std::to_string(kMinLoudnessRate),
                                                                std::to_string(kMaxLoudnessRate)}));
    if (channels == 0 || channels > kMaxLoudnessChannels)
        throw LoudnessError(Message(TextId::LoudnessChannels,
                                    {std::to_string(channels), "1", std::to_string(kMaxLoudnessChannels)}));
    state_ = std::make_unique<State>(sampleRate, channels, channelMask);
    channels_ = channels;
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::addFrames(const int16_t* interleaved, size_t frames) {
    // Full scale at 32768, as BS.1770's meters read 16-bit samples.
    state_->add(interleaved, frames);
}

void LoudnessMeter::addFrames(const float* interleaved, size_t frames) {
    CheckFinite(interleaved, frames * channels_);
    state_->add(interleaved, frames);
}

void LoudnessMeter::addFrames(const double* interleaved, size_t frames) {
    CheckFinite(interleaved, frames * channels_);
    state_->add(interleaved, frames);
}

void LoudnessMeter::addFrames(SampleFormat format, const unsigned char* interleaved, size_t frames) {
    state_->add(format, interleaved, frames);
}

Loudness LoudnessMeter::result() const { return state_->result(); }

namespace {

double ToDouble(int16_t s) { return s / 32768.0; }
double ToDouble(float s) { return s; }
double ToDouble(double s) { return s; }

}  // namespace

LoudnessScan::LoudnessScan(uint32_t sampleRate, unsigned channels, uint32_t channelMask)
    : meter_(sampleRate, channels, channelMask) {
    partial_.reserve(channels);
}

void LoudnessScan::samples(const int16_t* s, size_t count) { feed(s, count); }
void LoudnessScan::samples(const float* s, size_t count) { feed(s, count); }
void LoudnessScan::samples(const double* s, size_t count) { feed(s, count); }

void LoudnessScan::samples(SampleFormat format, const unsigned char* s, size_t count) {
    if (const int16_t* plain = AsPlain16(format, s)) return feed(plain, count);
    const unsigned channels = meter_.channels();
    const size_t bytes = format.bytes();
    // A frame split between blocks goes on in doubles, as the values it holds.
    auto keep = [&](size_t n) {
        for (size_t i = 0; i < n; ++i, s += bytes) {
            float v;
            ToFloats(format, s, 1, &v);
            partial_.push_back(v);
        }
        partialNarrow_ = false;
    };
    if (!partial_.empty()) {
        const size_t n = std::min<size_t>(count, channels - partial_.size());
        keep(n);
        count -= n;
        if (partial_.size() < channels) return;
        meter_.addFrames(partial_.data(), 1);
        partial_.clear();
        partialNarrow_ = true;
    }
    const size_t frames = count / channels;
    meter_.addFrames(format, s, frames);
    s += frames * channels * bytes;
    keep(count - frames * channels);
    if (partial_.empty()) partialNarrow_ = true;
}

template <typename Sample>
void LoudnessScan::feed(const Sample* s, size_t count) {
    constexpr bool kNarrow = std::is_same_v<Sample, int16_t>;
    const unsigned channels = meter_.channels();
    if (!partial_.empty()) {
        // The meter reads 16-bit samples as s / 32768, so a frame finished
        // in doubles measures the same as if it had come whole; one of
        // 16-bit samples only goes on as such, so that the meter keeps
        // holding 16 bits.
        while (count > 0 && partial_.size() < channels) {
            partial_.push_back(ToDouble(*s++));
            partialNarrow_ &= kNarrow;
            --count;
        }
        if (partial_.size() < channels) return;
        if (partialNarrow_) {
            std::array<int16_t, kMaxLoudnessChannels> frame;
            for (unsigned c = 0; c < channels; ++c) frame[c] = static_cast<int16_t>(partial_[c] * 32768.0);
            meter_.addFrames(frame.data(), 1);
        } else {
            meter_.addFrames(partial_.data(), 1);
        }
        partial_.clear();
        partialNarrow_ = true;
    }
    const size_t frames = count / channels;
    meter_.addFrames(s, frames);
    for (size_t i = frames * channels; i < count; ++i) partial_.push_back(ToDouble(s[i]));
    if (frames * channels < count) partialNarrow_ = kNarrow;
}

std::optional<double> AlbumLoudness(const std::vector<Loudness>& files) {
    std::vector<const std::vector<double>*> sets;
    for (const Loudness& f : files) sets.push_back(&f.blocks);
    const double integrated = Integrated(sets);
    if (integrated == -HUGE_VAL || !std::isfinite(integrated)) return std::nullopt;
    return integrated;
}

std::optional<LoudnessGain> GainForLoudness(double targetLufs, double measuredLufs, double truePeakDb,
                                            double ceilingDb) {
    if (!std::isfinite(measuredLufs)) return std::nullopt;
    LoudnessGain g;
    g.gainDb = targetLufs - measuredLufs;
    if (truePeakDb + g.gainDb > ceilingDb) {
        g.gainDb = ceilingDb - truePeakDb;
        g.peakLimited = true;
    }
    return g;
}

double CeilingMargin(uint32_t sampleRate, unsigned validBits, double ceilingDb) {
    double rounding = 0.0;
    if (validBits > 0) {
        const loudness::TruePeakFilter f = loudness::DesignTruePeak(sampleRate);
        double largest = 1.0;  // the samples themselves
        for (unsigned p = 0; p < f.phases; ++p) {
            double sum = 0.0;
            for (unsigned t = 0; t < f.taps; ++t) sum += std::fabs(f.c[p][t]);
            largest = std::max(largest, sum);
        }
        const double step = std::ldexp(1.0, 1 - static_cast<int>(validBits));
        rounding = 20.0 * std::log10(1.0 + 0.5 * step * largest / std::pow(10.0, ceilingDb / 20.0));
    }
    return kOtherMetersDb + rounding;
}

double GainPercentForDb(double gainDb) {
    return static_cast<double>((std::pow(10.0L, static_cast<long double>(gainDb) / 20.0L) - 1.0L) * 100.0L);
}

}  // namespace plenart
