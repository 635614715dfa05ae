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
#include "support/reference_compressor.h"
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

    void status(const plenart::Message& text) override { statuses.push_back(plenart::English(text)); }
    void info(const plenart::WaveInfo& i) override { infos.push_back(i); }
    void progress(uint64_t position, uint64_t maximum) override {
        progresses.emplace_back(position, maximum);
    }
    void peakLevel(int level) override { peakLevels.push_back(level); }
    void blockLevel(int64_t level) override { blockLevels.push_back(level); }
};

// Runs the reference compressor, one step of 0.1 at a time, over samples cut into blocks of 1025.
inline int NaiveCompress(std::vector<int16_t>& samples) {
    reference::Compressor c;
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
