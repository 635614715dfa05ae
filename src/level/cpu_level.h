// The one dispatch point of the vector loops: which processor level each
// kernel may use, and (kernels.h) the tables of kernels of each level. The
// level is read from the processor once; PLENART_CPU (avx512, avx2 or plain)
// or SetCpuLevel lowers it, never raises it, so that tests and benchmarks
// reach every kernel a user's processor would run.
#pragma once

// x86-64 with a compiler that takes per-function vector targets (GCC,
// clang): only there are the AVX2 and AVX-512 kernels built. Elsewhere every
// kernel is the plain one and the level is always Plain.
#if defined(__x86_64__) && defined(__GNUC__)
#define PLENART_X86_VECTOR 1
// What a kernel of each level may use; exactly what Detect() asks of the
// processor for that level, so a kernel never runs where it cannot.
#define PLENART_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define PLENART_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")))
// Around the vector kernels: GCC's intrinsics headers build vectors from
// deliberately undefined values, which its warnings take for uninitialised
// variables.
#if defined(__clang__)
#define PLENART_VECTOR_WARNINGS_OFF _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define PLENART_VECTOR_WARNINGS_OFF                                       \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#endif
#define PLENART_VECTOR_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define PLENART_X86_VECTOR 0
#endif

namespace plenart {

// Ordered: a kernel written for a level runs at that level and above.
enum class CpuLevel { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The best level this processor offers: Avx512 needs F, BW, DQ and VL (and
// AVX2 and FMA); Avx2 needs AVX2 and FMA.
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
