// Per-block cost of the level arithmetic, on blocks of the sizes the passes use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "level/compressor.h"
#include "level/cpu_level.h"
#include "level/loudness.h"
#include "level/loudness_kernels.h"
#include "level/normalizer.h"

namespace {

constexpr size_t kNormalizerSamples = 4099;
constexpr size_t kCompressorSamples = 1025;

// A sine with a little noise, its peak near the given amplitude.
std::vector<int16_t> Tone(size_t count, double amplitude, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        // With the sine scaled by 0.95 and the noise kept within ±0.05, no value can exceed the
        // amplitude in size: at 12000 the largest is 12000 × (0.95 + 0.05) = 12000.
        double v = amplitude * (0.95 * std::sin(static_cast<double>(i) * 0.0627) + noise(rng));
        // The clamp keeps a result outside the 16-bit range from going wrong in the cast; with the
        // amplitudes passed here, at most 30000, it is never reached.
        s[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return s;
}

// Uniform integers in [-amplitude, amplitude]; they fit in int16 only while amplitude is at most
// 32767, as every caller here keeps it.
std::vector<int16_t> Noise(size_t count, int amplitude, unsigned seed = 2) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<int16_t> s(count);
    for (auto& v : s) v = static_cast<int16_t>(d(rng));
    return s;
}

void BM_PeakOf(benchmark::State& state) {
    auto block = Tone(kNormalizerSamples, 12000.0);
    for (auto _ : state) {
        // The block is built once outside the loop, so only the peak search is timed.
        uint32_t peak = plenart::PeakOf(block.data(), block.size(), 0);
        benchmark::DoNotOptimize(peak);
    }
    // Two bytes per 16-bit sample.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size() * 2));
}
BENCHMARK(BM_PeakOf);

// The gain is worked out once, so each iteration times only the table's construction.
void BM_ScaleTableBuild(benchmark::State& state) {
    double gain = plenart::GainPercent(plenart::TargetAmplitude(0.1), 12000);
    for (auto _ : state) {
        plenart::ScaleTable table(gain);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ScaleTableBuild);

void BM_ScaleTableApply(benchmark::State& state) {
    auto source = Tone(kNormalizerSamples, 12000.0);
    auto block = source;
    plenart::ScaleTable table(plenart::GainPercent(plenart::TargetAmplitude(0.1), 12000));
    for (auto _ : state) {
        // The block is scaled in place and never refreshed from source, so each iteration works on
        // what the one before left; source only gives its first contents.
        table.apply(block.data(), block.size());
        // Makes the compiler treat memory as read, so the writes of apply cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size() * 2));
}
BENCHMARK(BM_ScaleTableApply);

// The same block over and over, as a steady signal: the gain settles where
// each block's growth is taken back by a few lowering steps, or none.
void CompressBlocks(benchmark::State& state, const std::vector<int16_t>& source) {
    // The compressor outlives the loop so its gain carries from block to block, while the memcpy
    // hands it the same input every time.
    std::vector<int16_t> block(source.size());
    plenart::Compressor c;
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), source.size() * sizeof(int16_t));
        c.processBlock(block.data(), block.size());
        c.finishBlock();
        benchmark::DoNotOptimize(block.data());
    }
    // Reports the gain where the run left it, to show where a steady signal settles.
    state.counters["gain"] = c.gain();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size() * 2));
}

// The arg is the processor level (0 plain, 1 AVX2, 2 AVX-512), lowered to
// what this processor has.
class Loop {
public:
    // Saves the level in force, then sets the level asked for by the benchmark's argument.
    explicit Loop(const benchmark::State& state) : before_(plenart::ActiveCpuLevel()) {
        plenart::SetCpuLevel(static_cast<plenart::CpuLevel>(state.range(0)));
    }
    // Puts the saved level back, so the level one benchmark sets does not carry over into the
    // benchmarks run after it.
    ~Loop() { plenart::SetCpuLevel(before_); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

private:
    plenart::CpuLevel before_;
};

void BM_CompressModerateTone(benchmark::State& state) {
    Loop loop(state);
    CompressBlocks(state, Tone(kCompressorSamples, 8000.0));
}
void BM_CompressModerateNoise(benchmark::State& state) {
    Loop loop(state);
    CompressBlocks(state, Noise(kCompressorSamples, 8000));
}
void BM_CompressLoudNoise(benchmark::State& state) {
    Loop loop(state);
    CompressBlocks(state, Noise(kCompressorSamples, 32767));
}
void BM_CompressSilence(benchmark::State& state) {
    Loop loop(state);
    CompressBlocks(state, std::vector<int16_t>(kCompressorSamples));
}
// Each compressor case runs once per argument: 0, 1 and 2.
BENCHMARK(BM_CompressModerateTone)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CompressModerateNoise)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CompressLoudNoise)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CompressSilence)->Arg(0)->Arg(1)->Arg(2);

