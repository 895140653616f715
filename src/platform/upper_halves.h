// glibc's FMA forms of the math functions (atan, sin, exp, ...) return with the upper halves of
// the vector registers in use, and every SSE2 instruction after them then pays for merging into
// them. A loop that calls one per pixel clears the halves after the call; that changes no value.
#pragma once

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] inline void ClearUpperHalvesWithAvx() { __builtin_ia32_vzeroupper(); }

inline void ClearUpperHalves()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ClearUpperHalvesWithAvx();
}
#else
inline void ClearUpperHalves() {}
#endif

}  // namespace platform
