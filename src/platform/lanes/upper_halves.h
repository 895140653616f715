// Clearing the vector registers' upper halves after a call into the math library.
//
// glibc's FMA forms of the math functions (atan, sin, exp, ...; chosen on processors with AVX2
// and FMA) return with the upper halves of the vector registers in use, and every 128-bit
// instruction of the code built for the baseline after them then pays for merging into them: a
// loop that calls the library per sample can spend more time in that merge than in its own
// arithmetic. Clearing the halves changes no value that code sees. No portable vector operation
// says this, so it stays here, in the vector layer, with the processor's own instruction.
#pragma once

namespace platform {

namespace lanes_detail {
// True where the processor runs Highway's AVX2 lanes or wider (and so has the halves to clear).
bool HasUpperHalves();
}  // namespace lanes_detail

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] inline void ClearUpperHalvesWithAvx() { __builtin_ia32_vzeroupper(); }

// Clears the upper halves where the processor has them.
inline void ClearUpperHalves()
{
    static const bool wide = lanes_detail::HasUpperHalves();
    if (wide)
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