// A loud block after a quiet one: the gain has grown and must be lowered a
// long way, every time.
void BM_CompressLoudAfterQuiet(benchmark::State& state) {
    Loop loop(state);
    auto quiet = Tone(kCompressorSamples, 300.0);
    auto loud = Tone(kCompressorSamples, 30000.0, 3);
    std::vector<int16_t> block(kCompressorSamples);
    plenart::Compressor c;
    for (auto _ : state) {
        std::memcpy(block.data(), quiet.data(), block.size() * sizeof(int16_t));
        c.processBlock(block.data(), block.size());
        c.finishBlock();
        std::memcpy(block.data(), loud.data(), block.size() * sizeof(int16_t));
        c.processBlock(block.data(), block.size());
        c.finishBlock();
        benchmark::DoNotOptimize(block.data());
    }
    // Two blocks pass through per iteration, hence twice the samples.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kCompressorSamples));
}
BENCHMARK(BM_CompressLoudAfterQuiet)->Arg(0)->Arg(1)->Arg(2);

// The meter's inner loops on one tile of lanes, as it measures 16-bit
// stereo at 44.1 kHz; items are samples.
constexpr size_t kTileRows = 256;

// The rows hold kPeakHistory + kTileRows lanes' worth of values, normally distributed with spread
// 0.1 and a fixed seed, so every run weighs the same numbers.
std::vector<float> LaneTile() {
    std::mt19937 rng(4);
    std::normal_distribution<float> d(0.0f, 0.1f);
    std::vector<float> rows((plenart::loudness::kPeakHistory + kTileRows) * plenart::loudness::kLaneBlock);
    for (float& v : rows) v = d(rng);
    return rows;
}

void BM_LoudnessWeigh(benchmark::State& state) {
    Loop loop(state);
    namespace l = plenart::loudness;
    const l::Kernels k = l::KernelsFor(plenart::ActiveCpuLevel());
    const l::KWeighting w = l::DesignKWeighting(44100);
    const std::vector<float> rows = LaneTile();
    // The filter state is made once and carried across iterations, as it would be from one tile to
    // the next.
    l::WeighState st{};
    double energy[l::kLaneBlock];
    for (auto _ : state) {
        // Only the rows from kPeakHistory up to kPeakHistory + kTileRows are counted as items
        // below; the rows before them come first in the buffer.
        k.weigh(rows.data(), l::kLaneBlock, l::kPeakHistory, l::kPeakHistory + kTileRows, w, st, energy);
        benchmark::DoNotOptimize(energy);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTileRows * l::kLaneBlock));
}
BENCHMARK(BM_LoudnessWeigh)->Arg(0)->Arg(1)->Arg(2);

void BM_LoudnessTruePeak(benchmark::State& state) {
    Loop loop(state);
    namespace l = plenart::loudness;
    const l::Kernels k = l::KernelsFor(plenart::ActiveCpuLevel());
    const l::TruePeakFilter f = l::DesignTruePeak(44100);
    const std::vector<float> rows = LaneTile();
    float peak[l::kLaneBlock];
    for (auto _ : state) {
        k.peak(rows.data(), l::kLaneBlock, l::kPeakHistory, l::kPeakHistory + kTileRows, f, peak);
        benchmark::DoNotOptimize(peak);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTileRows * l::kLaneBlock));
}
BENCHMARK(BM_LoudnessTruePeak)->Arg(0)->Arg(1)->Arg(2);

// The whole meter, its threads included, on 16-bit stereo; items are samples.
void BM_LoudnessMeter16(benchmark::State& state) {
    Loop loop(state);
    // 2^24 samples, that is 2^23 stereo frames of noise, made once before timing.
    const std::vector<int16_t> block = Noise(size_t{1} << 24, 8000);
    for (auto _ : state) {
        // The meter is built inside the loop, so its setup and teardown are timed together with
        // the measuring.
        plenart::LoudnessMeter meter(44100, 2);
        meter.addFrames(block.data(), block.size() / 2);
        benchmark::DoNotOptimize(meter.result());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
// Wall-clock time is used because the meter's own threads do work that the calling thread's CPU
// time would not show.
BENCHMARK(BM_LoudnessMeter16)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
