/*
 * Chooses the processor level the kernels run at. What the processor supports is detected once per
 * process, then lowered to the level PLENART_CPU names, if it names one. The result is kept in an
 * atomic that SetCpuLevel can set to any level up to the detected best. Every level's kernel table
 * is built together at first use and indexed by level.
 */
#include "level/cpu_level.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "level/kernels.h"

namespace plenart {
namespace {

CpuLevel Detect() {
#if PLENART_X86_VECTOR
    // One test per level, matching PLENART_TARGET_AVX2 and _AVX512.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // AVX-512 is taken only on top of AVX2 and FMA; without those the processor gets Plain
    // whatever else it reports.
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return CpuLevel::Avx512;
    if (avx2) return CpuLevel::Avx2;
#endif
    return CpuLevel::Plain;
}

// Tables indexes Plain, Avx2, Avx512 as 0, 1, 2, so the lower number is the lower level.
CpuLevel Lower(CpuLevel a, CpuLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

CpuLevel FromEnvironment() {
    CpuLevel level = BestCpuLevel();
    CpuLevel asked;
    // An unset or unknown name keeps the best level, and a name above it cannot raise it.
    if (const char* text = std::getenv("PLENART_CPU"); text && ParseCpuLevel(text, &asked))
        level = Lower(level, asked);
    return level;
}

std::atomic<CpuLevel>& Active() {
    static std::atomic<CpuLevel> level{FromEnvironment()};
    return level;
}

LevelKernels Fill(CpuLevel level) {
    return {level, PeakKernelsFor(level), ScaleKernelsFor(level), RideKernelsFor(level),
            loudness::KernelsFor(level)};
}

// Every level's tables, filled at the first use; indexed by level.
const std::array<LevelKernels, 3>& Tables() {
    static const std::array<LevelKernels, 3> tables = {Fill(CpuLevel::Plain), Fill(CpuLevel::Avx2),
                                                       Fill(CpuLevel::Avx512)};
    return tables;
}

}  // namespace

CpuLevel BestCpuLevel() {
    static const CpuLevel best = Detect();
    return best;
}

CpuLevel ActiveCpuLevel() { return Active().load(std::memory_order_relaxed); }

void SetCpuLevel(CpuLevel level) { Active().store(Lower(level, BestCpuLevel()), std::memory_order_relaxed); }

const LevelKernels& ActiveKernels() { return Tables()[static_cast<size_t>(ActiveCpuLevel())]; }

const LevelKernels& KernelsAt(CpuLevel level) {
    return Tables()[static_cast<size_t>(Lower(level, BestCpuLevel()))];
}

const char* CpuLevelName(CpuLevel level) {
    switch (level) {
        case CpuLevel::Avx512: return "avx512";
        case CpuLevel::Avx2: return "avx2";
        case CpuLevel::Plain: break;
    }
    return "plain";
}

// The comparison is exact and case-sensitive; on no match *level is left unchanged.
bool ParseCpuLevel(const char* text, CpuLevel* level) {
    for (CpuLevel l : {CpuLevel::Plain, CpuLevel::Avx2, CpuLevel::Avx512})
        if (std::strcmp(text, CpuLevelName(l)) == 0) {
            *level = l;
            return true;
        }
    return false;
}

}  // namespace plenart
