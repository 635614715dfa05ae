#include "level/loudness.h"

#include <ebur128.h>

#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace plenart {

namespace {

constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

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

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State() {
        if (st) ebur128_destroy(&st);
    }
};

LoudnessMeter::LoudnessMeter(uint32_t sampleRate, unsigned channels) : state_(std::make_unique<State>()) {
    if (sampleRate < kMinLoudnessRate || sampleRate > kMaxLoudnessRate)
        throw LoudnessError("Loudness cannot be measured at " + std::to_string(sampleRate) + " Hz (" +
                            std::to_string(kMinLoudnessRate) + " to " + std::to_string(kMaxLoudnessRate) +
                            " Hz)");
    if (channels == 0 || channels > kMaxLoudnessChannels)
        throw LoudnessError("Loudness cannot be measured over " + std::to_string(channels) + " channels (1 to " +
                            std::to_string(kMaxLoudnessChannels) + ")");
    {
        std::unique_lock lock(LibraryTables());
        state_->st = ebur128_init(channels, sampleRate, kMode);
    }
    if (!state_->st) throw LoudnessError("Loudness measurement failed: the library could not start");
    const std::vector<int> map = ChannelMap(channels);
    for (unsigned c = 0; c < channels; ++c) Check("channel map", ebur128_set_channel(state_->st, c, map[c]));
    channels_ = channels;
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::addFrames(const int16_t* interleaved, size_t frames) {
    if (frames == 0) return;
    std::shared_lock lock(LibraryTables());
    Check("adding samples", ebur128_add_frames_short(state_->st, interleaved, frames));
}

void LoudnessMeter::addFrames(const double* interleaved, size_t frames) {
    if (frames == 0) return;
    // One value that is not a number would poison the filters for the rest
    // of the file and quietly drop every later block from the gate.
    for (size_t i = 0; i < frames * channels_; ++i)
        if (!std::isfinite(interleaved[i])) throw LoudnessError("Loudness cannot be measured: a sample is not a number");
    std::shared_lock lock(LibraryTables());
    Check("adding samples", ebur128_add_frames_double(state_->st, interleaved, frames));
}

Loudness LoudnessMeter::result() const {
    Loudness r;
    std::shared_lock lock(LibraryTables());
    double integrated = 0.0;
    Check("integrated loudness", ebur128_loudness_global(state_->st, &integrated));
    for (unsigned c = 0; c < channels_; ++c) {
        double peak = 0.0;
        Check("true peak", ebur128_true_peak(state_->st, c, &peak));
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
