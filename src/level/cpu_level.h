// The one dispatch point of the vector loops: which processor level each
// kernel may use. The level is read from the processor once; PLENART_CPU
// (avx512, avx2 or plain) or SetCpuLevel lowers it, never raises it, so that
// tests and benchmarks reach every kernel a user's processor would run.
#pragma once

namespace plenart {

// Ordered: a kernel written for a level runs at that level and above.
enum class CpuLevel { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The best level this processor offers: Avx512 needs F, BW, DQ and VL;
// Avx2 needs AVX2 and FMA.
CpuLevel BestCpuLevel();

// The level the kernels use now: the best, lowered by PLENART_CPU at the
// first call and by SetCpuLevel since.
CpuLevel ActiveCpuLevel();

// Forces the level for the whole process (tests, benchmarks); a level the
// processor lacks falls back to the best it has.
void SetCpuLevel(CpuLevel level);

const char* CpuLevelName(CpuLevel level);
// "avx512", "avx2" or "plain"; false for anything else.
bool ParseCpuLevel(const char* text, CpuLevel* level);

}  // namespace plenart
