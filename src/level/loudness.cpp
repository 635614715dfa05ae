#include "level/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace plenart {

namespace {

constexpr int kLoudnessMode = EBUR128_MODE_I;
constexpr int kPeakMode = EBUR128_MODE_TRUE_PEAK;

// ebur128_init rewrites tables shared by every state (the gates among them)
// which the others read while they measure: files measured side by side
// must not start a measurement while another one runs a step.
std::shared_mutex& LibraryTables() {
    static std::shared_mutex m;
    return m;
}

std::string LibraryFailure(const char* what, int code) {
    std::string cause;
    switch (code) {
    case EBUR128_ERROR_NOMEM: cause = "out of memory"; break;
    case EBUR128_ERROR_INVALID_MODE: cause = "invalid mode"; break;
    case EBUR128_ERROR_INVALID_CHANNEL_INDEX: cause = "invalid channel index"; break;
    default: cause = "error " + std::to_string(code); break;
    }
    return std::string("Loudness measurement failed (") + what + "): " + cause;
}

void Check(const char* what, int code) {
    if (code != EBUR128_SUCCESS) throw LoudnessError(LibraryFailure(what, code));
}

// The speaker of each channel in the usual WAV order for its count.
std::vector<int> ChannelMap(unsigned channels) {
    switch (channels) {
    case 1: return {EBUR128_LEFT};
    case 2: return {EBUR128_LEFT, EBUR128_RIGHT};
    case 3: return {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER};
    case 4: return {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    case 5:
        return {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    case 7:
        return {EBUR128_LEFT,  EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                EBUR128_Mp180, EBUR128_Mp090, EBUR128_Mm090};
    default: break;
    }
    std::vector<int> map = {EBUR128_LEFT,  EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                            EBUR128_Mp135, EBUR128_Mm135, EBUR128_Mp090,  EBUR128_Mm090};
    if (channels == 6) {
        map.resize(6);
        map[4] = EBUR128_LEFT_SURROUND;
        map[5] = EBUR128_RIGHT_SURROUND;
    }
    map.resize(channels, EBUR128_CENTER);
    return map;
}

double ToDouble(int16_t s) { return s / 32768.0; }
double ToDouble(double s) { return s; }

}  // namespace

double Loudness::truePeakDb() const {
    if (truePeak <= 0.0) return -HUGE_VAL;
    return 20.0 * std::log10(truePeak);
}

namespace {

// A library state with the channels in the usual WAV order, destroyed with
// its owner.
struct LibraryState {
    ebur128_state* st = nullptr;
    LibraryState(unsigned channels, uint32_t rate, int mode) {
        {
            std::unique_lock lock(LibraryTables());
            st = ebur128_init(channels, rate, mode);
        }
        if (!st) throw LoudnessError("Loudness measurement failed: the library could not start");
        const std::vector<int> map = ChannelMap(channels);
        for (unsigned c = 0; c < channels; ++c) {
            const int code = ebur128_set_channel(st, c, map[c]);
            if (code != EBUR128_SUCCESS) {
                ebur128_destroy(&st);
                Check("channel map", code);
            }
        }
    }
    ~LibraryState() {
        if (st) ebur128_destroy(&st);
    }
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;
};

// The true peak is most of a measurement's cost: the library oversamples
// every channel fourfold. It does so through a finite filter, so what it
// finds about a frame depends on that frame and a few before it only. The
// frames are therefore cut into chunks that threads measure side by side,
// each chunk fed first the kLeadIn frames before it (silence before the
// first), whose own peaks are left out: the largest peak of the chunks is
// the library's for the whole signal, to the last bit. A signal of one chunk
// is measured on the caller's thread, with no thread started.
class TruePeakChunks {
public:
    TruePeakChunks(uint32_t rate, unsigned channels)
        : rate_(rate),
          channels_(channels),
          chunkFrames_(std::max<size_t>(4096, kChunkSamples / channels)),
          peaks_(channels, 0.0) {
        current_.assign(kLeadIn * channels_, 0.0);
        states_.push_back(std::make_unique<LibraryState>(channels_, rate_, kPeakMode));
    }
    ~TruePeakChunks() { stop(true); }
    TruePeakChunks(const TruePeakChunks&) = delete;
    TruePeakChunks& operator=(const TruePeakChunks&) = delete;

    // Frames of doubles, full scale at +-1.0.
    template <typename Sample>
    void add(const Sample* s, size_t frames, double full) {
        while (frames > 0) {
            const size_t room = kLeadIn + chunkFrames_ - current_.size() / channels_;
            const size_t take = std::min(room, frames);
            for (size_t i = 0; i < take * channels_; ++i) current_.push_back(s[i] / full);
            s += take * channels_;
            frames -= take;
            if (current_.size() == (kLeadIn + chunkFrames_) * channels_) dispatch();
        }
    }

    // The largest true peak of each channel over everything added so far.
    std::vector<double> peaks() {
        if (current_.size() > kLeadIn * channels_) {
            if (threads_.empty())
                measure(*states_[0], current_);
            else
                dispatch();
        }
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        if (error_) std::rethrow_exception(error_);
        std::lock_guard peaksLock(peaksMutex_);
        return peaks_;
    }

private:
    static constexpr size_t kLeadIn = 256;             // frames; the filter looks back 13 at most
    static constexpr size_t kChunkSamples = 1 << 17;  // 1 MiB of doubles
    static constexpr size_t kQueued = 4;

    // Hands the chunk on, and begins the next one with the last frames of it.
    void dispatch() {
        std::vector<double> next(current_.end() - static_cast<std::ptrdiff_t>(kLeadIn * channels_), current_.end());
        if (threads_.empty()) start();
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return queue_.size() < kQueued; });
            queue_.push_back(std::move(current_));
        }
        work_.notify_one();
        current_ = std::move(next);
        current_.reserve((kLeadIn + chunkFrames_) * channels_);
    }

