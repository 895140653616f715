// Processors with byte permutes across 512-bit registers (AVX-512 VBMI, with the F, BW and VL
// parts and AVX2 that every such processor has): the pixel loops that lay three-byte pixels out
// in lanes by one permute take their widest form there.
#pragma once

#include <array>
#include <cstdint>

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

// Byte-permute indices between sixteen three-byte pixels packed in 48 bytes and sixteen 32-bit
// lanes: lane i takes pixel i's bytes in its low three (its top byte repeats the third), and byte
// j of the packed pixels is byte j % 3 of lane j / 3 (the 16 bytes past them are lane 0's first).
inline constexpr std::array<uint8_t, 64> kPixelsToLanes = [] {
    std::array<uint8_t, 64> index{};
    for (int j = 0; j < 64; ++j)
        index[size_t(j)] = uint8_t(3 * (j / 4) + (j % 4 < 2 ? j % 4 : 2));
    return index;
}();
inline constexpr std::array<uint8_t, 64> kLanesToPixels = [] {
    std::array<uint8_t, 64> index{};
    for (int j = 0; j < 48; ++j)
        index[size_t(j)] = uint8_t(4 * (j / 3) + j % 3);
    return index;
}();

}  // namespace platform
