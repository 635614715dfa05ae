// Helpers shared by the core's tests: a listener that records every call, a
// plain single-step compressor to compare against, and read-back through
// libsndfile, a reader that owes nothing to the core.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/listener.h"
#include "wave/wave_header.h"

namespace coretest {

// Names parameterised cases after their `name` field.
struct ByName {
    template <class P>
    std::string operator()(const P& p) const {
        return p.param.name;
    }
};

// Shows a case by its name when a parameterised test fails.
template <class T>
    requires requires(const T& t) { std::string(t.name); }
void PrintTo(const T& t, std::ostream* os) {
    *os << t.name;
}

struct RecordingListener : plenart::Listener {
    std::vector<std::string> statuses;
    std::vector<std::pair<uint64_t, uint64_t>> progresses;
    std::vector<int> peakLevels;
    std::vector<int64_t> blockLevels;
    std::vector<plenart::WaveInfo> infos;

    void status(const std::string& text) override { statuses.push_back(text); }
    void info(const plenart::WaveInfo& i) override { infos.push_back(i); }
    void progress(uint64_t position, uint64_t maximum) override {
        progresses.emplace_back(position, maximum);
    }
    void peakLevel(int level) override { peakLevels.push_back(level); }
    void blockLevel(int64_t level) override { blockLevels.push_back(level); }
};

// The compressor exactly as its steps read: one 0.1 step at a time, every
// expression in long double, every stored value a double. Slow on purpose.
struct NaiveCompressor {
    double gain = 100.0;
    double blockSum = 0.0;
    double blockAverage = 0.0;
    double runningTotal = 0.0;
    int32_t blockCount = 0;

    int16_t limit(int16_t sample) {
        long double x = sample;
        int64_t lim = x > 0 ? 32767 : 32768;
        int64_t v = std::llrint(x * gain);
        while (std::llabs(v) > lim) {
            gain = static_cast<double>(gain - 0.1L);
            v = std::llrint(x * gain);
        }
        blockSum = static_cast<double>(blockSum + (static_cast<long double>(std::llabs(v)) + 0.1L) /
                                                      (std::fabs(x) + 0.1L));
        return static_cast<int16_t>(v);
    }

    // One block: the samples, the gain's growth, then the block's average over
    // its whole samples; a block with none does not count.
    void block(int16_t* s, size_t count) {
        blockSum = 0.0;
        for (size_t i = 0; i < count; ++i) s[i] = limit(s[i]);
        gain = static_cast<double>(gain * 1.06L);
        if (count == 0) return;
        ++blockCount;
        blockAverage = static_cast<double>(blockSum / static_cast<long double>(count));
        runningTotal = static_cast<double>(runningTotal + static_cast<long double>(blockAverage));
    }

    int result() const {
        double average = static_cast<double>(runningTotal / static_cast<long double>(blockCount));
        double level = static_cast<double>(10.0L * std::log10(static_cast<long double>(average)));
        return static_cast<int>(std::llrint(2.0L * level));
    }
};

// Runs the naive compressor over samples cut into blocks of 1025.
inline int NaiveCompress(std::vector<int16_t>& samples) {
    NaiveCompressor c;
    for (size_t at = 0; at < samples.size(); at += 1025)
        c.block(samples.data() + at, std::min<size_t>(1025, samples.size() - at));
    return c.result();
}

struct SndContents {
    bool opened = false;
    int64_t frames = 0;
    int channels = 0;
    int samplerate = 0;
    std::vector<int16_t> samples;
};

inline SndContents ReadWithSndfile(const std::string& path) {
    SndContents c;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return c;
    c.opened = true;
    c.frames = info.frames;
    c.channels = info.channels;
    c.samplerate = info.samplerate;
    c.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got = sf_read_short(f, c.samples.data(), static_cast<sf_count_t>(c.samples.size()));
    c.samples.resize(static_cast<size_t>(got));
    sf_close(f);
    return c;
}

}  // namespace coretest
