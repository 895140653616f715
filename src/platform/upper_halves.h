// Clearing the vector registers' upper halves after a call into the math library.
//
// glibc's FMA forms of the math functions (atan, sin, exp, ...; chosen on processors with AVX)
// return with the upper halves of the vector registers in use, and every SSE2 instruction after
// them then pays for merging into them: a loop that calls the library per sample can spend more
// time in that merge than in its own arithmetic. Clearing the halves changes no value the SSE2
// code sees.
#pragma once

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] inline void ClearUpperHalvesWithAvx() { __builtin_ia32_vzeroupper(); }

// Clears the upper halves where the processor has them.
inline void ClearUpperHalves()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ClearUpperHalvesWithAvx();
}
#else
inline void ClearUpperHalves() {}
#endif

// v, after clearing the upper halves.
inline double UpperHalvesCleared(double v)
{
    ClearUpperHalves();
    return v;
}

inline float UpperHalvesCleared(float v) { return float(UpperHalvesCleared(double(v))); }

}  // namespace platform
