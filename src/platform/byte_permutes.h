// Processors with byte permutes across 512-bit registers (AVX-512 VBMI, with the F, BW and VL
// parts and AVX2 that every such processor has): the pixel loops that lay three-byte pixels out
// in lanes by one permute take their widest form there.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
// The target of functions that use these instructions; callers check HasBytePermutes first.
#define QUORIL_BYTE_PERMUTES_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"
#endif

namespace platform {

inline bool HasBytePermutes()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

}  // namespace platform