    void start() {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        while (states_.size() < n) states_.push_back(std::make_unique<LibraryState>(channels_, rate_, kPeakMode));
        try {
            for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this, i] { run(*states_[i]); });
        } catch (const std::system_error& e) {
            stop(true);
            throw LoudnessError(std::string("Loudness measurement failed: ") + e.what());
        }
    }

    // Ends the threads; discard drops the chunks not yet begun.
    void stop(bool discard) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (discard) queue_.clear();
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    void run(LibraryState& state) {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::vector<double> chunk = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            room_.notify_one();
            lock.unlock();
            std::exception_ptr failed;
            try {
                measure(state, chunk);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !error_) error_ = failed;
            --busy_;
            if (queue_.empty() && busy_ == 0) idle_.notify_all();
        }
    }

    // Feeds the lead-in, then the chunk's own frames, whose peaks count.
    void measure(LibraryState& state, const std::vector<double>& chunk) {
        const size_t frames = chunk.size() / channels_ - kLeadIn;
        std::vector<double> found(channels_);
        {
            std::shared_lock lock(LibraryTables());
            Check("adding samples", ebur128_add_frames_double(state.st, chunk.data(), kLeadIn));
            Check("adding samples",
                  ebur128_add_frames_double(state.st, chunk.data() + kLeadIn * channels_, frames));
            for (unsigned c = 0; c < channels_; ++c) Check("true peak", ebur128_prev_true_peak(state.st, c, &found[c]));
        }
        std::lock_guard lock(peaksMutex_);
        for (unsigned c = 0; c < channels_; ++c) peaks_[c] = std::max(peaks_[c], found[c]);
    }

    const uint32_t rate_;
    const unsigned channels_;
    const size_t chunkFrames_;
    std::vector<std::unique_ptr<LibraryState>> states_;  // one a thread
    std::vector<double> current_;                         // lead-in, then frames
    std::vector<double> peaks_;
    std::mutex peaksMutex_;
    std::mutex mutex_;
    std::condition_variable work_, room_, idle_;
    std::deque<std::vector<double>> queue_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace

struct LoudnessMeter::State {
    std::unique_ptr<LibraryState> loudness;  // fed in order on the caller's thread
    std::unique_ptr<TruePeakChunks> peaks;
};

