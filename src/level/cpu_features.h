// What the processor offers the vector loops, asked once per process.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
namespace plenart {

inline bool HasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace plenart
#endif