LoudnessMeter::LoudnessMeter(uint32_t sampleRate, unsigned channels) : state_(std::make_unique<State>()) {
    if (sampleRate < kMinLoudnessRate || sampleRate > kMaxLoudnessRate)
        throw LoudnessError("Loudness cannot be measured at " + std::to_string(sampleRate) + " Hz (" +
                            std::to_string(kMinLoudnessRate) + " to " + std::to_string(kMaxLoudnessRate) +
                            " Hz)");
    if (channels == 0 || channels > kMaxLoudnessChannels)
        throw LoudnessError("Loudness cannot be measured over " + std::to_string(channels) + " channels (1 to " +
                            std::to_string(kMaxLoudnessChannels) + ")");
    state_->loudness = std::make_unique<LibraryState>(channels, sampleRate, kLoudnessMode);
    state_->peaks = std::make_unique<TruePeakChunks>(sampleRate, channels);
    channels_ = channels;
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::addFrames(const int16_t* interleaved, size_t frames) {
    if (frames == 0) return;
    {
        std::shared_lock lock(LibraryTables());
        Check("adding samples", ebur128_add_frames_short(state_->loudness->st, interleaved, frames));
    }
    // As the library reads 16-bit samples: s / 32768.
    state_->peaks->add(interleaved, frames, 32768.0);
}

void LoudnessMeter::addFrames(const double* interleaved, size_t frames) {
    if (frames == 0) return;
    // One value that is not a number would poison the filters for the rest
    // of the file and quietly drop every later block from the gate.
    for (size_t i = 0; i < frames * channels_; ++i)
        if (!std::isfinite(interleaved[i])) throw LoudnessError("Loudness cannot be measured: a sample is not a number");
    {
        std::shared_lock lock(LibraryTables());
        Check("adding samples", ebur128_add_frames_double(state_->loudness->st, interleaved, frames));
    }
    state_->peaks->add(interleaved, frames, 1.0);
}

Loudness LoudnessMeter::result() const {
    Loudness r;
    const std::vector<double> peaks = state_->peaks->peaks();
    std::shared_lock lock(LibraryTables());
    double integrated = 0.0;
    Check("integrated loudness", ebur128_loudness_global(state_->loudness->st, &integrated));
    for (unsigned c = 0; c < channels_; ++c) {
        const double peak = peaks[c];
        if (!(peak >= 0.0) || std::isinf(peak)) throw LoudnessError("Loudness measurement failed: true peak out of range");
        if (peak > r.truePeak) r.truePeak = peak;
    }
    // Minus infinity is the library's word for "no block above the gate".
    if (integrated == -HUGE_VAL) return r;
    if (!std::isfinite(integrated)) throw LoudnessError("Loudness measurement failed: loudness out of range");
    r.measurable = true;
    r.integrated = integrated;
    return r;
}

LoudnessScan::LoudnessScan(uint32_t sampleRate, unsigned channels) : meter_(sampleRate, channels) {
    partial_.reserve(channels);
}

void LoudnessScan::samples(const int16_t* s, size_t count) { feed(s, count); }
void LoudnessScan::samples(const double* s, size_t count) { feed(s, count); }

template <typename Sample>
void LoudnessScan::feed(const Sample* s, size_t count) {
    const unsigned channels = meter_.channels();
    if (!partial_.empty()) {
        // The library reads 16-bit samples as s / 32768, so a frame finished
        // in doubles measures the same as if it had come whole.
        while (count > 0 && partial_.size() < channels) {
            partial_.push_back(ToDouble(*s++));
            --count;
        }
        if (partial_.size() < channels) return;
        meter_.addFrames(partial_.data(), 1);
        partial_.clear();
    }
    const size_t frames = count / channels;
    meter_.addFrames(s, frames);
    for (size_t i = frames * channels; i < count; ++i) partial_.push_back(ToDouble(s[i]));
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

double GainPercentForDb(double gainDb) {
    return static_cast<double>((std::pow(10.0L, static_cast<long double>(gainDb) / 20.0L) - 1.0L) * 100.0L);
}

namespace {

// Locale-free, as the rows must read the same under any language.
std::string OneDecimal(double v) {
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::string("nan");
    return text == "-0.0" ? "0.0" : text;
}

}  // namespace

std::string LoudnessText(double lufs, bool peakLimited) {
    return OneDecimal(lufs) + (peakLimited ? " LUFS (peak-limited)" : " LUFS");
}

std::string TruePeakText(double dbtp) { return OneDecimal(dbtp) + " dBTP"; }

}  // namespace plenart
